// The cycle of a started timer: first delay, call limits, re-arming, start and stop.

#include "tests/com/TimerTestSupport.h"

using namespace timertest;

TEST_F(TimerTest, CreateGivesTheDefaults) {
    boost::shared_ptr<Timer> timer = Timer::create(250);
    EXPECT_EQ(250, timer->getInterval());
    EXPECT_EQ(-1, timer->getFirstDelay());
    EXPECT_EQ(0, timer->getNumCalls());
    EXPECT_EQ(0, timer->getCallCounter());
    EXPECT_FALSE(timer->isRunning());
    EXPECT_TRUE(timer->hasNoListeners());
    EXPECT_EQ(timer, timer->getPtr());
}

TEST_F(TimerTest, OneShotNotifiesOnceAfterItsIntervalOnTheWorker) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(500, calls);
    const Clock::time_point started = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    const long long elapsed = msSince(started, calls->when()[0]);
    // The lower bound of 480 leaves 20 ms of slack under the 500 ms interval, and the upper bound
    // only catches a notification that never came in time.
    EXPECT_GE(elapsed, 480);
    EXPECT_LE(elapsed, 30000);
    // The listener ran on another thread than the test, namely the worker.
    EXPECT_NE(boost::this_thread::get_id(), calls->where()[0]);
    sleepMs(1000);
    EXPECT_EQ(1u, calls->count());
    EXPECT_TRUE(timer->isRunning()); // a cycle that ended by itself leaves the flag
    EXPECT_EQ(1, timer->getCallCounter());
    EXPECT_EQ(500, timer->getFirstDelay()); // -1 was replaced by the interval at the start
}

struct LimitCase {
    int numCalls;
    std::size_t notifications;
};

class CallLimit : public TimerTest, public ::testing::WithParamInterface<LimitCase> {};

// Call limits 0 and 1 both give one notification and 3 gives three; with a 150 ms interval, each
// gap must be at least 100 ms.
TEST_P(CallLimit, GivesItsNumberOfNotificationsOneIntervalApart) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(150, calls);
    timer->setNumCalls(GetParam().numCalls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(GetParam().notifications, Ms(30000)));
    sleepMs(1000); // several intervals: nothing more may come
    EXPECT_EQ(GetParam().notifications, calls->count());
    const auto times = calls->when();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(msSince(times[i - 1], times[i]), 100) << "notification " << i;
}

// The name generator turns each numCalls into a test name such as limit3.
INSTANTIATE_TEST_SUITE_P(Limits, CallLimit, ::testing::Values(LimitCase{0, 1}, LimitCase{1, 1}, LimitCase{3, 3}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return "limit" + std::to_string(info.param.numCalls);
                         });

// A limit of -1 means no limit: the timer keeps notifying until stop is called.
TEST_F(TimerTest, NegativeLimitNotifiesUntilStop) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    timer->setNumCalls(-1);
    timer->start();
    ASSERT_TRUE(calls->waitFor(6, Ms(30000)));
    const std::size_t beforeStop = calls->count();
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    sleepMs(800);
    // One expiry may have been under way (the worker runs one at a time), however
    // long the machine held it up; none started after the stop.
    EXPECT_LE(calls->count(), beforeStop + 1);
}

// Span measures whether the second start came within 500 ms of the first. If it did not, the first
// expiry may already have fired, so the checks that follow are skipped.
TEST_F(TimerTest, StartWhileArmedRearmsFromNow) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(500, calls);
    const Span span;
    timer->start();
    sleepMs(250);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    const bool inTime = span.within(500);
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    sleepMs(1200);
    if (!inTime)
        return; // held up past the first due time: that expiry may have come before the restart
    // A gap of at least 480 ms after the restart shows that the timer counted from the second
    // start; counting from the first start would have fired about 250 ms after the restart.
    EXPECT_GE(msSince(restarted, calls->when()[0]), 480);
    EXPECT_EQ(1u, calls->count());
}

TEST_F(TimerTest, StopThenStartBehavesAsStartAlone) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(300, calls);
    timer->stop(); // never started: only clears the flag
    EXPECT_FALSE(timer->isRunning());
    const Span span;
    timer->start();
    timer->stop();
    // inTime holds only if the stop came before the first cycle's 300 ms were up; only then must
    // exactly one notification come.
    const bool inTime = span.within(300);
    timer->start();
    EXPECT_TRUE(timer->isRunning());
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    sleepMs(900);
    if (inTime) {
        EXPECT_EQ(1u, calls->count()) << "one cycle: the stopped one never notified";
    } else {
        EXPECT_LE(calls->count(), 2u); // held up past the first due time before the stop
    }
}

