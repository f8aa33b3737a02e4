// Listeners: connection order, lifetime tokens, and timers kept alive by their
// pending expiry.

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/com/TimerTestSupport.h"

using namespace timertest;

namespace {

// Records the thread on which the last copy of a listener went, that is, on which the
// timer holding it was destroyed.
struct DestroyedOn {
    // The mutex pairs the destructor's write of the thread id with the test's read on another
    // thread; `done` is set under the same lock, so a reader who saw it and then locks reads the
    // final id.
    std::mutex mutex;
    boost::thread::id thread;
    std::atomic<bool> done{false};
};

// Every copy of the listener shares one Goodbye through its shared pointer, so this destructor
// runs only when the last copy goes, and it records the thread that let that copy go.
struct Goodbye {
    explicit Goodbye(boost::shared_ptr<DestroyedOn> probe) : probe(std::move(probe)) {}
    ~Goodbye() {
        std::lock_guard<std::mutex> lock(probe->mutex);
        probe->thread = boost::this_thread::get_id();
        probe->done.store(true);
    }
    boost::shared_ptr<DestroyedOn> probe;
};

// A listener that records into `calls` and, through its last copy, where it went.
Timer::Listener recordingListener(const boost::shared_ptr<Calls>& calls, const boost::shared_ptr<DestroyedOn>& probe) {
    // The lambda never uses `goodbye`; it captures it only so that its lifetime follows the
    // listener's copies.
    boost::shared_ptr<Goodbye> goodbye = boost::make_shared<Goodbye>(probe);
    return [calls, goodbye](void*, const tovrin::com::BoostTimerIIEvent&) { calls->record(); };
}

// Polls every 10 ms and checks the condition before the clock, so a condition already true returns
// at once without sleeping.
bool waitUntil(const std::function<bool()>& condition, Ms timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        sleepMs(10);
    }
    return true;
}

} // namespace

TEST_F(TimerTest, ListenersAreCalledInConnectionOrderWithTheSenderAndTheEvent) {
    std::mutex mutex;
    std::string order;
    void* sources[2] = {nullptr, nullptr};
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = Timer::create(50);
    timer->addTrackedListener(
        [&](void* source, const tovrin::com::BoostTimerIIEvent&) {
            std::lock_guard<std::mutex> lock(mutex);
            order += "1";
            sources[0] = source;
        },
        token);
    timer->addTrackedListener(
        [&](void* source, const tovrin::com::BoostTimerIIEvent&) {
            std::lock_guard<std::mutex> lock(mutex);
            order += "2";
            sources[1] = source;
        },
        token);
    timer->addTrackedListener(recordInto(calls), token);
    timer->start();
    // The recording listener was connected last, so its first call means the two before it have
    // run too if the order holds.
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ("12", order);
    // The sender is compared through the event policy base, since a pointer to the base part need
    // not equal the Timer pointer.
    tovrin::com::BoostTimerIIEventPolicy* sender = timer.get();
    EXPECT_EQ(static_cast<void*>(sender), sources[0]);
    EXPECT_EQ(static_cast<void*>(sender), sources[1]);
}

TEST_F(TimerTest, ListenerWhoseTokenDiesIsNeverCalledAgain) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    // With -1 the timer keeps expiring past its first call, which the wait for two calls needs.
    timer->setNumCalls(-1);
    EXPECT_FALSE(timer->hasNoListeners());
    timer->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(30000)));
    const std::size_t beforeDeath = calls->count();
    // The listener is tracked by `token`, so dropping it disconnects the listener; 700 ms covers
    // fourteen intervals of 50 ms.
    token.reset();
    sleepMs(700);
    // A notification already under way keeps the token until it returns, however
    // long the machine holds it up: one at most (the worker runs one at a time).
    EXPECT_LE(calls->count(), beforeDeath + 1);
    EXPECT_TRUE(timer->hasNoListeners());
}

