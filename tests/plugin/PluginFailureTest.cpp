// The failures that end a host call, and what each leaves: the mutex held past
// its deadline, a manager that cannot be had, a stream that refuses a block,
// a new stream that cannot be made while the old one is held, and an "Error"
// box that the user leaves open while blocks go on.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>

#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "com/Exception.h"
#include "plugin/DeadlineLock.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/Eventually.h"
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

// An "Error" box that the user has not closed yet: every box shown from now on
// stays open, its caller waiting, until the test closes them.
class BoxLeftOpen {
public:
    BoxLeftOpen()
        : hook([this](const tovrin::com::MessageBoxRequest& request) {
              std::unique_lock<std::mutex> hold(mutex);
              texts.push_back(request.text);
              changed.notify_all();
              // Bounded, so that a failing test never hangs here.
              changed.wait_for(hold, seconds(120), [this] { return closed; });
              return 1;
          }) {}
    BoxLeftOpen(const BoxLeftOpen&) = delete;
    BoxLeftOpen& operator=(const BoxLeftOpen&) = delete;

    bool awaitShown() {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, seconds(60), [this] { return !texts.empty(); });
    }
    void close() {
        std::lock_guard<std::mutex> hold(mutex);
        closed = true;
        changed.notify_all();
    }
    std::vector<std::string> shown() {
        std::lock_guard<std::mutex> hold(mutex);
        return texts;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
    bool closed = false;
    ScopedBoxHook hook; // after the state its hook uses, so it goes first
};

// A plug-in call made on a thread of its own, as the host's main thread makes
// it while the test acts as the audio thread. On every way out, a failed check
// too, the box is closed before the thread is waited for.
class CallOnMainThread {
public:
    CallOnMainThread(std::function<void()> call, BoxLeftOpen& box) : box(box), thread(std::move(call)) {}
    ~CallOnMainThread() {
        box.close();
        join();
    }
    CallOnMainThread(const CallOnMainThread&) = delete;
    CallOnMainThread& operator=(const CallOnMainThread&) = delete;
    void join() {
        if (thread.joinable())
            thread.join();
    }

private:
    BoxLeftOpen& box;
    std::thread thread;
};

// The lock inside the stream segment that `view` maps.
qdr::processing::interprocess::SegmentLock& segmentLock(const Stream& view) {
    char* base = reinterpret_cast<char*>(view.getParameters()) - ostrelltest::streamlayout::paramsAt;
    return *reinterpret_cast<qdr::processing::interprocess::SegmentLock*>(base + ostrelltest::streamlayout::lockAt);
}

// Holds the plug-in's mutex as a host's audio thread can: a block (counting up
// from `first`) whose publication waits behind a receiver that holds the
// stream's sharable lock, until release().
class BlockBehindAReader {
public:
    BlockBehindAReader(Plugin& plugin, const Stream& view, float first) : lock(segmentLock(view)) {
        // Bounded all the same: a lock that stays taken fails awaitWaiting.
        held = eventually([this] { return lock.try_lock_shared(); }, seconds(60));
        audio = std::thread([this, &plugin, first] { output = processBlock(plugin, 16, first); });
    }
    ~BlockBehindAReader() {
        release();
        if (audio.joinable())
            audio.join();
    }
    BlockBehindAReader(const BlockBehindAReader&) = delete;
    BlockBehindAReader& operator=(const BlockBehindAReader&) = delete;

    // True once the block's writer waits for the lock, with the plug-in's mutex
    // held: another sharable lock is refused then.
    bool awaitWaiting() {
        if (!held)
            return false;
        return eventually(
            [this] {
                if (!lock.try_lock_shared())
                    return true;
                lock.unlock_shared();
                return false;
            },
            seconds(60));
    }
    // Lets the block go on, and gives its outputs once it has ended.
    StereoBlock release() {
        if (held) {
            held = false;
            lock.unlock_shared();
        }
        if (audio.joinable())
            audio.join();
        return output;
    }

private:
    qdr::processing::interprocess::SegmentLock& lock;
    bool held = false;
    StereoBlock output{16};
    std::thread audio;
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
        BlockBehindAReader holder(*plugin, *view, 50.0f);
        ASSERT_TRUE(holder.awaitWaiting());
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
        // The held block goes on: the ring was not cleared meanwhile.
        EXPECT_EQ(countingFrom(1.0f, 16), holder.release().left);
    }
    // Nothing else was published or consumed; the stream and the latency
    // listener are still there.
    EXPECT_EQ(countingFrom(50.0f, 16), processBlock(*plugin, 16, 200.0f).left);
    EXPECT_NE(before, published(*view));
    ASSERT_TRUE(host.awaitReports(1, seconds(10)));
    EXPECT_EQ(16, host.latencyReports()[0].samples);
    EXPECT_TRUE(boxes().empty());
    view.reset();
    plugin->close();
    EXPECT_TRUE(sessionRowsOf(words.first).empty());
    EXPECT_FALSE(segmentHeld(streamName));
}

