// The failures that end a host call, and what each leaves: the mutex held past
// its deadline, a manager that cannot be had, a stream that refuses a block,
// and a new stream that cannot be made while the old one is held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "plugin/DeadlineLock.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/ScopedBoxHook.h"
#include "tests/support/StreamSegmentLayout.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace ostrelltest;
using namespace std::chrono;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::Stream;
using qdr::processing::ostrell::DeadlineLock;
using qdr::processing::ostrell::Plugin;

namespace {

std::vector<float> countingFrom(float first, std::size_t n) { return StereoBlock(n, first).left; }

// The mutex deadline of every hold in the process, for the life of this object.
class ScopedDeadline {
public:
    explicit ScopedDeadline(milliseconds wait) {
        DeadlineLock::setTimeout(boost::posix_time::milliseconds(wait.count()));
    }
    ~ScopedDeadline() { DeadlineLock::setTimeout(DeadlineLock::defaultTimeout()); }
};

// Holds the plug-in's mutex as a host can: a block size that the stream refuses,
// whose "Error" box (shown under the mutex) the user has not closed yet.
class OpenErrorBox {
public:
    explicit OpenErrorBox(Plugin& plugin)
        : hook([this](const tovrin::com::MessageBoxRequest&) {
              std::unique_lock<std::mutex> hold(mutex);
              shown = true;
              changed.notify_all();
              // Bounded, so that a failing test never hangs here.
              changed.wait_for(hold, seconds(120), [this] { return closed; });
              return 1;
          }) {
        caller = std::thread([&plugin] { plugin.setBlockSize(-1); });
    }
    ~OpenErrorBox() {
        close();
        caller.join();
    }
    OpenErrorBox(const OpenErrorBox&) = delete;
    OpenErrorBox& operator=(const OpenErrorBox&) = delete;

    bool awaitShown() {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, seconds(60), [this] { return shown; });
    }
    void close() {
        std::lock_guard<std::mutex> hold(mutex);
        closed = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool shown = false;
    bool closed = false;
    ScopedBoxHook hook; // after the state its hook uses, so it goes first
    std::thread caller;
};

// What a block publishes: the stream's buffer header (20 bytes behind the
// parameters) and both channels, as a receiver sees them.
std::vector<char> published(const Stream& view) {
    const char* header = reinterpret_cast<const char*>(view.getParameters() + view.getNumParameters());
    std::vector<char> bytes(header, header + ostrelltest::streamlayout::bufferBytes);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const char* channel = reinterpret_cast<const char*>(view.getChannel(c));
        bytes.insert(bytes.end(), channel, channel + 2 * view.getBlockSize() * sizeof(float));
    }
    return bytes;
}

// The stream named by the plug-in's one entry.
std::string streamOf(Plugin& plugin) {
    const std::vector<SessionRow> rows = sessionRowsOf(chunkWords(plugin).first);
    return rows.size() == 1 ? rows[0].streamName : std::string();
}

} // namespace

TEST(DeadlineSeam, DeadlineIsThirtySecondsUnlessATestSetsIt) {
    EXPECT_EQ(boost::posix_time::seconds(30), DeadlineLock::timeout());
    boost::timed_mutex mutex;
    mutex.lock();
    {
        ScopedDeadline deadline(milliseconds(50));
        const auto start = steady_clock::now();
        try {
            DeadlineLock lock(mutex);
            ADD_FAILURE() << "held a mutex that another holds";
        } catch (const tovrin::com::DeadLockException& e) {
            EXPECT_STREQ("deadlock exception", e.what());
        }
        EXPECT_LT(steady_clock::now() - start, seconds(20)); // the test's wait, not 30 s
    }
    mutex.unlock();
    EXPECT_EQ(boost::posix_time::seconds(30), DeadlineLock::timeout());
}

// Every call that takes the mutex, while another call holds it past the
// deadline: the call ends and nothing changes.
TEST_F(PluginTest, MutexNotHadByTheDeadlineChangesNothing) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const auto words = chunkWords(*plugin);
    const std::string streamName = streamOf(*plugin);
    ASSERT_FALSE(streamName.empty());
    processBlock(*plugin, 16, 1.0f); // in the ring now
    std::shared_ptr<Stream> view = Stream::open(streamName);
    ASSERT_TRUE(view);
    const std::vector<char> before = published(*view);
    {
        ScopedDeadline deadline(milliseconds(50));
        OpenErrorBox box(*plugin);
        ASSERT_TRUE(box.awaitShown());
        std::string text = "other-id other-name";
        const struct {
            const char* what;
            std::function<void()> call;
        } cases[] = {
            {"processReplacing", [&] { EXPECT_TRUE(unwritten(processBlock(*plugin, 16, 100.0f))); }},
            {"setChunk",
             [&] { EXPECT_EQ(0, plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false)); }},
            {"setSampleRate", [&] { plugin->setSampleRate(48000.0f); }},
            {"setBlockSize", [&] { plugin->setBlockSize(32); }},
            {"close", [&] { plugin->close(); }},
        };
        for (const auto& c : cases) {
            c.call();
            EXPECT_EQ(words, chunkWords(*plugin)) << c.what;
            EXPECT_EQ(16, plugin->getBlockSize()) << c.what;
            EXPECT_EQ(streamName, streamOf(*plugin)) << c.what;
            EXPECT_EQ(before, published(*view)) << c.what;
        }
    }
    // Nothing was published or consumed, the ring was not cleared, the stream
    // and the latency listener are still there.
    EXPECT_EQ(countingFrom(1.0f, 16), processBlock(*plugin, 16, 200.0f).left);
    EXPECT_NE(before, published(*view));
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    EXPECT_EQ(16, host.latencyReports()[0].samples);
    EXPECT_TRUE(boxes().empty());
    view.reset();
    plugin->close();
    EXPECT_TRUE(sessionRowsOf(words.first).empty());
    EXPECT_FALSE(segmentHeld(streamName));
}

