#pragma once
// The one ITimer implementation, built from an event policy (its listeners) and an
// implementation policy (its engine). The system uses
//     GenericTimer<BoostTimerIIEventPolicy, BoostTimermplPolicy2>
// made only by GenericTimer::create and held by shared pointer:
//
//     auto timer = GenericTimer<BoostTimerIIEventPolicy, BoostTimermplPolicy2>::create(500);
//     timer->addTrackedListener(boost::bind(&Owner::onLatency, this), token);  // token: weak_ptr
//     timer->start();                                   // one notification 500 ms later
//
// Defaults: interval as given, first delay -1 (the interval), call limit 0 (one
// notification per start), not running, no listener. A timer dropped while armed
// lives on until its pending expiry has run (on the worker thread).

#include <atomic>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/weak_ptr.hpp>

#include "com/ITimer.h"
#include "com/TimerPolicies.h"

namespace tovrin {
namespace com {

template <typename EventPolicy, typename ImplPolicy>
class GenericTimer : public ITimer, public EventPolicy, public ImplPolicy {
public:
    typedef boost::shared_ptr<GenericTimer> Ptr;

    // Returns a new timer with the given interval (ms) and the defaults above.
    // Throws: std::bad_alloc. Owner's thread.
    static Ptr create(const int& interval) {
        Ptr timer(new GenericTimer());
        timer->self = timer;
        static_cast<ITimer&>(*timer).setInterval(interval);
        return timer;
    }

    // A new shared pointer to this timer; empty once the timer is being destroyed.
    // Never throws. Any thread.
    Ptr getPtr() { return self.lock(); }

    int& callCounterRef() override { return callCounter; }

    void setRunning(bool value) override {
        running.store(value, std::memory_order_relaxed); // relaxed: expiries read it under the engine's lock
    }

    int getCallCounter() override {
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        return callCounter;
    }

    void fire() override { EventPolicy::notifyListeners(); }

    void setInterval(const int& value) override {
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        interval = value;
    }

    void setFirstDelay(const int& value) override {
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        firstDelay = value;
    }

    const int& getInterval() override { return interval; }

    const int& getFirstDelay() override { return firstDelay; }

    int getNumCalls() override { return numCalls; }

    // The flag, the count and the arming change in one hold of the engine's lock: an
    // expiry that is already due does nothing once this start has begun.
    void start() override {
        // Taken before the lock, so that it is let go after it.
        const Ptr me = getPtr();
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        // Stored: later starts keep this delay even when the interval changes.
        if (firstDelay == -1)
            firstDelay = interval;
        running.store(true, std::memory_order_relaxed); // relaxed: expiries read it under the engine's lock
        callCounter = 0;
        ImplPolicy::startTimerLocked(me);
    }

    void stop() override {
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        running.store(false, std::memory_order_relaxed); // relaxed: expiries read it under the engine's lock
        ImplPolicy::stopTimerLocked();
    }

    void setNumCalls(int value) override {
        boost::lock_guard<boost::mutex> lock(this->timerMutex);
        numCalls = value;
    }

    bool isRunning() override {
        return running.load(std::memory_order_relaxed); // relaxed: a flag, it guards no other data
    }

    bool hasNoListeners() override { return !EventPolicy::hasConnectedListeners(); }

private:
    GenericTimer() = default;

    // Written under the engine's lock (timerMutex); the engine reads them under it, the
    // owner's thread also without it.
    int numCalls = 0;
    int interval = 1;
    int firstDelay = -1;
    boost::weak_ptr<GenericTimer> self;
    std::atomic<bool> running{false};
    int callCounter = 0;
};

} // namespace com
} // namespace tovrin
