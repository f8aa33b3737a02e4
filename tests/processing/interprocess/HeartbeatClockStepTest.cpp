// The session heartbeat across a calendar clock set back by a day (in a child
// process whose clock reads are shifted, tests/support/CalendarClockShift.h): its
// next refresh still comes one period later, stamping the calendar time as it
// reads then, so the segment does not look stale to new managers for the day.

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "com/WorkerThread.h"
#include "processing/interprocess/SessionManager.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/CalendarClockShift.h"
#include "tests/support/Eventually.h"

using namespace ostrelltest;
using qdr::processing::interprocess::SessionManager;

namespace {
constexpr long long day = 24 * 60 * 60;
} // namespace

// Attaches a manager to segment args[0], sets the calendar clock back by a day and
// waits, within a generous limit, for a heartbeat that stamps the clock as it reads now.
OSTRELL_CHILD_SCENARIO(heartbeatAcrossACalendarStepBack) {
    tovrin::com::WorkerThreadRef worker = tovrin::com::takeWorkerThread();
    const SessionSegmentView view(args.at(0));
    SessionManager manager;
    manager.initManager(args.at(0), 0);
    setCalendarClockBack(day);
    const std::uint32_t before = view.heartbeat().load();

    const bool refreshed = eventually(
        [&] {
            const std::uint32_t stamp = view.heartbeat().load();
            return stamp != before && std::abs(static_cast<std::int32_t>(stamp - stampNow())) <= 5;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    CHILD_EXPECT(refreshed);
    CHILD_EXPECT(!manager.isHeartbeatStale());
    tovrin::com::stopAllTimers();
    manager.detach();
    return 0;
}

TEST(HeartbeatClock, TheHeartbeatGoesOnWhenTheCalendarClockStepsBack) {
    const std::string name = uniqueSegmentName();
    ChildProcess child("heartbeatAcrossACalendarStepBack", {name});
    EXPECT_EQ(0, child.wait(std::chrono::seconds(120)));
}
