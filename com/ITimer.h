#pragma once
// A timer that, once started, waits its first delay, notifies its listeners on the
// process-wide worker thread and then either ends or waits its interval and notifies
// again, up to its call limit. Times are integer milliseconds.

namespace tovrin {
namespace com {

// Not destroyed through this interface: the owning shared pointer deletes the whole
// implementation, so the destructor is protected and not virtual.
class ITimer {
public:
    // The call counter itself, so that the engine can reset and advance it.
    // Requires: the implementation's lock held (the engine only).
    virtual int& callCounterRef() = 0;
    // Sets the running flag directly. Any thread.
    virtual void setRunning(bool running) = 0;
    // Notifications since the last start. Any thread.
    virtual int getCallCounter() = 0;
    // Notifies every listener once, on the calling thread (the worker, at an expiry).
    // Throws: whatever a listener throws; the listeners behind it are skipped.
    virtual void fire() = 0;
    // Time between notifications; takes effect at the next re-arm. Any thread.
    virtual void setInterval(const int& interval) = 0;
    // Time from a start to the first notification; -1 means the interval. Takes
    // effect at the next start. Any thread.
    virtual void setFirstDelay(const int& firstDelay) = 0;
    // The thread that sets it (the engine reads it under the implementation's lock).
    virtual const int& getInterval() = 0;
    // The thread that sets it (the engine reads it under the implementation's lock).
    virtual const int& getFirstDelay() = 0;
    // The call limit: 0 and 1 give one notification per start, N gives N, below 0 no limit.
    // The thread that sets it (the engine reads it under the implementation's lock).
    virtual int getNumCalls() = 0;
    // Arms the timer from now with a fresh count; a pending expiry does nothing.
    // Any thread, a listener included. Throws: boost::system::system_error when
    // arming fails, or what making the worker raises (see takeWorkerThread).
    virtual void start() = 0;
    // Disarms the timer; settings, counter and listeners stay. Any thread.
    // Throws: boost::system::system_error when cancelling fails.
    virtual void stop() = 0;
    // Sets the call limit; takes effect at the next expiry. Any thread.
    virtual void setNumCalls(int numCalls) = 0;
    // True from start to stop; stays true after a cycle ended by itself. Any thread.
    virtual bool isRunning() = 0;
    // True when no listener is connected (listeners whose token died are dropped). Any thread.
    virtual bool hasNoListeners() = 0;

protected:
    ~ITimer() = default;
};

} // namespace com
} // namespace tovrin
