// The realtime thread against the main thread: blocks and parameter calls go on
// while the stream is replaced and dropped under them; and a host's loader thread
// against its main thread, both connecting the same instance. Meant for the
// sanitizer builds, which see a stream used after it went or a race on the plug-in.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/Stream.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;

TEST_F(PluginTest, RealtimeCallsWhileTheStreamIsReplaced) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::thread audio([&] {
        StereoBlock input(64, 1.0f), output(64);
        while (!stop) {
            plugin->processReplacing(input.data(), output.data(), 32);
            for (int i = 0; i < 512; i += 37) {
                plugin->setParameter(i, static_cast<float>(i));
                float value = 0.0f;
                plugin->getParameter(i, value);
            }
            ++rounds;
        }
    });
    std::string chunk = chunkWords(*plugin).first + " threads";
    for (int i = 0; i < 40; ++i) {
        plugin->setBlockSize(i % 2 ? 32 : 64);
        if (i % 5 == 0)
            plugin->setChunk(&chunk[0], static_cast<int>(chunk.size()), false);
        if (i % 7 == 0)
            plugin->setBlockSize(0);
    }
    plugin->close(); // drops the stream under the parameter calls too
    const long before = rounds.load();
    while (rounds.load() < before + 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE(boxes().empty());
}

// Values set on the realtime thread while the main thread replaces the stream
// again and again: once both stop, the stream and the getter hold the last
// value set for every parameter, none lost in a replacement.
TEST_F(PluginTest, ParameterValuesSetWhileTheStreamIsReplacedAreKept) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    std::atomic<bool> stop{false};
    std::vector<float> last(512, 0.0f);
    std::thread audio([&] {
        for (int round = 1; !stop; ++round)
            for (int i = 0; i < 512; ++i) {
                last[static_cast<std::size_t>(i)] = static_cast<float>(round);
                plugin->setParameter(i, static_cast<float>(round));
            }
    });
    for (int i = 0; i < 40; ++i)
        plugin->setBlockSize(i % 2 ? 32 : 64);
    stop = true;
    audio.join();

    std::shared_ptr<qdr::processing::interprocess::Stream> view =
        qdr::processing::interprocess::Stream::open(sessionRowsOf(chunkWords(*plugin).first).at(0).streamName);
    ASSERT_TRUE(view);
    for (int i = 0; i < 512; ++i) {
        float value = -1.0f;
        plugin->getParameter(i, value);
        ASSERT_EQ(last[static_cast<std::size_t>(i)], value) << i;
        ASSERT_EQ(last[static_cast<std::size_t>(i)], view->getParameters()[i]) << i;
    }
    view.reset();
    plugin->close();
}

// A read right after a set on the same thread answers the value just set, also
// while the main thread makes new streams (block sizes, chunks) under it again
// and again: none of the reads answers an older value.
TEST_F(PluginTest, ParameterReadAnswersTheLastValueSetWhileTheStreamIsReplaced) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    std::atomic<bool> stop{false};
    std::atomic<long> pairs{0}, stale{0};
    std::thread audio([&] {
        // The last index is settled last, so its new cell stays stale longest.
        const int index = 511;
        for (std::uint32_t round = 1; !stop; ++round) {
            // Exact in a float: below 2^24.
            const float set = static_cast<float>(round & 0xffffffu);
            plugin->setParameter(index, set);
            float read = -1.0f;
            plugin->getParameter(index, read);
            if (read != set)
                ++stale;
            ++pairs;
        }
    });
    while (pairs.load() < 1000)
        std::this_thread::yield();
    std::string chunk = chunkWords(*plugin).first + " reads";
    for (int i = 0; i < 400; ++i) {
        plugin->setBlockSize(i % 2 ? 32 : 64);
        if (i % 4 == 0)
            plugin->setChunk(&chunk[0], static_cast<int>(chunk.size()), false);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(0, stale.load()) << "of " << pairs.load() << " reads";
    EXPECT_TRUE(boxes().empty());
    plugin->close();
}

// A host that restores presets on a loader thread while its main thread sets
// the sample rate and the block size of the same instance, the two started
// together and bounded by count; the main thread also saves the state and asks
// for the product string, which read the words a chunk replaces. Each call
// registers or releases an entry, so each clears away gone senders after
// letting the mutex go, while the other thread's call may be working under it. Closed, the instance has no stream:
// the next sample rate connects it anew (unless a chunk has meanwhile), and a
// new block size releases and registers; a chunk always does both.
TEST_F(PluginTest, ChunksRestoredOnALoaderThreadWhileTheMainThreadReconnects) {
    auto plugin = makePlugin(host);
    // The manager is made and attached here, on one thread alone.
    plugin->setBlockSize(32);
    const std::string id = chunkWords(*plugin).first;
    ASSERT_FALSE(id.empty());
    std::string chunk = id + " loaded";
    const std::int32_t chunkSize = static_cast<std::int32_t>(chunk.size());

    const int rounds = 60;
    std::atomic<int> notStarted{2};
    const auto startTogether = [&notStarted] {
        notStarted.fetch_sub(1);
        while (notStarted.load() > 0)
            std::this_thread::yield();
    };
    int taken = 0;
    std::thread loader([&] {
        startTogether();
        for (int i = 0; i < rounds; ++i)
            if (plugin->setChunk(&chunk[0], chunkSize, false) == chunkSize)
                ++taken;
    });
    startTogether();
    std::int32_t size = 32;
    for (int i = 0; i < rounds; ++i) {
        plugin->close();
        plugin->setSampleRate(i % 2 ? 44100.0f : 48000.0f);
        size = size == 32 ? 64 : 32;
        plugin->setBlockSize(size);
        // The host saves meanwhile: the words it reads are those a chunk swaps.
        void* saved = nullptr;
        plugin->getChunk(&saved, false);
        std::string product;
        plugin->getProductString(product);
    }
    loader.join();

    // Whatever the order was: every chunk taken, the last block size held, and
    // the instance listed once, under its session id and the restored name,
    // with the stream it holds, of that block size.
    EXPECT_EQ(rounds, taken);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(size, plugin->getBlockSize());
    EXPECT_EQ(std::make_pair(id, std::string("loaded")), chunkWords(*plugin));
    const std::vector<SessionRow> rows = sessionRowsOf(id);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("loaded", rows[0].instanceName);
    {
        std::shared_ptr<qdr::processing::interprocess::Stream> view =
            qdr::processing::interprocess::Stream::open(rows[0].streamName);
        ASSERT_TRUE(view);
        EXPECT_EQ(static_cast<std::uint32_t>(size), view->getBlockSize());
    }
    plugin->close();
    EXPECT_TRUE(sessionRowsOf(id).empty());
    EXPECT_FALSE(segmentNameLeft(rows[0].streamName));
}