// The manager is out of the session segment and cannot attach again (another
// process is counted there and its heartbeat has stopped).
class PluginWithoutManager : public PluginTest {
protected:
    void SetUp() override {
        plugin = makePlugin(host);
        plugin->setBlockSize(16);
        words = chunkWords(*plugin);
        streamName = streamOf(*plugin);
        ASSERT_FALSE(streamName.empty());
        processBlock(*plugin, 16, 1.0f);
        // The view keeps the segment, and the entry in it, while the manager is out.
        segment.reset(new SessionSegmentView(sessionSegmentName()));
        OstrellManager::detachInstance();
        segment->attachCount().store(1);
        segment->heartbeat().store(stampNow() - 60);
    }
    void TearDown() override {
        if (segment)
            segment->attachCount().store(0); // that process has gone
        if (plugin)
            plugin->close();
        segment.reset();
    }

    // The plug-in as it was before the failure: same words and entry, the
    // stream held, the ring not cleared.
    void expectUnchanged() {
        EXPECT_EQ(words, chunkWords(*plugin));
        EXPECT_EQ(16, plugin->getBlockSize());
        EXPECT_EQ(streamName, streamOf(*plugin));
        EXPECT_TRUE(segmentHeld(streamName));
        EXPECT_EQ(countingFrom(1.0f, 16), processBlock(*plugin, 16, 100.0f).left);
    }

    std::unique_ptr<Plugin> plugin;
    std::pair<std::string, std::string> words;
    std::string streamName;
    std::unique_ptr<SessionSegmentView> segment;
};

TEST_F(PluginWithoutManager, SetChunkWhoseReleaseFailsAnswersZeroAndChangesNothing) {
    std::string text = "other-id other-name";
    EXPECT_EQ(0, plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false));
    expectUnchanged();
}

// A new block size that cannot reach the manager keeps the old stream, entry,
// block size, ring and latency: the receiver still gets every block.
TEST_F(PluginWithoutManager, BlockSizeThatCannotBeConnectedKeepsTheOldStream) {
    plugin->setBlockSize(32);
    EXPECT_EQ(std::vector<std::string>{"SessionManager::initManager failed."}, boxTexts());
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ("Error", boxes()[0].caption);
    EXPECT_EQ(2, boxes()[0].kind);
    expectUnchanged();
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    EXPECT_EQ(16, host.latencyReports()[0].samples);
}

// A stream that refuses the block (its header changed by another process):
// the block goes nowhere, the outputs are not written and the ring is untouched.
TEST_F(PluginTest, BlockThatTheStreamRefusesLeavesTheRingAndTheOutputs) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    std::shared_ptr<Stream> view = Stream::open(streamOf(*plugin));
    ASSERT_TRUE(view);
    processBlock(*plugin, 16, 1.0f);

    auto* writePos =
        reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(view->getParameters() + view->getNumParameters()) +
                                         ostrelltest::streamlayout::writePosAt);
    const std::uint32_t kept = *writePos;
    *writePos = 1000; // past the block size: "interprocess::Stream segment is corrupt."
    EXPECT_TRUE(unwritten(processBlock(*plugin, 16, 100.0f)));
    *writePos = kept;

    // The refused block was never mixed in: the block before it comes out now.
    EXPECT_EQ(countingFrom(1.0f, 16), processBlock(*plugin, 16, 200.0f).left);
    EXPECT_EQ(countingFrom(200.0f, 16), processBlock(*plugin, 16, 300.0f).left);
    EXPECT_TRUE(boxes().empty());
    view.reset();
    plugin->close();
}

#ifndef _WIN32
// The process may open no file for a while (as when /dev/shm or the process's
// descriptors run out); the limit is put back when this goes.
class NoFileCanBeOpened {
public:
    NoFileCanBeOpened() {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ok = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoFileCanBeOpened() { setrlimit(RLIMIT_NOFILE, &saved); }
    bool ok = false;

private:
    rlimit saved{};
};

// The segment of the new stream cannot be made: the old stream goes on as it was.
TEST_F(PluginTest, NewStreamThatCannotBeMadeKeepsTheOldOne) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const auto words = chunkWords(*plugin);
    const std::string streamName = streamOf(*plugin);
    processBlock(*plugin, 16, 1.0f);
    {
        NoFileCanBeOpened limit;
        ASSERT_TRUE(limit.ok);
        plugin->setBlockSize(32);
    }
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ("Error", boxes()[0].caption);
    EXPECT_FALSE(boxes()[0].text.empty());
    EXPECT_EQ(16, plugin->getBlockSize());
    EXPECT_EQ(words, chunkWords(*plugin));
    EXPECT_EQ(streamName, streamOf(*plugin));
    EXPECT_EQ(countingFrom(1.0f, 16), processBlock(*plugin, 16, 100.0f).left);
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    EXPECT_EQ(16, host.latencyReports()[0].samples);

    plugin->setBlockSize(32); // once files open again, the new size connects
    EXPECT_EQ(1u, boxes().size());
    EXPECT_NE(streamName, streamOf(*plugin));
    plugin->close();
}
#endif
