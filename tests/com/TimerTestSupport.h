#pragma once
// What the timer tests share: a recorder of notifications, a worker taken for each
// test and given back (so every test starts with a fresh worker and no armed timer).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "com/GenericTimer.h"
#include "com/WorkerThread.h"

namespace timertest {

typedef tovrin::com::GenericTimer<tovrin::com::BoostTimerIIEventPolicy, tovrin::com::BoostTimermplPolicy2> Timer;
typedef std::chrono::steady_clock Clock;
typedef std::chrono::milliseconds Ms;

inline long long msSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration_cast<Ms>(end - start).count();
}

inline void sleepMs(int ms) { boost::this_thread::sleep_for(boost::chrono::milliseconds(ms)); }

// The test thread's own time from its making: a stalled machine can hold the
// thread between two calls past a timer's due time, and what the timer does then
// is not what the test is about. A test checks "nothing came in between" only
// when the calls took less than the timer's interval.
class Span {
public:
    bool within(int ms) const { return msSince(begun, Clock::now()) < ms; }

private:
    Clock::time_point begun = Clock::now();
};

// Records when and on which thread each notification came.
class Calls {
public:
    void record() {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(Clock::now());
        threads.push_back(boost::this_thread::get_id());
        changed.notify_all();
    }

    // True once at least `n` notifications came, waiting at most `timeout`.
    bool waitFor(std::size_t n, Ms timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return times.size() >= n; });
    }

    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    std::vector<Clock::time_point> when() {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }

    std::vector<boost::thread::id> where() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
    std::vector<boost::thread::id> threads;
};

// A listener as the system binds them: it ignores the source and the event.
inline Timer::Listener recordInto(const boost::shared_ptr<Calls>& calls) { return boost::bind(&Calls::record, calls); }

// Each test holds the worker; at its end every timer is stopped and the worker goes,
// joining its thread.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker = tovrin::com::takeWorkerThread();
        ASSERT_TRUE(worker);
    }
    void TearDown() override {
        tovrin::com::stopAllTimers();
        worker.reset();
    }

    // A new timer with one listener recording into `calls`, tied to `token`.
    boost::shared_ptr<Timer> timerWith(int interval, const boost::shared_ptr<Calls>& calls) {
        boost::shared_ptr<Timer> timer = Timer::create(interval);
        timer->addTrackedListener(recordInto(calls), token);
        return timer;
    }

    tovrin::com::WorkerThreadRef worker;
    boost::shared_ptr<int> token = boost::make_shared<int>(0);
};

} // namespace timertest
