/*
 * Gives every benchmark the same helpers: segment names of the run's own, one host kept for the
 * whole process, plug-ins connected in the order a host uses, steady non-silent audio, and lookups
 * into the collected results.
 */
#include "bench/BenchSupport.h"

#include <atomic>

#include <unistd.h>

namespace ostrellbench {

std::string uniqueSegmentName() {
    static std::atomic<int> counter{0};
    // The count goes up after it is read, so the first name is "ostrell-test-<pid>-0", then "-1".
    return "ostrell-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

ostrelltest::LatencyRecordingHost& benchHost() {
    static ostrelltest::LatencyRecordingHost host;
    return host;
}

void ClosingDelete::operator()(qdr::processing::ostrell::Plugin* plugin) const {
    plugin->close();
    delete plugin;
}

PluginPtr connectedPlugin(std::int32_t blockSize) {
    PluginPtr plugin(new qdr::processing::ostrell::Plugin());
    plugin->host = &benchHost();
    plugin->setSampleRate(static_cast<float>(sampleRate));
    // The block size is set last because it is the call that connects, after the host and the rate
    // are in place.
    plugin->setBlockSize(blockSize);
    // A connected instance holds a session id, which its chunk carries.
    if (plugin->getBlockSize() != blockSize || plugin->getChunk(nullptr, false) <= 0)
        return nullptr;
    return plugin;
}

StereoBuffers::StereoBuffers(std::size_t frames) : left(frames), right(frames) {
    for (std::size_t k = 0; k < frames; ++k) {
        // Samples repeat every 997 frames, from 0.25 up to 1.246, and the right channel is their
        // negation.
        left[k] = 0.25f + 0.001f * static_cast<float>(k % 997);
        right[k] = -left[k];
    }
    channels[0] = left.data();
    channels[1] = right.data();
}

const Result* find(const Results& results, const std::string& name) {
    const auto found = results.find(name);
    return found == results.end() ? nullptr : &found->second;
}

bool anyResult(const Results& results, const std::string& prefix) {
    // Names with the prefix sort together starting at lower_bound, so checking that first name
    // alone is enough.
    const auto first = results.lower_bound(prefix);
    return first != results.end() && first->first.compare(0, prefix.size(), prefix) == 0;
}

} // namespace ostrellbench
