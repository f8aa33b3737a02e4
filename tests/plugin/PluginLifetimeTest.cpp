// The latency report on the worker thread, and what the first and the last
// instance of the process do with the worker and the session manager.

#include <chrono>
#include <mutex>
#include <thread>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "com/GenericTimer.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/processing/interprocess/SessionSegmentView.h"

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

bool eventually(long (*value)(), long expected, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (value() != expected) {
        if (steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

} // namespace

TEST_F(PluginTest, OneLatencyReportHalfASecondAfterTheLastBlockSizeOnTheWorker) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(256);
    std::this_thread::sleep_for(milliseconds(100));
    plugin->setBlockSize(512);
    std::this_thread::sleep_for(milliseconds(100));
    const auto last = steady_clock::now();
    plugin->setBlockSize(1024);

    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    std::this_thread::sleep_for(milliseconds(800)); // no second report follows
    const auto reports = host.latencyReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(1024, reports[0].samples);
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
    const auto until = steady_clock::now() + seconds(10);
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
    EXPECT_LT(reports[0].when - last, milliseconds(5000));
    plugin->close();
}

TEST_F(PluginTest, SameBlockSizeAgainReportsAgain) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(64);
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    plugin->setBlockSize(64);
    ASSERT_TRUE(host.awaitReports(2, seconds(10)));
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
    auto other = Plugin::Timer::create(300);
    other->addTrackedListener([&fired](void*, const tovrin::com::BoostTimerIIEvent&) { ++fired; }, token);
    other->start();

    // Destroyed without close, as a host may: the pending report never comes.
    plugin.reset();
    EXPECT_FALSE(host.awaitReports(1, milliseconds(1200)));
    EXPECT_EQ(0, fired.load());
    // The manager is out of the segment: nobody holds it any more.
    EXPECT_FALSE(segmentExists(sessionSegmentName()));
    if (threadsBefore > 0) {
        EXPECT_TRUE(eventually(&threadCount, threadsBefore, seconds(5)));
    }

    // A new instance takes a new worker and attaches again; its timers work.
    auto again = makePlugin(host);
    again->setBlockSize(32);
    {
        SessionSegmentView view(sessionSegmentName());
        EXPECT_EQ(1u, view.attachCount().load());
    }
    EXPECT_EQ(1u, sessionRowsOf(chunkWords(*again).first).size());
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    EXPECT_EQ(32, host.latencyReports()[0].samples);
    EXPECT_TRUE(boxes().empty());
    again->close();
    other.reset();
}

TEST_F(PluginTest, WorkerAndManagerGoWithTheLastOfTwoInstancesInEitherOrder) {
    for (const bool firstGoesFirst : {true, false}) {
        FakeHost hostA, hostB;
        std::unique_ptr<Plugin> a = makePlugin(hostA), b = makePlugin(hostB);
        a->setBlockSize(16);
        b->setBlockSize(16);
        std::unique_ptr<Plugin>& goer = firstGoesFirst ? a : b;
        std::unique_ptr<Plugin>& stayer = firstGoesFirst ? b : a;
        FakeHost& stayerHost = firstGoesFirst ? hostB : hostA;
        goer->close();
        goer.reset();

        // The one left keeps the worker and the manager: its timers still run.
        stayer->setBlockSize(24);
        const auto deadline = steady_clock::now() + seconds(10);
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
        EXPECT_FALSE(segmentExists(sessionSegmentName())) << firstGoesFirst;
    }
}
