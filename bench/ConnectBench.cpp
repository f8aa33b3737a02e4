#include "bench/ConnectBench.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace ostrellbench {

namespace {

const int connectBlockSizes[] = {32, 256, 4096, 32768};
const int otherCounts[] = {0, 64};

std::string connectName(const char* call, int frames, int others) {
    return std::string("connect/") + call + "/" + std::to_string(frames) + "/others:" + std::to_string(others);
}

// Times every round trip, so that a cost that grows from one to the next
// (a table filling up, a leak) shows as the last tenth against the first.
template <typename RoundTrip> void timeRoundTrips(benchmark::State& state, int others, RoundTrip roundTrip) {
    std::vector<PluginPtr> registered;
    for (int i = 0; i < others; ++i) {
        registered.push_back(connectedPlugin(256));
        if (!registered.back()) {
            state.SkipWithError("another sender did not connect");
            return;
        }
    }
    std::vector<double> durations;
    durations.reserve(static_cast<std::size_t>(state.max_iterations));
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        if (!roundTrip(i++)) {
            state.SkipWithError("the round trip did not connect");
            return;
        }
        durations.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    }
    const std::size_t tenth = durations.size() / 10;
    if (tenth >= 2) {
        double early = 0.0, late = 0.0;
        for (std::size_t k = 0; k < tenth; ++k) {
            early += durations[k];
            late += durations[durations.size() - 1 - k];
        }
        state.counters["late_over_early"] = late / early;
    }
}

// Each call asks for another size than the one held, so each one makes a new
// stream and its entry and lets the old ones go.
void setBlockSize(benchmark::State& state, int frames, int others) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    timeRoundTrips(state, others, [&](std::int64_t i) {
        const std::int32_t size = (i & 1) ? frames : frames + 1;
        plugin->setBlockSize(size);
        return plugin->getBlockSize() == size;
    });
}

// The host restoring the chunk it saved: the entry is released, the text
// read, and the instance connects again with a new stream.
void setChunk(benchmark::State& state, int frames, int others) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    void* data = nullptr;
    const std::int32_t size = plugin->getChunk(&data, false);
    std::string saved(static_cast<const char*>(data), static_cast<std::size_t>(size));
    timeRoundTrips(state, others, [&](std::int64_t) {
        return plugin->setChunk(&saved[0], size, false) == size && plugin->getChunk(nullptr, false) == size;
    });
}

} // namespace

void registerConnectBenchmarks() {
    for (const int frames : connectBlockSizes)
        for (const int others : otherCounts) {
            benchmark::RegisterBenchmark(connectName("setBlockSize", frames, others).c_str(), setBlockSize, frames,
                                         others)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(connectName("setChunk", frames, others).c_str(), setChunk, frames, others)
                ->Unit(benchmark::kMicrosecond);
        }
}

void printConnectTable(const Results& results, std::ostream& out) {
    if (!anyResult(results, "connect/"))
        return;
    char line[200];
    out << "\nRound trips that make a new segment and register it, us per call (last tenth / first tenth of the calls)\n";
    std::snprintf(line, sizeof line, "%7s  %-20s %-20s  %-20s %-20s\n", "frames", "setBlockSize", "+64 senders",
                  "setChunk", "+64 senders");
    out << line;
    for (const int frames : connectBlockSizes) {
        std::string row;
        std::snprintf(line, sizeof line, "%7d ", frames);
        row = line;
        for (const char* call : {"setBlockSize", "setChunk"})
            for (const int others : otherCounts) {
                const Result* r = find(results, connectName(call, frames, others));
                if (!r || r->failed) {
                    std::snprintf(line, sizeof line, " %-20s", r ? "failed" : "-");
                } else {
                    const auto drift = r->counters.find("late_over_early");
                    char cell[40];
                    if (drift != r->counters.end())
                        std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", r->realNs / 1e3, drift->second);
                    else
                        std::snprintf(cell, sizeof cell, "%.1f", r->realNs / 1e3);
                    std::snprintf(line, sizeof line, " %-20s", cell);
                }
                row += line;
                if (others == otherCounts[1] && std::string(call) == "setBlockSize")
                    row += " ";
            }
        out << row << "\n";
    }
}

} // namespace ostrellbench
