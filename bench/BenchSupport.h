#pragma once
// What the benchmarks share: segment names of the run's own, a host that
// answers as the wrapper would, plug-ins connected as a host connects them,
// and the results that the summary table is made from.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Plugin.h"
#include "tests/support/LatencyRecordingHost.h"

namespace ostrellbench {

// The audio rate the real-time budget is counted at.
constexpr double sampleRate = 48000.0;

// "ostrell-test-<pid>-<n>": a segment name of this run of its own.
std::string uniqueSegmentName();

// The host every benchmark's plug-ins talk to: two pins each way and 512
// parameters, as the wrapper answers (its latency reports, which come on the
// worker thread, are kept and never read).
ostrelltest::LatencyRecordingHost& benchHost();

// Closes the plug-in before deleting it, as a host does: close releases the
// session entry, which the destructor leaves.
struct ClosingDelete {
    void operator()(qdr::processing::ostrell::Plugin* plugin) const;
};
using PluginPtr = std::unique_ptr<qdr::processing::ostrell::Plugin, ClosingDelete>;

// A plug-in as a host sets it up: constructed, given the host, then the
// sample rate and the block size, which connect it. Null when it did not
// connect (the summary then shows the benchmark as failed).
PluginPtr connectedPlugin(std::int32_t blockSize);

// Two channels of `frames` samples, not silent, with the pointer array a host passes.
struct StereoBuffers {
    explicit StereoBuffers(std::size_t frames);
    std::vector<float> left, right;
    float* channels[2];
};

// One benchmark's outcome as the summary reads it: real time per iteration in
// nanoseconds and its counters; `failed` when it was skipped with an error.
struct Result {
    double realNs = 0.0;
    bool failed = false;
    std::map<std::string, double> counters;
};
using Results = std::map<std::string, Result>;

// The result of `name`, or null when that benchmark did not run.
const Result* find(const Results& results, const std::string& name);
// True when some benchmark whose name begins with `prefix` ran (a filter may leave a table's all out).
bool anyResult(const Results& results, const std::string& prefix);

} // namespace ostrellbench
