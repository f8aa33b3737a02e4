#include "bench/ConnectBench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/support/Eventually.h"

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
    {"others:0", "alone", 0, 0},
    {"others:64", "+64 senders", 64, 0},
    {"others:127", "+127 (full)", 127, 0},
    {"gone:127", "+127 gone", 0, 127},
};

std::string connectName(const char* call, int frames, const Neighbours& neighbours) {
    return std::string("connect/") + call + "/" + std::to_string(frames) + "/" + neighbours.key;
}

// Senders that were killed: entries in the session table whose stream names are
// left behind with nobody holding them, as a killed sender leaves them on Linux.
// Their ids and names are made as a sender makes them, since the clearing looks
// only at names of that form. Written into the table directly, as another
// process does: an addition through the manager would release them at once.
class GoneSenders {
public:
    explicit GoneSenders(int count)
        : count(count),
          session(ipc::createShm(ipc::OstrellManager::instanceSegmentName().c_str(), ipc::sessionsegment::createdSize)),
          region(ipc::mapShm(session)) {}

    // A case that ends early leaves neither entries nor names behind it.
    ~GoneSenders() {
        {
            std::lock_guard<ipc::SpinLockWord> guard(*lock());
            for (const ipc::SessionPair& entry : listed)
                table()->removeSession(entry.first, entry.second);
        }
        removeNames(listed);
    }

    GoneSenders(const GoneSenders&) = delete;
    GoneSenders& operator=(const GoneSenders&) = delete;

    // Lists `count` gone senders beside whatever the table holds. Null when
    // listed, else why not.
    const char* list() {
        removeNames(listed); // what the round trip did not clear away; absent names cost a failed open
        std::vector<ipc::SessionPair> next;
        next.reserve(static_cast<std::size_t>(count));
        try {
            for (int i = 0; i < count; ++i) {
                next.emplace_back(newName(), newName());
                ipc::createShm(next.back().second.c_str(), 4096); // let go at once: its name stays, held by nobody
            }
        } catch (const std::exception&) {
            removeNames(next);
            return "the gone senders' segments could not be made";
        }
        {
            std::lock_guard<ipc::SpinLockWord> guard(*lock());
            if (ipc::SessionTable::capacity - static_cast<int>(table()->getCount()) >= count) {
                for (const ipc::SessionPair& entry : next)
                    table()->addSession(entry.first, ipc::SessionPair(entry.second, "gone"));
                listed.swap(next);
                return nullptr;
            }
        }
        removeNames(next);
        return "no room for the gone senders";
    }

private:
    ipc::SpinLockWord* lock() const {
        return reinterpret_cast<ipc::SpinLockWord*>(static_cast<char*>(region->get_address()) +
                                                    ipc::sessionsegment::lockOffset);
    }
    ipc::SessionTable* table() const {
        return reinterpret_cast<ipc::SessionTable*>(static_cast<char*>(region->get_address()) +
                                                    ipc::sessionsegment::sessionsOffset);
    }
    static void removeNames(const std::vector<ipc::SessionPair>& entries) {
        for (const ipc::SessionPair& entry : entries)
            ipc::removeShm(entry.second.c_str());
    }

    // The form createUuidString makes, from one generator seeded once: seeding one
    // for each name, as createUuidString does, would make the listing outside the
    // time take many times longer than the round trip.
    std::string newName() { return boost::uuids::to_string(names()); }

    int count;
    boost::uuids::random_generator_mt19937 names;
    ipc::SharedMemoryPtr session;
    ipc::RegionPtr region;
    std::vector<ipc::SessionPair> listed; // (id, stream name) of the last listing that went in
};

// processReplacing called back to back on a thread of its own, on the instance
// the round trips go to, as a host's audio thread calls it meanwhile: for every
// round trip, the longest call that overlapped it, which is mostly its wait for
// the mutex that the round trip holds.
class AudioThread {
public:
    // How long a call is waited for: longer than it can wait for the mutex (DeadlineLock, 30 s).
    static constexpr std::chrono::seconds audioLimit{40};

    AudioThread(PluginPtr& plugin, int frames, std::int64_t roundTrips)
        : plugin(plugin), shared(std::make_shared<Shared>(frames, roundTrips)) {
        const std::shared_ptr<Shared> state = shared;
        qdr::processing::ostrell::Plugin* target = plugin.get();
        thread = std::thread([state, target] { state->run(*target); });
        started = ostrelltest::eventually([&] { return shared->settled.load(std::memory_order_acquire) >= 0; },
                                          audioLimit, std::chrono::microseconds(100));
    }

    ~AudioThread() { stop(); }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // False when no call came back in time: then no round trip is to be made.
    bool running() const { return started; }

    // Round trip k is under way between these two (k counts from 0).
    void roundTripBegins(std::int64_t k) { shared->phase.store(2 * k + 1, std::memory_order_release); }
    void roundTripEnds(std::int64_t k) { shared->phase.store(2 * k + 2, std::memory_order_release); }