TEST_F(TimerTest, StartedTimerWithoutListenersHasOneExpiryAndEnds) {
    boost::shared_ptr<Timer> timer = Timer::create(20);
    timer->setNumCalls(-1);
    timer->start();
    boost::weak_ptr<Timer> watch = timer;
    timer.reset(); // only the pending expiry holds it now; the cycle's end lets it go
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }, Ms(30000)));
}

// The 300 ms delay leaves time to start and drop the timer before it expires, so `watch` is still
// alive below.
TEST_F(TimerTest, DroppedArmedOneShotStillNotifiesAndIsDestroyedOnTheWorker) {
    auto calls = boost::make_shared<Calls>();
    auto probe = boost::make_shared<DestroyedOn>();
    boost::shared_ptr<Timer> timer = Timer::create(300);
    timer->addTrackedListener(recordingListener(calls, probe), token);
    boost::weak_ptr<Timer> watch = timer;
    timer->start();
    timer.reset();
    EXPECT_FALSE(watch.expired()); // kept by its pending expiry
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    ASSERT_TRUE(waitUntil([&] { return probe->done.load(); }, Ms(30000)));
    EXPECT_TRUE(watch.expired());
    std::lock_guard<std::mutex> lock(probe->mutex);
    // The listener's last copy went on the thread that ran it, the worker, not on the test thread.
    EXPECT_EQ(calls->where()[0], probe->thread);
    EXPECT_NE(boost::this_thread::get_id(), probe->thread);
}

TEST_F(TimerTest, DroppedPeriodicTimerNotifiesUntilStopAllTimers) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    timer->setNumCalls(-1);
    boost::weak_ptr<Timer> watch = timer;
    timer->start();
    timer.reset();
    ASSERT_TRUE(calls->waitFor(4, Ms(30000)));
    // Ending the deadline timers leaves the dropped timer with no pending expiry to keep it; 300
    // ms afterwards covers six intervals.
    tovrin::com::stopAllTimers();
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }, Ms(30000)));
    const std::size_t atStop = calls->count();
    sleepMs(300);
    EXPECT_EQ(atStop, calls->count());
}

TEST_F(TimerTest, DroppedTimerWhoseTokenDiedEndsAtItsNextExpiry) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(100, calls);
    timer->setNumCalls(-1);
    boost::weak_ptr<Timer> watch = timer;
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    timer.reset();
    token.reset(); // as the session manager lets go of its heartbeat
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }, Ms(30000)));
}

// The 300 ms timer serves as a clock: by its first call the 50 ms timer has had room for several
// expiries, yet its listener ran once.
TEST_F(TimerTest, ListenerErrorEndsOnlyItsOwnCycle) {
    auto calls = boost::make_shared<Calls>();
    auto thrown = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> failing = Timer::create(50);
    failing->setNumCalls(-1);
    failing->addTrackedListener(
        [thrown](void*, const tovrin::com::BoostTimerIIEvent&) {
            thrown->record();
            throw std::runtime_error("listener failed");
        },
        token);
    boost::shared_ptr<Timer> healthy = timerWith(300, calls);
    failing->start();
    healthy->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    EXPECT_EQ(1u, thrown->count());
    EXPECT_EQ(0, failing->getCallCounter()); // not advanced past the error
    failing->start();                        // and the timer can run again
    EXPECT_TRUE(thrown->waitFor(2, Ms(30000)));
}

TEST_F(TimerTest, ListenerMayRestartItsOwnTimer) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = Timer::create(50);
    boost::weak_ptr<Timer> weak = timer;
    // The listener holds its timer weakly; a shared capture would make the timer own itself
    // through its own listener.
    timer->addTrackedListener(
        [calls, weak](void*, const tovrin::com::BoostTimerIIEvent&) {
            calls->record();
            if (calls->count() < 3)
                if (boost::shared_ptr<Timer> self = weak.lock())
                    self->start();
        },
        token);
    timer->start();
    ASSERT_TRUE(calls->waitFor(3, Ms(30000)));
    // After the third call the listener no longer restarts; 400 ms is eight intervals with no
    // further call.
    sleepMs(400);
    EXPECT_EQ(3u, calls->count());
    EXPECT_EQ(1, timer->getCallCounter()); // each restart counts afresh
}
