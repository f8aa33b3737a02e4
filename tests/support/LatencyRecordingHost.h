#pragma once
// Test support: the host as the plug-in sees it (two pins each way and 512
// parameters, as the wrapper answers), recording every latency report with the
// thread it came on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/IHost.h"

namespace ostrelltest {

class LatencyRecordingHost : public tovrin::dsp::IHost {
public:
    struct LatencyReport {
        std::int32_t samples;
        std::thread::id thread;
        std::chrono::steady_clock::time_point when;
    };

    bool setLatency(std::int32_t samples) override {
        std::lock_guard<std::mutex> hold(mutex);
        reports.push_back(LatencyReport{samples, std::this_thread::get_id(), std::chrono::steady_clock::now()});
        changed.notify_all();
        return true;
    }
    bool setNumChannels(std::int32_t, std::int32_t) override { return false; }
    bool automateParameter(std::int32_t) override { return false; }
    const tovrin::dsp::TimeInfo* getTimeInfo(std::int32_t) override { return &timeInfo; }
    bool sizeWindow(std::int32_t, std::int32_t) override { return false; }
    tovrin::dsp::vst::AEffEditor* getEditor() override { return nullptr; }
    std::uint64_t getNumInputs() override { return 2; }
    std::uint64_t getNumOutputs() override { return 2; }
    std::uint64_t getNumParameters() override { return 512; }

    std::vector<LatencyReport> latencyReports() {
        std::lock_guard<std::mutex> hold(mutex);
        return reports;
    }

    // Waits until `count` reports came, or the timeout passed; true for the former.
    bool awaitReports(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, timeout, [&] { return reports.size() >= count; });
    }

    virtual ~LatencyRecordingHost() = default;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LatencyReport> reports;
    tovrin::dsp::TimeInfo timeInfo{};
};

} // namespace ostrelltest
