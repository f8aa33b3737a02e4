/*
 * Registers three benchmarks per block size and prints a table comparing them: `processReplacing`
 * on a connected plug-in, the delay ring driven the same way, and a plain memcpy doing the least
 * copying the block path needs. Registration and `printAudioPathTable` build result names with the
 * same helpers and walk the same `blockSizes`. As a result, each table row finds the three results
 * for its size. A row compares the plug-in's time with the copy's and with the real-time budget of
 * one block.
 */
#include "bench/AudioPathBench.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "processing/GenericDCStream.h"

namespace ostrellbench {

namespace {

// Powers of two from 32 to 4096; both registration and the table iterate this list, so rows follow
// this order.
const int blockSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

// The table looks results up by exactly these names, so each prefix must stay shared between
// registration and lookup.
std::string processName(int frames) { return "audio/processReplacing/" + std::to_string(frames); }
std::string memcpyName(int frames) { return "audio/memcpy/" + std::to_string(frames); }
std::string ringName(int frames) { return "audio/delayRing/" + std::to_string(frames); }

void processReplacing(benchmark::State& state, int frames) {
    auto plugin = connectedPlugin(frames);
    if (!plugin) {
        // Without a connected plug-in there is nothing to time, so the run reports an error
        // instead.
        state.SkipWithError("the plug-in did not connect");
        return;
    }
    StereoBuffers input(static_cast<std::size_t>(frames));
    StereoBuffers output(static_cast<std::size_t>(frames));
    for (auto _ : state) {
        plugin->processReplacing(input.channels, output.channels, frames);
        // Forces the output writes to count as done in each iteration, so the loop body is not
        // dropped.
        benchmark::ClobberMemory();
    }
    // Two channels of floats per block: for 256 frames, 2 × 256 × 4 = 2048 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * 2 * frames * static_cast<std::int64_t>(sizeof(float)));
}

// The plug-in's delay line alone, as processReplacing drives it: where the
// time goes that is not the stream's.
void delayRing(benchmark::State& state, int frames) {
    const std::uint64_t n = static_cast<std::uint64_t>(frames);
    ::processing::GenericDCStream<float, std::allocator> ring(n, n);
    StereoBuffers input(static_cast<std::size_t>(frames));
    StereoBuffers output(static_cast<std::size_t>(frames));
    for (auto _ : state) {
        // The same block size goes to each call, matching one processReplacing block.
        ring.mix(input.channels, n, n);
        ring.read(n, output.channels);
        benchmark::ClobberMemory();
    }
}

// The least the block path must do: each channel's block copied into the
// half of the stream being filled, into the delay ring one block ahead of the
// read position, and the block at the read position copied out.
void memcpyBaseline(benchmark::State& state, int frames) {
    const std::size_t n = static_cast<std::size_t>(frames);
    const std::size_t bytes = n * sizeof(float);
    StereoBuffers input(n);
    StereoBuffers output(n);
    std::vector<float> halves[2] = {std::vector<float>(2 * n), std::vector<float>(2 * n)};
    std::vector<float> ring[2] = {std::vector<float>(2 * n), std::vector<float>(2 * n)};
    for (int c = 0; c < 2; ++c) {
        // Hides the buffers from the optimizer so the copies into them are not elided.
        benchmark::DoNotOptimize(halves[c].data());
        benchmark::DoNotOptimize(ring[c].data());
    }
    std::size_t counter = 0, position = 0;
    for (auto _ : state) {
        // With n = 4, `half` alternates 0, 4, 0, …, and `ahead` alternates 4, 0, …. Each iteration
        // reads the ring block written one iteration earlier, so output lags input by one block.
        const std::size_t half = (counter++ & 1) * n;
        const std::size_t ahead = (position + n) % (2 * n);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(halves[c].data() + half, input.channels[c], bytes);
            std::memcpy(ring[c].data() + ahead, input.channels[c], bytes);
            std::memcpy(output.channels[c], ring[c].data() + position, bytes);
        }
        position = ahead;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * frames * static_cast<std::int64_t>(sizeof(float)));
}

} // namespace

void registerAudioPathBenchmarks() {
    // Side by side per block size, so both see the same machine state.
    for (const int frames : blockSizes) {
        benchmark::RegisterBenchmark(processName(frames).c_str(), processReplacing, frames);
        benchmark::RegisterBenchmark(memcpyName(frames).c_str(), memcpyBaseline, frames);
        benchmark::RegisterBenchmark(ringName(frames).c_str(), delayRing, frames);
    }
}

void printAudioPathTable(const Results& results, std::ostream& out) {
    if (!anyResult(results, "audio/"))
        return;
    out << "\nprocessReplacing on a connected instance, against memcpy of the same bytes (48 kHz budget)\n";
    char line[160];
    std::snprintf(line, sizeof line, "%7s %12s %10s %7s %11s %10s   %s\n", "frames", "process ns", "memcpy ns", "ratio",
                  "budget us", "of budget", "delay ring alone ns");
    out << line;
    for (const int frames : blockSizes) {
        const Result* process = find(results, processName(frames));
        const Result* copy = find(results, memcpyName(frames));
        const Result* ring = find(results, ringName(frames));
        // A row needs both the plug-in and memcpy results; the delay-ring column is optional.
        if (!process || !copy)
            continue;
        // At the 48 kHz named in the heading, 512 frames give 512 / 48000 × 1e9 ≈ 10,666,667 ns,
        // printed as 10666.7 µs.
        const double budgetNs = frames / sampleRate * 1e9;
        if (process->failed || copy->failed) {
            std::snprintf(line, sizeof line, "%7d %12s\n", frames, "failed");
        } else {
            // A ratio above 1 means the plug-in took longer than the copy. "of budget" is its
            // share of the block's real-time budget, and -1 marks a missing or failed delay-ring
            // result.
            std::snprintf(line, sizeof line, "%7d %12.0f %10.0f %6.2fx %11.1f %9.3f%%   %.0f\n", frames,
                          process->realNs, copy->realNs, process->realNs / copy->realNs, budgetNs / 1e3,
                          100.0 * process->realNs / budgetNs, ring && !ring->failed ? ring->realNs : -1.0);
        }
        out << line;
    }
}

} // namespace ostrellbench