    // Waits until a call begun after round trip k has come back. Back to back,
    // round trips would keep the mutex from the thread across many of them,
    // which no host does; so each one's longest call is its own. False when
    // none came back in time.
    bool callAfter(std::int64_t k) {
        return ostrelltest::eventually([&] { return shared->settled.load(std::memory_order_acquire) >= 2 * k + 2; },
                                       audioLimit, std::chrono::microseconds(0));
    }

    // Stops the thread. One that does not end in time is left running, and the
    // plug-in it calls is then never deleted. True when it ended.
    bool stop() {
        if (!thread.joinable())
            return ended;
        shared->stopping.store(true, std::memory_order_relaxed);
        ended = ostrelltest::eventually([&] { return shared->ended.load(std::memory_order_acquire); }, audioLimit,
                                        std::chrono::microseconds(100));
        if (ended) {
            thread.join();
        } else {
            thread.detach();
            plugin.release();
        }
        return ended;
    }

    // The longest call that overlapped each round trip, in ns; 0 for one that no
    // call overlapped (the thread was not running meanwhile). Once stop() is true.
    const std::vector<std::int64_t>& longestCalls() const { return shared->longest; }

private:
    // What the thread uses: shared with it, so that a thread left running
    // keeps it.
    struct Shared {
        Shared(int frames, std::int64_t roundTrips)
            : frames(frames), input(static_cast<std::size_t>(frames)), output(static_cast<std::size_t>(frames)),
              longest(static_cast<std::size_t>(roundTrips), 0) {}

        void run(qdr::processing::ostrell::Plugin& target) {
            const std::int64_t roundTrips = static_cast<std::int64_t>(longest.size());
            while (!stopping.load(std::memory_order_relaxed)) {
                // The phase read before and after the call tells which round trips
                // were under way during it: odd 2k+1 while k is, even 2k+2 after it.
                const std::int64_t before = phase.load(std::memory_order_acquire);
                const auto begun = std::chrono::steady_clock::now();
                target.processReplacing(input.channels, output.channels, frames);
                const auto done = std::chrono::steady_clock::now();
                const std::int64_t after = phase.load(std::memory_order_acquire);
                const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(done - begun).count();
                const std::int64_t last = after > 0 ? std::min((after - 1) / 2, roundTrips - 1) : -1;
                for (std::int64_t k = before / 2; k <= last; ++k)
                    longest[static_cast<std::size_t>(k)] = std::max(longest[static_cast<std::size_t>(k)], ns);
                settled.store(before, std::memory_order_release);
            }
            ended.store(true, std::memory_order_release);
        }

        const int frames;
        StereoBuffers input, output;
        std::vector<std::int64_t> longest; // written by the thread alone, read once it ended
        std::atomic<std::int64_t> phase{0};
        std::atomic<std::int64_t> settled{-1}; // the phase at the start of the last call that came back
        std::atomic<bool> stopping{false};
        std::atomic<bool> ended{false};
    };

    PluginPtr& plugin;
    std::shared_ptr<Shared> shared;
    std::thread thread;
    bool started = false;
    bool ended = false;
};

// The audio thread's figures over the round trips that some call overlapped:
// the median of each one's longest call, robust against a few preemptions, and
// the longest of all.
void setAudioWaitCounters(benchmark::State& state, const std::vector<std::int64_t>& longest, std::size_t roundTrips) {
    std::vector<std::int64_t> overlapped;
    overlapped.reserve(roundTrips);
    for (std::size_t k = 0; k < roundTrips && k < longest.size(); ++k)
        if (longest[k] > 0)
            overlapped.push_back(longest[k]);
    if (overlapped.empty())
        return;
    const auto middle = overlapped.begin() + static_cast<std::ptrdiff_t>(overlapped.size() / 2);
    std::nth_element(overlapped.begin(), middle, overlapped.end());
    state.counters["audio_wait_ns_p50"] = static_cast<double>(*middle);
    state.counters["audio_wait_ns_max"] = static_cast<double>(*std::max_element(overlapped.begin(), overlapped.end()));
}

