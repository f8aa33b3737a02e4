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
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    const long long elapsed = msSince(started, calls->when()[0]);
    EXPECT_GE(elapsed, 300);
    EXPECT_LE(elapsed, 3000);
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

TEST_P(CallLimit, GivesItsNumberOfNotificationsOneIntervalApart) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(150, calls);
    timer->setNumCalls(GetParam().numCalls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(GetParam().notifications, Ms(8000)));
    sleepMs(1000); // several intervals: nothing more may come
    EXPECT_EQ(GetParam().notifications, calls->count());
    const auto times = calls->when();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(msSince(times[i - 1], times[i]), 100) << "notification " << i;
}

INSTANTIATE_TEST_SUITE_P(Limits, CallLimit,
                         ::testing::Values(LimitCase{0, 1}, LimitCase{1, 1}, LimitCase{3, 3}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return "limit" + std::to_string(info.param.numCalls);
                         });

TEST_F(TimerTest, NegativeLimitNotifiesUntilStop) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(50, calls);
    timer->setNumCalls(-1);
    timer->start();
    ASSERT_TRUE(calls->waitFor(6, Ms(8000)));
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    sleepMs(200); // an expiry already under way may still finish
    const std::size_t atStop = calls->count();
    sleepMs(600);
    EXPECT_EQ(atStop, calls->count());
}

TEST_F(TimerTest, StartWhileArmedRearmsFromNow) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(500, calls);
    timer->start();
    sleepMs(250);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    EXPECT_GE(msSince(restarted, calls->when()[0]), 350);
    sleepMs(1200);
    EXPECT_EQ(1u, calls->count());
}

TEST_F(TimerTest, StopThenStartBehavesAsStartAlone) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(300, calls);
    timer->stop(); // never started: only clears the flag
    EXPECT_FALSE(timer->isRunning());
    timer->start();
    timer->stop();
    timer->start();
    EXPECT_TRUE(timer->isRunning());
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    sleepMs(900);
    EXPECT_EQ(1u, calls->count());
}

TEST_F(TimerTest, StoppedTimerDoesNotNotify) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    timer->start();
    timer->stop();
    sleepMs(800);
    EXPECT_EQ(0u, calls->count());
}

TEST_F(TimerTest, StartAfterTheCycleEndedNotifiesAgain) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(100, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    timer->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(5000)));
}

TEST_F(TimerTest, IntervalChangedAfterTheFirstStartKeepsTheFirstDelay) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    timer->setInterval(1500);
    timer->setNumCalls(2);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(3, Ms(10000)));
    const auto times = calls->when();
    EXPECT_LT(msSince(restarted, times[1]), 1100); // the stored first delay of 200 ms, not 1500
    EXPECT_GE(msSince(times[1], times[2]), 1200);  // then the new interval
    EXPECT_EQ(200, timer->getFirstDelay());
}

TEST_F(TimerTest, FirstDelayMinusOneAgainFollowsTheNewInterval) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(100, calls);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(5000)));
    timer->setInterval(700);
    timer->setFirstDelay(-1);
    const Clock::time_point restarted = Clock::now();
    timer->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(5000)));
    EXPECT_GE(msSince(restarted, calls->when()[1]), 500);
}

struct ImmediateCase {
    const char* name;
    int firstDelay;
};

class ImmediateFirstExpiry : public TimerTest, public ::testing::WithParamInterface<ImmediateCase> {};

TEST_P(ImmediateFirstExpiry, ComesAtOnce) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(60000, calls);
    timer->setFirstDelay(GetParam().firstDelay);
    timer->start();
    ASSERT_TRUE(calls->waitFor(1, Ms(3000)));
}

INSTANTIATE_TEST_SUITE_P(Delays, ImmediateFirstExpiry,
                         ::testing::Values(ImmediateCase{"zero", 0}, ImmediateCase{"negative", -5}),
                         [](const ::testing::TestParamInfo<ImmediateCase>& info) { return info.param.name; });

TEST_F(TimerTest, ZeroIntervalWithoutLimitLeavesOtherTimersTheirTurn) {
    auto busyCalls = boost::make_shared<Calls>();
    auto otherCalls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> busy = timerWith(0, busyCalls);
    busy->setNumCalls(-1);
    boost::shared_ptr<Timer> other = timerWith(100, otherCalls);
    busy->start();
    other->start();
    EXPECT_TRUE(otherCalls->waitFor(1, Ms(5000)));
    busy->stop();
    EXPECT_GE(busyCalls->count(), 2u);
}

TEST_F(TimerTest, TwoTimersDueTogetherBothNotifyOnTheWorker) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> first = timerWith(200, calls);
    boost::shared_ptr<Timer> second = timerWith(200, calls);
    first->start();
    second->start();
    ASSERT_TRUE(calls->waitFor(2, Ms(5000)));
    EXPECT_EQ(calls->where()[0], calls->where()[1]);
}

TEST_F(TimerTest, SetRunningFalseMakesThePendingExpiryDoNothing) {
    auto calls = boost::make_shared<Calls>();
    boost::shared_ptr<Timer> timer = timerWith(200, calls);
    timer->start();
    timer->setRunning(false);
    sleepMs(700);
    EXPECT_EQ(0u, calls->count());
}
