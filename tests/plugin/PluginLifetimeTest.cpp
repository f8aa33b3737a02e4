// The latency report on the worker thread, and what the first and the last
// instance of the process do with the worker and the session manager.

#include <chrono>
#include <mutex>
#include <thread>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "com/GenericTimer.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/Eventually.h"
#include "tests/support/PluginFixture.h"

#ifndef _WIN32
#include <filesystem>
#endif

using namespace ostrelltest;
using namespace std::chrono;
using qdr::processing::ostrell::Plugin;

namespace {

// The threads of this process, where the system shows them; -1 elsewhere.
long threadCount() {
#ifdef _WIN32
    return -1;
#else
    long n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
#endif
}

} // namespace

TEST_F(PluginTest, OneLatencyReportHalfASecondAfterTheLastBlockSizeOnTheWorker) {
    auto plugin = makePlugin(host);
    // Each call restarts the 500 ms timer; a call that comes sooner than that after
    // the one before (as measured here, around both) leaves no report for it. A
    // machine that holds this thread up longer may let one come, of its own size.
    const std::int32_t sizes[] = {256, 512, 1024};
    bool restartedInTime[2] = {};
    steady_clock::time_point before, last;
    for (int i = 0; i < 3; ++i) {
        last = steady_clock::now();
        plugin->setBlockSize(sizes[i]);
        if (i > 0)
            restartedInTime[i - 1] = steady_clock::now() - before < milliseconds(480);
        before = last;
        if (i < 2)
            std::this_thread::sleep_for(milliseconds(100));
    }

    ASSERT_TRUE(host.awaitReports(1, seconds(30)));
    const auto waitUntil = [&](std::int32_t samples) {
        const auto limit = steady_clock::now() + seconds(30);
        for (;;) {
            const auto reports = host.latencyReports();
            if (!reports.empty() && reports.back().samples == samples)
                return true;
            if (steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
    };
    ASSERT_TRUE(waitUntil(1024)) << "the last block size is reported";
    std::this_thread::sleep_for(milliseconds(800)); // no report follows the last one
    std::vector<LatencyRecordingHost::LatencyReport> all = host.latencyReports();
    ASSERT_EQ(1024, all.back().samples);
    // In order, each size at most once, and none whose timer was restarted in time.
    std::size_t next = 0;
    for (const LatencyRecordingHost::LatencyReport& report : all) {
        while (next < 3 && sizes[next] != report.samples)
            ++next;
        ASSERT_LT(next, 3u) << "report of " << report.samples << " out of order or repeated";
        if (next < 2) {
            EXPECT_FALSE(restartedInTime[next]) << "report of " << sizes[next] << " after its timer was restarted";
        }
        ++next;
    }
    if (restartedInTime[0] && restartedInTime[1]) {
        EXPECT_EQ(1u, all.size());
    }
    const std::vector<LatencyRecordingHost::LatencyReport> reports(all.end() - 1, all.end());
    EXPECT_NE(std::this_thread::get_id(), reports[0].thread);

    // The thread that runs every timer's expiry is the one that reported.
    struct Token {};
    auto token = boost::make_shared<Token>();
    std::mutex mutex;
    std::thread::id timerThread;
    auto probe = Plugin::Timer::create(10);
    probe->addTrackedListener(
        [&](void*, const tovrin::com::BoostTimerIIEvent&) {
            std::lock_guard<std::mutex> hold(mutex);
            timerThread = std::this_thread::get_id();
        },
        token);
    probe->start();
    const auto until = steady_clock::now() + seconds(30);
    for (bool seen = false; !seen && steady_clock::now() < until; std::this_thread::sleep_for(milliseconds(5))) {
        std::lock_guard<std::mutex> hold(mutex);
        seen = timerThread != std::thread::id();
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_EQ(timerThread, reports[0].thread);
    }
    probe->stop();
    token.reset();
    EXPECT_GE(reports[0].when - last, milliseconds(480));
    EXPECT_LT(reports[0].when - last, seconds(30));
    plugin->close();
}

TEST_F(PluginTest, SameBlockSizeAgainReportsAgain) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(64);
    ASSERT_TRUE(host.awaitReports(1, seconds(30)));
    plugin->setBlockSize(64);
    ASSERT_TRUE(host.awaitReports(2, seconds(30)));
    EXPECT_EQ(64, host.latencyReports()[1].samples);
    plugin->close();
}

TEST_F(PluginTest, ClosedPluginNeverReports) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(64);
    plugin->close();
    plugin->setBlockSize(32); // a host that goes on after close
    EXPECT_FALSE(host.awaitReports(1, milliseconds(1200)));
}