TEST_F(TimerTest, StoppedTimerDoesNotNotify) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    const Span span;
    timer->start();
    timer->stop();
    // The count is checked only when the stop came before the 200 ms due time; otherwise the
    // expiry could have come first.
    const bool inTime = span.within(200);
    sleepMs(800);
    if (inTime) {
        EXPECT_EQ(0u, calls->count());
    }
}

TEST_F(TimerTest, StartAfterTheCycleEndedNotifiesAgain) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(100, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    timer->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(30000)));
}

TEST_F(TimerTest, IntervalChangedAfterTheFirstStartKeepsTheFirstDelay) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    // After the first cycle, the interval grows to 3000 ms and the limit to two calls; the restart
    // must keep the stored first delay of 200 ms.
    timer->setInterval(3000);
    timer->setNumCalls(2);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(3, Ms(30000)));
    const auto times = calls->when();
    // The stored first delay of 200 ms, not 3000: a new first delay could not come
    // sooner than 3000 ms, however the machine held the worker up.
    EXPECT_LT(msSince(restarted, times[1]), 2900);
    EXPECT_GE(msSince(times[1], times[2]), 2900); // then the new interval
    EXPECT_EQ(200, timer->getFirstDelay());
}

TEST_F(TimerTest, FirstDelayMinusOneAgainFollowsTheNewInterval) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(100, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
    timer->setInterval(700);
    // Setting the first delay back to -1 makes the next start take the new 700 ms interval again,
    // so the second notification comes at least 500 ms after the restart.
    timer->setFirstDelay(-1);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(30000)));
    EXPECT_GE(msSince(restarted, calls->when()[1]), 500);
}

struct ImmediateCase {
    const char* name;
    int firstDelay;
};

class ImmediateFirstExpiry : public TimerTest, public ::testing::WithParamInterface<ImmediateCase> {};

TEST_P(ImmediateFirstExpiry, ComesAtOnce) {
    auto calls = boost::make_shared<Calls>();
    // With an interval of 60000 ms, a notification within 30 s can only come from the first delay;
    // both zero and a negative value make it fire at once.
    boost::shared_ptr<Timer> timer = timerWith(60000, calls);
    timer->setFirstDelay(GetParam().firstDelay);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(30000)));
}

INSTANTIATE_TEST_SUITE_P(Delays, ImmediateFirstExpiry,
                         ::testing::Values(ImmediateCase{"zero", 0}, ImmediateCase{"negative", -5}),
                         [](const ::testing::TestParamInfo<ImmediateCase>& info) { return info.param.name; });

// A zero interval with no limit re-arms over and over. The other timer's 100 ms notification still
// arrives, which shows the busy timer does not hold the worker, and at least two busy
// notifications show that it did re-arm.
TEST_F(TimerTest, ZeroIntervalWithoutLimitLeavesOtherTimersTheirTurn) {
    auto busyCalls = boost::make_shared<Calls>();
    auto otherCalls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> busy = timerWith(0, busyCalls);
    busy->setNumCalls(-1);
    boost::shared_ptr<Timer> other = timerWith(100, otherCalls);
    busy->start();
    other->start();
    EXPECT_TRUE(otherCalls->waitFor(1, Ms(30000)));
    busy->stop();
    EXPECT_GE(busyCalls->count(), 2u);
}

TEST_F(TimerTest, TwoTimersDueTogetherBothNotifyOnTheWorker) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> first = timerWith(200, calls);
    boost::shared_ptr<Timer> second = timerWith(200, calls);
    first->start();
    second->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(30000)));
    // Both timers record into one Calls, so the two thread ids come from the same worker.
    EXPECT_EQ(calls->where()[0], calls->where()[1]);
}

// setRunning(false) without stop leaves the expiry pending, but when it fires it notifies no one;
// this is checked only when the flag was cleared before the 200 ms due time.
TEST_F(TimerTest, SetRunningFalseMakesThePendingExpiryDoNothing) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    const Span span;
    timer->start();
    timer->setRunning(false);
    const bool inTime = span.within(200);
    sleepMs(700);
    if (inTime) {
        EXPECT_EQ(0u, calls->count());
    }
}
