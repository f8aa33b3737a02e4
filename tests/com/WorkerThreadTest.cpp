// The process-wide worker: taking it, stopAllTimers, and its end and renewal.

#include <atomic>

#include "tests/com/TimerTestSupport.h"

using namespace timertest;
using tovrin::com::stopAllTimers;
using tovrin::com::takeWorkerThread;
using tovrin::com::WorkerThreadRef;

namespace {

// Set when the thread that ran a listener has ended.
struct ThreadEnd {
    std::atomic<bool> ended{false};
    std::atomic<bool> registered{false};
};

// A listener that records into `calls` and marks `end` once its thread ends.
Timer::Listener watchingListener(const boost::shared_ptr<Calls>& calls, const boost::shared_ptr<ThreadEnd>& end) {
    return [calls, end](void*, const tovrin::com::BoostTimerIIEvent&) {
        if (!end->registered.exchange(true))
            boost::this_thread::at_thread_exit([end] { end->ended.store(true); });
        calls->record();
    };
}

bool waitFlag(const std::atomic<bool>& flag, Ms timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!flag.load()) {
        if (Clock::now() > end)
            return false;
        sleepMs(10);
    }
    return true;
}

} // namespace

TEST_F(TimerTest, SecondTakeWhileTheWorkerLivesGivesAnEmptyReference) {
    EXPECT_FALSE(takeWorkerThread());
    EXPECT_FALSE(takeWorkerThread());
}

TEST_F(TimerTest, StopAllTimersEndsArmedTimersAndALaterStartArmsThemAgain) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> oneShot = timerWith(400, calls);
    boost::shared_ptr<Timer> periodic = timerWith(400, calls);
    periodic->setNumCalls(-1);
    oneShot->start();
    periodic->start();
    stopAllTimers();
    sleepMs(1000);
    EXPECT_EQ(0u, calls->count());
    EXPECT_TRUE(oneShot->isRunning()); // nothing but the deadline timers changed
    EXPECT_TRUE(periodic->isRunning());
    oneShot->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
}

TEST_F(TimerTest, StopAllTimersWithNoTimerDoesNothing) {
    stopAllTimers();
    stopAllTimers();
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    timer->start();
    EXPECT_TRUE(calls->waitFor(1, Ms(5000)));
}

TEST_F(TimerTest, ExpiryAlreadyQueuedWhenStopAllTimersRunsDoesNothing) {
    auto calls = boost::make_shared<Calls>();
    auto entered = boost::make_shared<Calls>();
    std::atomic<int> released{0};
    // Two listeners that hold the worker in turn: while the first one blocks, the
    // second timer and `due` both expire, and the loop takes both out of its timer
    // queue at once, so `due`'s handler is queued, as done, behind the second one.
    auto blockUntil = [&](int turn) {
        return [&, turn](void*, const tovrin::com::BoostTimerIIEvent&) {
            entered->record();
            while (released.load() < turn)
                sleepMs(5);
        };
    };
    boost::shared_ptr<Timer> first = Timer::create(10);
    first->addTrackedListener(blockUntil(1), token);
    boost::shared_ptr<Timer> second = Timer::create(50);
    second->addTrackedListener(blockUntil(2), token);
    boost::shared_ptr<Timer> due = timerWith(60, calls);
    first->start();
    ASSERT_TRUE(entered->waitFor(1, Ms(5000)));
    second->start();
    due->start();
    sleepMs(300);
    released.store(1);
    ASSERT_TRUE(entered->waitFor(2, Ms(5000)));
    stopAllTimers();
    released.store(2);
    sleepMs(500);
    EXPECT_EQ(0u, calls->count());
    EXPECT_TRUE(due->isRunning());
}

TEST_F(TimerTest, FreshWorkerAfterTheLastReferenceWent) {
    auto calls = boost::make_shared<Calls>();
    auto firstEnd = boost::make_shared<ThreadEnd>();
    boost::shared_ptr<Timer> timer = Timer::create(50);
    timer->addTrackedListener(watchingListener(calls, firstEnd), token);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    stopAllTimers();
    worker.reset(); // the last reference: the loop stops and the thread is joined
    EXPECT_TRUE(firstEnd->ended.load());

    worker = takeWorkerThread();
    ASSERT_TRUE(worker);
    EXPECT_FALSE(takeWorkerThread());
    auto secondEnd = boost::make_shared<ThreadEnd>();
    boost::shared_ptr<Timer> later = Timer::create(50);
    later->addTrackedListener(watchingListener(calls, secondEnd), token);
    later->start();
    timer->start(); // its deadline timer went with stopAllTimers; it gets one on the new worker
    ASSERT_TRUE(calls->waitFor(3, Ms(5000)));
    EXPECT_TRUE(secondEnd->registered.load());
    EXPECT_FALSE(secondEnd->ended.load());
}

TEST_F(TimerTest, WorkerNobodyTookIsMadeByAStartAndTakenLater) {
    stopAllTimers();
    worker.reset();
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    timer->start(); // makes a worker that nobody holds yet
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    worker = takeWorkerThread(); // the same worker: the timer keeps working
    ASSERT_TRUE(worker);
    timer->start();
    EXPECT_TRUE(calls->waitFor(2, Ms(5000)));
}

TEST_F(TimerTest, DestroyingTheWorkerWaitsForTheRunningListener) {
    auto entered = boost::make_shared<Calls>();
    std::atomic<bool> finished{false};
    boost::shared_ptr<Timer> timer = Timer::create(10);
    timer->addTrackedListener(
        [&](void*, const tovrin::com::BoostTimerIIEvent&) {
            entered->record();
            sleepMs(1500); // beyond the first, limited join
            finished.store(true);
        },
        token);
    timer->start();
    ASSERT_TRUE(entered->waitFor(1, Ms(5000)));
    stopAllTimers();
    const Clock::time_point dropped = Clock::now();
    worker.reset();
    EXPECT_TRUE(finished.load());
    EXPECT_GE(msSince(dropped, Clock::now()), 1000);
}

TEST_F(TimerTest, ListenerMayDropTheLastWorkerReference) {
    auto calls = boost::make_shared<Calls>();
    auto end = boost::make_shared<ThreadEnd>();
    auto held = boost::make_shared<WorkerThreadRef>(std::move(worker));
    boost::shared_ptr<Timer> timer = Timer::create(50);
    timer->addTrackedListener(watchingListener(calls, end), token);
    timer->addTrackedListener(
        [held](void*, const tovrin::com::BoostTimerIIEvent&) {
            stopAllTimers();
            held->reset(); // on the worker's own thread: it is left to end by itself
        },
        token);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    EXPECT_TRUE(waitFlag(end->ended, Ms(5000)));

    worker = takeWorkerThread(); // and a fresh one serves from then on
    ASSERT_TRUE(worker);
    auto again = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> later = timerWith(50, again);
    later->start();
    EXPECT_TRUE(again->waitFor(1, Ms(5000)));
}
