// A start or stop that meets an expiry already due: the worker is held busy so that
// the expiry's handler waits in the worker's queue, and the handler must then do
// nothing, whatever moment it runs at against the start.

#include <atomic>
#include <thread>

#include "tests/com/TimerTestSupport.h"
#include "tests/support/Eventually.h"

using namespace timertest;

namespace {

// A listener that holds the worker thread until it is opened (at most 30 s, so that a
// failing test cannot hang the worker for good).
class WorkerGate {
public:
    void hold() {
        entered.store(true);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!opened.load() && Clock::now() < deadline)
            std::this_thread::yield();
        entered.store(false);
        opened.store(false);
    }

    // True once the worker is held, waiting at most `timeout`.
    bool awaitHeld(Ms timeout) {
        return ostrelltest::eventually([this] { return entered.load(); }, timeout, std::chrono::microseconds(0));
    }

    void open() { opened.store(true); }

private:
    std::atomic<bool> entered{false};
    std::atomic<bool> opened{false};
};

class TimerRestartTest : public TimerTest {
protected:
    // A one-shot timer whose expiry runs `gate`'s hold, due `firstDelay` ms after its start.
    boost::shared_ptr<Timer> gateTimer(const boost::shared_ptr<WorkerGate>& gate, int firstDelay) {
        boost::shared_ptr<Timer> timer = Timer::create(1000);
        timer->setFirstDelay(firstDelay);
        timer->addTrackedListener(boost::bind(&WorkerGate::hold, gate), token);
        return timer;
    }

    // Makes `victim`'s expiry due at once and leaves its handler queued on the worker,
    // behind a handler that holds the worker through `second` (which the caller opens).
    // The first gate holds the worker while both expiries come due, so that the worker
    // takes them up together, the second gate's first: its expiry lies in the past.
    void queueExpiryBehindGate(const boost::shared_ptr<tovrin::com::ITimer>& victim,
                               const boost::shared_ptr<WorkerGate>& second) {
        auto first = boost::make_shared<WorkerGate>();
        boost::shared_ptr<Timer> holdWhileArming = gateTimer(first, 0);
        boost::shared_ptr<Timer> holdAfterwards = gateTimer(second, -1000000);
        holdWhileArming->start();
        ASSERT_TRUE(first->awaitHeld(Ms(10000)));
        holdAfterwards->start();
        victim->setFirstDelay(0);
        victim->start();
        first->open();
        ASSERT_TRUE(second->awaitHeld(Ms(10000)));
    }

    // Returns once every handler queued on the worker before this call has run.
    void drainWorker() {
        auto marks = boost::make_shared<Calls>();
        boost::shared_ptr<Timer> marker = Timer::create(1000);
        marker->setFirstDelay(0);
        marker->addTrackedListener(recordInto(marks), token);
        marker->start();
        ASSERT_TRUE(marks->waitFor(1, Ms(10000)));
    }
};

} // namespace

TEST_F(TimerRestartTest, ARestartMeetingAQueuedExpiryNotifiesOnlyAtItsOwnDelay) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(60000, calls);
    auto gate = boost::make_shared<WorkerGate>();
    ASSERT_NO_FATAL_FAILURE(queueExpiryBehindGate(timer, gate));

    timer->setFirstDelay(300);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    gate->open();
    ASSERT_NO_FATAL_FAILURE(drainWorker());
    EXPECT_EQ(0u, calls->count()) << "the expiry of the earlier start notified";

    ASSERT_TRUE(calls->waitFor(1, Ms(10000)));
    EXPECT_GE(msSince(restarted, calls->when()[0]), 250);
    ASSERT_NO_FATAL_FAILURE(drainWorker());
    EXPECT_EQ(1u, calls->count());
    EXPECT_EQ(1, timer->getCallCounter());
}

TEST_F(TimerRestartTest, AStopMeetingAQueuedExpiryKeepsItSilent) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(60000, calls);
    auto gate = boost::make_shared<WorkerGate>();
    ASSERT_NO_FATAL_FAILURE(queueExpiryBehindGate(timer, gate));

    timer->stop();
    timer->setRunning(true); // the flag alone does not revive the stopped expiry
    gate->open();
    ASSERT_NO_FATAL_FAILURE(drainWorker());
    EXPECT_EQ(0u, calls->count());
}

// An engine that, at the moment a start arms it, lets the queued handler of the
// earlier start run as far as it can (up to 300 ms), before arming as usual.
struct ArmingLetsTheQueueRun : tovrin::com::BoostTimermplPolicy2 {
    boost::shared_ptr<WorkerGate> gateToOpen;
    boost::shared_ptr<Calls> seen;

    void startTimerLocked(const boost::shared_ptr<tovrin::com::ITimer>& timer) {
        if (gateToOpen) {
            gateToOpen->open();
            seen->waitFor(1, Ms(300));
            gateToOpen.reset();
        }
        tovrin::com::BoostTimermplPolicy2::startTimerLocked(timer);
    }
};

// The queued handler of a stopped timer runs in the middle of the next start: at no
// moment of that start may it notify (the start's own delay is far away).
TEST_F(TimerRestartTest, AStaleExpiryNeverNotifiesWhileTheRestartRuns) {
    typedef tovrin::com::GenericTimer<tovrin::com::BoostTimerIIEventPolicy, ArmingLetsTheQueueRun> HookedTimer;
    auto calls = boost::make_shared<Calls>();
    HookedTimer::Ptr timer = HookedTimer::create(60000);
    timer->addTrackedListener(recordInto(calls), token);
    auto gate = boost::make_shared<WorkerGate>();
    ASSERT_NO_FATAL_FAILURE(queueExpiryBehindGate(timer, gate));
    timer->stop();
    timer->setFirstDelay(60000);
    timer->gateToOpen = gate;
    timer->seen = calls;
    timer->start();
    ASSERT_NO_FATAL_FAILURE(drainWorker());
    EXPECT_EQ(0u, calls->count());
    timer->stop();
}
