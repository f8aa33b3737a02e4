#include "bench/ConnectBench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "bench/GoneSenders.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionTable.h"
#include "tests/support/Eventually.h"

namespace ostrellbench {

namespace {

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

// An instance that the round trip itself lists: it connected while the table
// was full of live senders, which were then killed (a host with many instances),
// so it holds a stream without an entry, and the round trip finds the table full
// of gone senders, which it clears first. Made so again before every round trip.
const Neighbours unlistedCase = {"unlisted:128gone", "unlisted, 128 gone", 0,
                                 qdr::processing::interprocess::SessionTable::capacity};

std::string connectName(const char* call, int frames, const Neighbours& neighbours) {
    return std::string("connect/") + call + "/" + std::to_string(frames) + "/" + neighbours.key;
}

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

    // Waits until a call begun after this moment has come back: after a change
    // to the instance outside the round trips, so that no call that waited for
    // it counts as the next round trip's. False when none came back in time.
    bool callBegunNow() {
        const std::int64_t done = shared->calls.load(std::memory_order_acquire);
        // The call under way now is the next one counted; the one behind it begins after this.
        return ostrelltest::eventually([&] { return shared->calls.load(std::memory_order_acquire) >= done + 2; },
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
                calls.fetch_add(1, std::memory_order_release);
            }
            ended.store(true, std::memory_order_release);
        }

