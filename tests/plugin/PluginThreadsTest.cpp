// The realtime thread against the main thread: blocks and parameter calls go on
// while the stream is replaced and dropped under them. Meant for the sanitizer
// builds, which see a stream used after it went or a race on the plug-in.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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