// Each call that shows a box, with the box left open: the mutex is free by
// then, so blocks go on meanwhile, publishing and writing their outputs; the
// call ends once the box is closed, as it would have without the wait.
TEST_F(PluginTest, AnOpenErrorBoxHoldsUpNoBlock) {
    std::string longName = "restored-session " + std::string(100, 'n');
    const auto restoreLongName = [&](Plugin& plugin) {
        return plugin.setChunk(&longName[0], static_cast<std::int32_t>(longName.size()), false);
    };
    const std::string outOfBounds = "SessionManager: setSession out of bounds";
    const struct {
        const char* what;
        std::function<void(Plugin&)> prepare; // with boxes captured
        std::function<void(Plugin&)> call;
        std::string text;
        bool clearsTheRing;
    } cases[] = {
        {"setBlockSize", [](Plugin&) {}, [](Plugin& plugin) { plugin.setBlockSize(-1); },
         "creating interprocess::Stream with illegal arguments.", false},
        {"setChunk", [](Plugin&) {},
         [&](Plugin& plugin) { EXPECT_EQ(static_cast<std::int32_t>(longName.size()), restoreLongName(plugin)); },
         outOfBounds, false},
        // Held without an entry, and registered again at each connect.
        {"setSampleRate", [&](Plugin& plugin) { restoreLongName(plugin); },
         [](Plugin& plugin) { plugin.setSampleRate(48000.0f); }, outOfBounds, false},
        {"sameBlockSize", [&](Plugin& plugin) { restoreLongName(plugin); },
         [](Plugin& plugin) { plugin.setBlockSize(16); }, outOfBounds, true},
    };
    // A block that waited the whole deadline would come out unwritten.
    ScopedDeadline deadline(milliseconds(2000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = makePlugin(host);
        plugin->setBlockSize(16);
        c.prepare(*plugin);
        processBlock(*plugin, 16, 1.0f);
        {
            BoxLeftOpen box;
            CallOnMainThread main([&] { c.call(*plugin); }, box);
            ASSERT_TRUE(box.awaitShown());
            // While the box is open: the block before passes out (or the silence
            // of a cleared ring), this one goes in.
            const std::vector<float> first = c.clearsTheRing ? std::vector<float>(16, 0.0f) : countingFrom(1.0f, 16);
            EXPECT_EQ(first, processBlock(*plugin, 16, 100.0f).left);
            EXPECT_EQ(countingFrom(100.0f, 16), processBlock(*plugin, 16, 200.0f).left);
            EXPECT_EQ(std::vector<std::string>{c.text}, box.shown());
            box.close();
            main.join();
        }
        plugin->close();
    }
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

// The chunk cannot be restored: its stream could not be registered, nor the old
// entry released. Said so, and nothing changes.
TEST_F(PluginWithoutManager, ChunkThatCannotReachTheManagerIsShownAndChangesNothing) {
    std::string text = "other-id other-name";
    EXPECT_EQ(0, plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false));
    EXPECT_EQ(std::vector<std::string>{"SessionManager::initManager failed."}, boxTexts());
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

// A host whose parameter count changes once the instance is connected.
class ChangingHost : public LatencyRecordingHost {
public:
    std::uint64_t getNumParameters() override { return parameters; }
    std::uint64_t parameters = 512;
};

// On either target: a chunk whose new stream the transport refuses (here for a
// parameter count that no segment takes) is shown and not taken; the instance
// goes on with its session, stream, entry and outputs.
TEST_F(PluginTest, ChunkWhoseStreamIsRefusedIsShownAndChangesNothing) {
    ChangingHost changing;
    auto plugin = makePlugin(changing);
    plugin->setBlockSize(16);
    const auto words = chunkWords(*plugin);
    const std::string streamName = streamOf(*plugin);
    processBlock(*plugin, 16, 1.0f);

    changing.parameters = 0x40000000;
    std::string text = "other-id other-name";
    EXPECT_EQ(0, plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false));
    EXPECT_EQ(std::vector<std::string>{"creating interprocess::Stream with illegal arguments."}, boxTexts());
    EXPECT_EQ(words, chunkWords(*plugin));
    EXPECT_EQ(streamName, streamOf(*plugin));
    EXPECT_TRUE(sessionRowsOf("other-id").empty());
    EXPECT_EQ(countingFrom(1.0f, 16), processBlock(*plugin, 16, 100.0f).left);
    plugin->close();
    EXPECT_FALSE(segmentNameLeft(streamName));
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
        // The sanitizer build checks the dynamic type of an object the first
        // time it meets the type, through a pipe of its own, which it could not
        // open meanwhile: what a segment that cannot be opened makes and drops
        // (its error, shown as an std::exception, and the Stream) is met once
        // before.
        try {
            throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(EMFILE));
        } catch (const std::exception& e) {
            EXPECT_STRNE("", e.what());
        }
        EXPECT_FALSE(Stream::open(uniqueSegmentName()));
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

// args: session segment. A connected sender is given another session's chunk
// while the process can open no file, so that no stream can be made for it:
// the chunk is refused, said so, and the sender goes on as it was; once files
// open again the same chunk is taken.
OSTRELL_CHILD_SCENARIO(chunkWithoutFiles) {
    const std::string segment = args.at(0);
    OstrellManager::setInstanceSegmentName(segment);
    tovrin::com::MessageBoxCapture capture;
    LatencyRecordingHost host;
    std::unique_ptr<Plugin> plugin = makePlugin(host);
    const auto rowsOf = [&](const std::string& id) { return rowsHolding(readSessionTable(segment), id); };
    plugin->setBlockSize(16);
    const auto words = chunkWords(*plugin);
    CHILD_EXPECT(rowsOf(words.first).size() == 1);
    const std::string streamName = rowsOf(words.first)[0].streamName;
    std::shared_ptr<Stream> view = Stream::open(streamName);
    CHILD_EXPECT(view);
    processBlock(*plugin, 16, 1.0f);

    std::string text = "other-id other-name";
    const std::int32_t size = static_cast<std::int32_t>(text.size());
    std::int32_t answer = -1;
    {
        NoFileCanBeOpened limit;
        CHILD_EXPECT(limit.ok);
        answer = plugin->setChunk(&text[0], size, false);
    }
    CHILD_EXPECT(answer == 0);
    const std::vector<tovrin::com::MessageBoxRequest> shown = capture.requests();
    CHILD_EXPECT(shown.size() == 1);
    CHILD_EXPECT(shown[0].caption == "Error" && shown[0].kind == 2 && !shown[0].text.empty());
    CHILD_EXPECT(chunkWords(*plugin) == words);
    CHILD_EXPECT(rowsOf(words.first).size() == 1);
    CHILD_EXPECT(rowsOf(words.first)[0].streamName == streamName);
    CHILD_EXPECT(rowsOf("other-id").empty());
    // The ring, the stream and the outputs as they were.
    CHILD_EXPECT(processBlock(*plugin, 16, 100.0f).left == countingFrom(1.0f, 16));
    const float* channel = view->getChannel(0);
    CHILD_EXPECT(channel[0] == 100.0f || channel[16] == 100.0f);

    CHILD_EXPECT(plugin->setChunk(&text[0], size, false) == size);
    CHILD_EXPECT(capture.requests().size() == 1);
    CHILD_EXPECT(rowsOf(words.first).empty());
    CHILD_EXPECT(rowsOf("other-id").size() == 1);
    CHILD_EXPECT(rowsOf("other-id")[0].instanceName == "other-name");
    view.reset();
    CHILD_EXPECT(!segmentNameLeft(streamName));
    plugin->close();
    CHILD_EXPECT(rowsOf("other-id").empty());
    return 0;
}

TEST_F(PluginTest, ChunkWhoseStreamCannotBeMadeIsShownAndChangesNothing) {
    ChildProcess child("chunkWithoutFiles", {sessionSegmentName()});
    EXPECT_EQ(0, child.wait());
    EXPECT_TRUE(sessionRows().empty());
}
#endif