TEST_F(PluginTest, LastInstanceStopsTimersDetachesAndReleasesTheWorker) {
    const long threadsBefore = threadCount();
    auto plugin = makePlugin(host);
    const auto armed = steady_clock::now();
    plugin->setBlockSize(64);
    const std::string id = chunkWords(*plugin).first;
    {
        SessionSegmentView view(sessionSegmentName());
        EXPECT_EQ(1u, view.attachCount().load());
    }
    // A timer of someone else in the process, armed when the last instance goes.
    struct Token {};
    auto token = boost::make_shared<Token>();
    std::atomic<int> fired{0};
    auto other = Plugin::Timer::create(1000);
    other->addTrackedListener([&fired](void*, const tovrin::com::BoostTimerIIEvent&) { ++fired; }, token);
    other->start();

    // Destroyed without close, as a host may: the pending report never comes, nor
    // the other timer's expiry, unless the machine held this thread up past their
    // due times before the instance went.
    plugin.reset();
    const bool reportPending = steady_clock::now() - armed < milliseconds(480);
    const bool otherPending = steady_clock::now() - armed < milliseconds(980);
    std::this_thread::sleep_until(armed + milliseconds(1700));
    if (reportPending) {
        EXPECT_TRUE(host.latencyReports().empty());
    }
    if (otherPending) {
        EXPECT_EQ(0, fired.load());
    }
    // The manager is out of the segment: nobody holds it any more.
    EXPECT_FALSE(segmentHeld(sessionSegmentName()));
    if (threadsBefore > 0) {
        EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }, seconds(30)));
    }

    // A new instance takes a new worker and attaches again; its timers work.
    auto again = makePlugin(host);
    again->setBlockSize(32);
    {
        SessionSegmentView view(sessionSegmentName());
        EXPECT_EQ(1u, view.attachCount().load());
    }
    EXPECT_EQ(1u, sessionRowsOf(chunkWords(*again).first).size());
    const std::size_t earlier = host.latencyReports().size();
    ASSERT_TRUE(host.awaitReports(earlier + 1, seconds(30)));
    EXPECT_EQ(32, host.latencyReports().back().samples);
    EXPECT_TRUE(boxes().empty());
    again->close();
    other.reset();
}

TEST_F(PluginTest, WorkerAndManagerGoWithTheLastOfTwoInstancesInEitherOrder) {
    for (const bool firstGoesFirst : {true, false}) {
        LatencyRecordingHost hostA, hostB;
        std::unique_ptr<Plugin> a = makePlugin(hostA), b = makePlugin(hostB);
        a->setBlockSize(16);
        b->setBlockSize(16);
        std::unique_ptr<Plugin>& goer = firstGoesFirst ? a : b;
        std::unique_ptr<Plugin>& stayer = firstGoesFirst ? b : a;
        LatencyRecordingHost& stayerHost = firstGoesFirst ? hostB : hostA;
        goer->close();
        goer.reset();

        // The one left keeps the worker and the manager: its timers still run.
        stayer->setBlockSize(24);
        const auto deadline = steady_clock::now() + seconds(30);
        bool reported = false;
        while (!reported && steady_clock::now() < deadline) {
            for (const auto& report : stayerHost.latencyReports())
                reported = reported || report.samples == 24;
            std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_TRUE(reported) << firstGoesFirst;
        {
            SessionSegmentView view(sessionSegmentName());
            EXPECT_EQ(1u, view.attachCount().load()) << firstGoesFirst;
        }
        stayer->close();
        stayer.reset();
        EXPECT_FALSE(segmentHeld(sessionSegmentName())) << firstGoesFirst;
    }
}
