// The realtime thread against the main thread: blocks and parameter calls go on
// while the stream is replaced and dropped under them. Meant for the sanitizer
// builds, which see a stream used after it went or a race on the plug-in.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/plugin/PluginTestSupport.h"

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
