#include "bench/ConnectBench.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"

namespace ostrellbench {

namespace {

namespace ipc = qdr::processing::interprocess;

const int connectBlockSizes[] = {32, 256, 4096, 32768};

// Who else is in the table during the round trips: live senders of this process,
// or senders that are gone (killed), listed anew before every round trip.
struct Neighbours {
    const char* key;
    const char* heading;
    int live;
    int gone;
};
const Neighbours neighbourCases[] = {
    {"others:0", "", 0, 0},
    {"others:64", "+64 senders", 64, 0},
    {"others:127", "+127 (full)", 127, 0},
    {"gone:127", "+127 gone", 0, 127},
};

std::string connectName(const char* call, int frames, const Neighbours& neighbours) {
    return std::string("connect/") + call + "/" + std::to_string(frames) + "/" + neighbours.key;
}

// Senders that were killed: entries in the session table whose stream names are
// left behind with nobody holding them, as a killed sender leaves them on Linux.
// Written into the table directly, as another process does: an addition through
// the manager would release them at once.
class GoneSenders {
public:
    explicit GoneSenders(int count)
        : count(count),
          session(ipc::createShm(ipc::OstrellManager::instanceSegmentName().c_str(), ipc::sessionsegment::createdSize)),
          region(ipc::mapShm(session)) {}

    // Lists `count` gone senders beside whatever the table holds; false when the
    // table has no room for them.
    bool list() {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(uniqueSegmentName());
            ipc::createShm(names.back().c_str(), 4096); // let go at once: its name stays, held by nobody
        }
        char* base = static_cast<char*>(region->get_address());
        auto* lock = reinterpret_cast<ipc::SpinLockWord*>(base + ipc::sessionsegment::lockOffset);
        auto* table = reinterpret_cast<ipc::SessionTable*>(base + ipc::sessionsegment::sessionsOffset);
        std::lock_guard<ipc::SpinLockWord> guard(*lock);
        if (ipc::SessionTable::capacity - static_cast<int>(table->getCount()) < count)
            return false;
        for (const std::string& name : names)
            table->addSession("gone-" + name, ipc::SessionPair(name, "gone"));
        return true;
    }

private:
    int count;
    ipc::SharedMemoryPtr session;
    ipc::RegionPtr region;
};

// Times every round trip, so that a cost that grows from one to the next
// (a table filling up, a leak) shows as the last tenth against the first.
// Gone senders are listed before each round trip, outside the time.
template <typename RoundTrip>
void timeRoundTrips(benchmark::State& state, const Neighbours& neighbours, RoundTrip roundTrip) {
    std::vector<PluginPtr> registered;
    for (int i = 0; i < neighbours.live; ++i) {
        registered.push_back(connectedPlugin(256));
        if (!registered.back()) {
            state.SkipWithError("another sender did not connect");
            return;
        }
    }
    GoneSenders gone(neighbours.gone);
    std::vector<double> durations;
    durations.reserve(static_cast<std::size_t>(state.max_iterations));
    std::int64_t i = 0;
    for (auto _ : state) {
        if (neighbours.gone > 0) {
            state.PauseTiming();
            const bool listed = gone.list();
            state.ResumeTiming();
            if (!listed) {
                state.SkipWithError("no room for the gone senders");
                return;
            }
        }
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
void setBlockSize(benchmark::State& state, int frames, const Neighbours& others) {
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
void setChunk(benchmark::State& state, int frames, const Neighbours& others) {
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
        for (const Neighbours& others : neighbourCases) {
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
    char line[80];
    out << "\nRound trips that make a new segment and register it, us per call (last tenth / first tenth of the calls)\n";
    std::string heading;
    std::snprintf(line, sizeof line, "%7s ", "frames");
    heading = line;
    for (const char* call : {"setBlockSize", "setChunk"}) {
        heading += " ";
        for (const Neighbours& others : neighbourCases) {
            std::snprintf(line, sizeof line, " %-14s", others.live + others.gone == 0 ? call : others.heading);
            heading += line;
        }
    }
    out << heading << "\n";
    for (const int frames : connectBlockSizes) {
        std::snprintf(line, sizeof line, "%7d ", frames);
        std::string row = line;
        for (const char* call : {"setBlockSize", "setChunk"}) {
            row += " ";
            for (const Neighbours& others : neighbourCases) {
                const Result* r = find(results, connectName(call, frames, others));
                char cell[40];
                if (!r || r->failed) {
                    std::snprintf(cell, sizeof cell, "%s", r ? "failed" : "-");
                } else {
                    const auto drift = r->counters.find("late_over_early");
                    if (drift != r->counters.end())
                        std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", r->realNs / 1e3, drift->second);
                    else
                        std::snprintf(cell, sizeof cell, "%.1f", r->realNs / 1e3);
                }
                std::snprintf(line, sizeof line, " %-14s", cell);
                row += line;
            }
        }
        out << row << "\n";
    }
    out << "(+127 gone: 127 killed senders listed before each call, whose entries and stream names it clears away)\n";
}

} // namespace ostrellbench