        const int frames;
        StereoBuffers input, output;
        std::vector<std::int64_t> longest; // written by the thread alone, read once it ended
        std::atomic<std::int64_t> phase{0};
        std::atomic<std::int64_t> settled{-1}; // the phase at the start of the last call that came back
        std::atomic<std::int64_t> calls{0};    // the calls that came back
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

// What is done before each round trip, outside the time, with the senders of
// the case (GoneSenders of neighbours.gone) and the audio thread: null when
// done, else why not.
using Prepare = std::function<const char*(GoneSenders&, AudioThread&)>;

// Lists the gone senders anew.
const char* listGone(GoneSenders& gone, AudioThread&) { return gone.list(); }

// Times every round trip, so that a cost that grows from one to the next
// (a table filling up, a leak) shows as the last tenth against the first, and
// what the audio thread waited meanwhile, on blocks of `frames`. `prepare`,
// when given, runs before each round trip, outside the time.
template <typename RoundTrip>
void timeRoundTrips(benchmark::State& state, PluginPtr& plugin, int frames, const Neighbours& neighbours,
                    const Prepare& prepare, RoundTrip roundTrip) {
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
        if (prepare) {
            state.PauseTiming();
            error = prepare(gone, audio);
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
    timeRoundTrips(state, plugin, frames, others, others.gone > 0 ? Prepare(listGone) : Prepare(), [&](std::int64_t i) {
        const std::int32_t size = (i & 1) ? frames : frames + 1;
        plugin->setBlockSize(size);
        return plugin->getBlockSize() == size;
    });
}

// The chunk the host saves of the instance.
std::string savedChunk(qdr::processing::ostrell::Plugin& plugin) {
    void* data = nullptr;
    const std::int32_t size = plugin.getChunk(&data, false);
    return size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

// The host restoring the chunk it saved: the entry is released, the text
// read, and the instance connects again with a new stream.
void setChunk(benchmark::State& state, int frames, const Neighbours& others) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    std::string saved = savedChunk(*plugin);
    const std::int32_t size = static_cast<std::int32_t>(saved.size());
    timeRoundTrips(state, plugin, frames, others, others.gone > 0 ? Prepare(listGone) : Prepare(), [&](std::int64_t) {
        return plugin->setChunk(&saved[0], size, false) == size && plugin->getChunk(nullptr, false) == size;
    });
}

// True when the table holds an entry of the session.
bool isListed(const std::string& sessionId) {
    return !qdr::processing::interprocess::OstrellManager::instance()->getSession(sessionId).first.empty();
}

// Makes the instance unlisted in a table full of gone senders: it lets its
// stream and entry go (its own chunk restored while the block size is 0, as a
// host may restore one while the effect is suspended), live senders fill every
// entry, the instance connects for `frames` (its registration refused, with
// the "no sessions left" box, caught here) and the senders are killed.
const char* unlist(PluginPtr& plugin, std::string& chunk, const std::string& sessionId, int frames,
                   GoneSenders& fillers, AudioThread& audio) {
    const std::int32_t size = static_cast<std::int32_t>(chunk.size());
    plugin->setBlockSize(0);
    if (plugin->setChunk(&chunk[0], size, false) != size)
        return "the instance did not let its stream go";
    if (const char* error = fillers.list(true))
        return error;
    {
        tovrin::com::MessageBoxCapture boxes;
        plugin->setBlockSize(frames);
        const auto shown = boxes.requests();
        const bool refusedOnly =
            !shown.empty() && std::all_of(shown.begin(), shown.end(), [](const tovrin::com::MessageBoxRequest& box) {
                return box.text == "SessionManager: no sessions left";
            });
        if (plugin->getBlockSize() != frames || !refusedOnly || isListed(sessionId))
            return "the instance was not left unlisted";
    }
    fillers.kill();
    // The calls that waited for the above are not the round trip's.
    return audio.callBegunNow() ? nullptr : "the audio thread did not come back";
}

// The unlisted instance's next connect lists it: setBlockSize to a new size
// or, `byChunk`, its own chunk restored; either makes a new stream and finds
// the table full of gone senders.
void listUnlisted(benchmark::State& state, int frames, bool byChunk) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    std::string saved = savedChunk(*plugin);
    const std::int32_t size = static_cast<std::int32_t>(saved.size());
    const std::string sessionId = saved.substr(0, saved.find(' '));
    const Prepare prepare = [&](GoneSenders& fillers, AudioThread& audio) {
        return unlist(plugin, saved, sessionId, frames, fillers, audio);
    };
    timeRoundTrips(state, plugin, frames, unlistedCase, prepare, [&](std::int64_t) {
        if (byChunk) {
            if (plugin->setChunk(&saved[0], size, false) != size)
                return false;
        } else {
            plugin->setBlockSize(frames + 1);
            if (plugin->getBlockSize() != frames + 1)
                return false;
        }
        return isListed(sessionId); // a lookup of a few us beside the milliseconds of the listing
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

// True when some case of `cases` ran for `call` (a filter may leave them all out).
bool ranAny(const Results& results, const char* call, const Neighbours* cases, std::size_t count) {
    for (const int frames : connectBlockSizes)
        for (std::size_t k = 0; k < count; ++k)
            if (find(results, connectName(call, frames, cases[k])))
                return true;
    return false;
}

// The listing of an unlisted instance: a row for each block size, the two
// calls side by side, each against alone for the same call.
void printUnlistedTable(const Results& results, std::ostream& out) {
    if (!ranAny(results, "setBlockSize", &unlistedCase, 1) && !ranAny(results, "setChunk", &unlistedCase, 1))
        return;
    char line[80];
    out << "\nListing an unlisted instance into a table full of 128 killed senders, which it clears away first,\n"
           "us per call (last tenth / first tenth), beside the audio thread's longest processReplacing call\n"
           "meanwhile, us, and its ratio to alone's for the same call\n";
    std::snprintf(line, sizeof line, "%6s  %-27s  %s", "frames", "setBlockSize", "setChunk");
    out << line << "\n";
    std::snprintf(line, sizeof line, "%6s  %-13s %6s  ratio  %-13s %6s  ratio", "", "round trip", "audio", "round trip",
                  "audio");
    out << line << "\n";
    for (const int frames : connectBlockSizes) {
        std::snprintf(line, sizeof line, "%6d", frames);
        std::string row = line;
        for (const char* call : {"setBlockSize", "setChunk"})
            printConnectCells(find(results, connectName(call, frames, unlistedCase)),
                              find(results, connectName(call, frames, neighbourCases[0])), true, row);
        out << row << "\n";
    }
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
    for (const int frames : connectBlockSizes) {
        benchmark::RegisterBenchmark(connectName("setBlockSize", frames, unlistedCase).c_str(), listUnlisted, frames,
                                     false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(connectName("setChunk", frames, unlistedCase).c_str(), listUnlisted, frames, true)
            ->Unit(benchmark::kMicrosecond);
    }
}

void printConnectTable(const Results& results, std::ostream& out) {
    if (!anyResult(results, "connect/"))
        return;
    char line[80];
    for (const char* call : {"setBlockSize", "setChunk"}) {
        if (!ranAny(results, call, neighbourCases, sizeof neighbourCases / sizeof neighbourCases[0]))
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
    printUnlistedTable(results, out);
    out << "(audio: processReplacing on the same instance, called back to back on another thread; for each round\n"
           "trip the longest call that overlapped it, the median over the round trips; ratio: against alone.\n"
           "+127 gone: 127 killed senders listed before each call, whose entries and stream names it clears away;\n"
           "unlisted: before each call the instance connected while 128 live senders filled the table, which were\n"
           "then killed, so the call lists it into a table full of gone senders and clears them away first)\n";
}

} // namespace ostrellbench
