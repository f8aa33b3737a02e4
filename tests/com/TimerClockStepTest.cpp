// Timers wait on the steady clock: a calendar clock set back while a timer is
// pending (an NTP step, a resumed virtual machine) does not hold its expiry up.
// The timers run in a child process whose calendar clock reads are set back by a
// day (tests/support/CalendarClockShift.h); the machine's clock is not touched.

#include <chrono>
#include <ctime>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "com/WorkerThread.h"
#include "tests/com/TimerTestSupport.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/CalendarClockShift.h"

using namespace timertest;

namespace {
constexpr long long day = 24 * 60 * 60;
} // namespace

// A 200 ms timer with call limit args[0], started, then the calendar clock set back
// by a day: every notification still comes within a generous limit (a timer on the
// calendar clock would wait the day).
OSTRELL_CHILD_SCENARIO(timerAcrossACalendarStepBack) {
    const int calls = std::stoi(args.at(0));
    tovrin::com::WorkerThreadRef worker = tovrin::com::takeWorkerThread();
    CHILD_EXPECT(worker);
    const auto record = boost::make_shared<Calls>();
    const auto token = boost::make_shared<int>(0);
    const auto timer = Timer::create(200);
    timer->setNumCalls(calls);
    timer->addTrackedListener(recordInto(record), token);

    const std::time_t before = std::time(nullptr);
    const boost::posix_time::ptime beforeOnBoost = boost::posix_time::microsec_clock::universal_time();
    timer->start();
    ostrelltest::setCalendarClockBack(day);
    // The step reaches the calendar clock reads of the program and of Boost.
    CHILD_EXPECT(std::time(nullptr) <= before - day + 600);
    CHILD_EXPECT(boost::posix_time::microsec_clock::universal_time() < beforeOnBoost - boost::posix_time::hours(23));

    CHILD_EXPECT(record->waitFor(static_cast<std::size_t>(calls), Ms(60000)));
    tovrin::com::stopAllTimers();
    return 0;
}

TEST(TimerClock, APendingTimerIsNotHeldUpWhenTheCalendarClockStepsBack) {
    // The first expiry alone, and the re-arms after it.
    for (const char* calls : {"1", "3"}) {
        ostrelltest::ChildProcess child("timerAcrossACalendarStepBack", {calls});
        EXPECT_EQ(0, child.wait(std::chrono::seconds(120))) << calls << " calls";
    }
}