// Times every round trip, so that a cost that grows from one to the next
// (a table filling up, a leak) shows as the last tenth against the first, and
// what the audio thread waited meanwhile, on blocks of `frames`. Gone senders
// are listed before each round trip, outside the time.
template <typename RoundTrip>
void timeRoundTrips(benchmark::State& state, PluginPtr& plugin, int frames, const Neighbours& neighbours,
                    RoundTrip roundTrip) {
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
    // Declared last, so that it stops before the others and the gone senders go.
    AudioThread audio(plugin, frames, state.max_iterations);
    const char* error = audio.running() ? nullptr : "the audio thread did not start";
    std::int64_t i = 0;
    for (auto _ : state) {
        if (error)
            break;
        if (neighbours.gone > 0) {
            state.PauseTiming();
            error = gone.list();
            state.ResumeTiming();
            if (error)
                break;
        }
        audio.roundTripBegins(i);
        const auto before = std::chrono::steady_clock::now();
        const bool connected = roundTrip(i);
        const auto after = std::chrono::steady_clock::now();
        audio.roundTripEnds(i);
        if (!connected) {
            error = "the round trip did not connect";
            break;
        }
        durations.push_back(std::chrono::duration<double>(after - before).count());
        state.PauseTiming();
        const bool cameBack = audio.callAfter(i++);
        state.ResumeTiming();
        if (!cameBack) {
            error = "the audio thread did not come back";
            break;
        }
    }
    if (!audio.stop())
        error = "the audio thread did not stop";
    if (error) {
        state.SkipWithError(error);
        return;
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
    setAudioWaitCounters(state, audio.longestCalls(), durations.size());
}

// Each call asks for another size than the one held, so each one makes a new
// stream and its entry and lets the old ones go. Blocks of `frames` fit both.
void setBlockSize(benchmark::State& state, int frames, const Neighbours& others) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    timeRoundTrips(state, plugin, frames, others, [&](std::int64_t i) {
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
    timeRoundTrips(state, plugin, frames, others, [&](std::int64_t) {
        return plugin->setChunk(&saved[0], size, false) == size && plugin->getChunk(nullptr, false) == size;
    });
}

// The median of the audio thread's longest calls in ns; negative when there is none.
double audioWait(const Result* r) {
    if (!r || r->failed)
        return -1.0;
    const auto wait = r->counters.find("audio_wait_ns_p50");
    return wait == r->counters.end() ? -1.0 : wait->second;
}

// A case's cells, or why there are none: the round trip's us (with its drift),
// the audio thread's longest call in us and, unless it is `alone`, that call
// against alone's.
void printConnectCells(const Result* r, const Result* alone, bool withRatio, std::string& row) {
    char cell[40], line[80];
    if (!r || r->failed) {
        std::snprintf(line, sizeof line, "  %-*s", withRatio ? 27 : 20, r ? "failed" : "-");
        row += line;
        return;
    }
    const auto drift = r->counters.find("late_over_early");
    if (drift != r->counters.end())
        std::snprintf(cell, sizeof cell, "%.0f (%.2fx)", r->realNs / 1e3, drift->second);
    else
        std::snprintf(cell, sizeof cell, "%.0f", r->realNs / 1e3);
    std::snprintf(line, sizeof line, "  %-13s", cell);
    row += line;
    const double wait = audioWait(r), base = audioWait(alone);
    if (wait < 0.0)
        std::snprintf(cell, sizeof cell, "-");
    else
        std::snprintf(cell, sizeof cell, "%.0f", wait / 1e3);
    std::snprintf(line, sizeof line, " %6s", cell);
    row += line;
    if (!withRatio)
        return;
    if (wait < 0.0 || base <= 0.0)
        std::snprintf(cell, sizeof cell, "-");
    else
        std::snprintf(cell, sizeof cell, "%.1fx", wait / base);
    std::snprintf(line, sizeof line, " %6s", cell);
    row += line;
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
    for (const char* call : {"setBlockSize", "setChunk"}) {
        if (!anyResult(results, std::string("connect/") + call + "/"))
            continue;
        out << "\n"
            << call
            << " round trips that make a new segment and register it, us per call (last tenth / first tenth),\n"
               "beside the audio thread's longest processReplacing call meanwhile, us, and its ratio to alone's\n";
        std::snprintf(line, sizeof line, "%6s", "frames");
        std::string groups = line, heading = "      ";
        for (const Neighbours& others : neighbourCases) {
            const bool alone = others.live + others.gone == 0;
            std::snprintf(line, sizeof line, alone ? "  %-20s" : "  %-27s", others.heading);
            groups += line;
            std::snprintf(line, sizeof line, "  %-13s %6s", "round trip", "audio");
            heading += line;
            if (!alone)
                heading += "  ratio";
        }
        groups.erase(groups.find_last_not_of(' ') + 1);
        out << groups << "\n" << heading << "\n";
        for (const int frames : connectBlockSizes) {
            std::snprintf(line, sizeof line, "%6d", frames);
            std::string row = line;
            const Result* alone = find(results, connectName(call, frames, neighbourCases[0]));
            for (const Neighbours& others : neighbourCases)
                printConnectCells(find(results, connectName(call, frames, others)), alone,
                                  others.live + others.gone > 0, row);
            out << row << "\n";
        }
    }
    out << "(audio: processReplacing on the same instance, called back to back on another thread; for each round\n"
           "trip the longest call that overlapped it, the median over the round trips; ratio: against alone.\n"
           "+127 gone: 127 killed senders listed before each call, whose entries and stream names it clears away)\n";
}

} // namespace ostrellbench
