// close while the latency report is under way on the worker: close waits for it
// to end, but not under the plug-in's mutex, so the audio thread goes on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using namespace std::chrono;

namespace {

// A host whose latency handler (audioMasterIOChanged) waits for its audio
// engine: it returns once the audio thread has run a block after the plug-in
// let its stream go (each wait bounded, so that a failing test ends).
class EngineWaitingHost : public LatencyRecordingHost {
public:
    bool setLatency(std::int32_t samples) override {
        {
            std::unique_lock<std::mutex> hold(mutex);
            entered = true;
            changed.notify_all();
            met = changed.wait_for(hold, seconds(20), [this] { return blocksWithoutStream > 0; });
        }
        return LatencyRecordingHost::setLatency(samples);
    }

    // The audio thread ran a block that the plug-in did not write.
    void blockWithoutStream() {
        std::lock_guard<std::mutex> hold(mutex);
        ++blocksWithoutStream;
        changed.notify_all();
    }
    bool awaitEntered() {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, seconds(30), [this] { return entered; });
    }
    bool engineRanMeanwhile() {
        std::lock_guard<std::mutex> hold(mutex);
        return met;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool met = false;
    int blocksWithoutStream = 0;
};

} // namespace

TEST_F(PluginTest, CloseWaitsForARunningLatencyReportWithoutHoldingUpTheAudioThread) {
    EngineWaitingHost engineHost;
    auto plugin = makePlugin(engineHost);
    plugin->setBlockSize(32);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) {
            if (unwritten(processBlock(*plugin, 32, 1.0f)))
                engineHost.blockWithoutStream();
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    // A failed assertion returns early: the audio thread still ends first.
    struct Ending {
        std::atomic<bool>& stop;
        std::thread& audio;
        ~Ending() {
            stop = true;
            if (audio.joinable())
                audio.join();
        }
    } ending{stop, audio};
    ASSERT_TRUE(engineHost.awaitEntered()) << "no latency report";

    // Returns once the report has ended; the audio thread ran on meanwhile.
    plugin->close();
    EXPECT_TRUE(engineHost.engineRanMeanwhile());
    ASSERT_EQ(1u, engineHost.latencyReports().size());
    EXPECT_EQ(32, engineHost.latencyReports()[0].samples);
    stop = true;
    audio.join();
    EXPECT_TRUE(sessionRows().empty());
    EXPECT_TRUE(boxes().empty());
}
