/*
 * Registers two families of Google Benchmark cases over a Stream segment that ReaderGroup readers
 * poll, and prints their results as tables. streamWrite times back-to-back writes for each block
 * size and reader count; streamAtPace writes one block per period for a fixed time and records
 * each write in a LatencyHistogram. Both put the readers' merged lock waits into counters, and the
 * print function finds results by the same names the registration built.
 */
#include "bench/StreamWriteBench.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/ReaderProcess.h"
#include "processing/interprocess/Stream.h"

namespace ostrellbench {

namespace {

using qdr::processing::interprocess::Stream;

// Registration and both tables loop over these same arrays, so a value added here is registered
// and printed alike.
const int writeBlockSizes[] = {64, 256, 4096};
const int readerCounts[] = {0, 1, 4};
// Without readers the pace run shows what the machine alone does to the writer.
const int paceReaderCounts[] = {0, 1, 4};
const int paceBlockSize = 256;
const double paceSeconds = 6.0; // over a thousand blocks, so that p99.9 is not just the maximum

// These names are the keys find looks up in Results, so registration and printing must build them
// the same way.
std::string writeName(int frames, int readers) {
    return "stream/write/" + std::to_string(frames) + "/readers:" + std::to_string(readers);
}
std::string paceName(int readers) { return "stream/pace/readers:" + std::to_string(readers); }

// The percentiles are bucket lower bounds; only the max is an exact value.
void setWaitCounters(benchmark::State& state, const std::string& prefix, const LatencyHistogram& waits) {
    state.counters[prefix + "_p50"] = static_cast<double>(waits.percentile(0.50));
    state.counters[prefix + "_p99"] = static_cast<double>(waits.percentile(0.99));
    state.counters[prefix + "_p999"] = static_cast<double>(waits.percentile(0.999));
    state.counters[prefix + "_max"] = static_cast<double>(waits.max());
}

void streamWrite(benchmark::State& state, int frames, int readerCount) {
    try {
        // Declared first so that it goes last: the readers let the segment go
        // before its creator removes the name.
        const std::string name = uniqueSegmentName();
        const auto stream = Stream::create(name, static_cast<std::uint32_t>(frames), 2, 512);
        StereoBuffers input(static_cast<std::size_t>(frames));
        // The constructor returns only after every reader has printed "ready", so the timed loop
        // always runs against polling readers.
        ReaderGroup readers(name, readerCount);
        for (auto _ : state)
            stream->write(input.channels, static_cast<std::uint32_t>(frames));
        // The waits cover the readers' whole run, from their start to this stop.
        setWaitCounters(state, "reader_wait_ns", readers.stop());
    } catch (const std::exception& e) {
        // Any throw, from making the segment or starting a reader, marks the case failed, which
        // the tables print as "failed".
        state.SkipWithError(e.what());
    }
}

// One block every block's worth of time, as the audio thread writes; every
// write timed on the writer's side, every lock_shared on the readers'.
void streamAtPace(benchmark::State& state, int readerCount) {
    try {
        const std::string name = uniqueSegmentName();
        const auto stream = Stream::create(name, paceBlockSize, 2, 512);
        StereoBuffers input(paceBlockSize);
        ReaderGroup readers(name, readerCount);
        LatencyHistogram writes;
        // One block's duration, and blocks spans paceSeconds: at a sample rate of 48000, for
        // instance, 256 frames make about 5.33 ms and 6 s make 1125 blocks.
        const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(paceBlockSize / sampleRate * 1e9));
        const auto blocks = static_cast<std::int64_t>(paceSeconds * sampleRate / paceBlockSize);
        for (auto _ : state) {
            // Deadlines advance from one start by whole periods, so a late wake-up does not shift
            // the later ones; after a write that overran, sleep_until returns at once until the
            // writer has caught up.
            auto next = std::chrono::steady_clock::now();
            for (std::int64_t b = 0; b < blocks; ++b) {
                next += period;
                std::this_thread::sleep_until(next);
                // Only the write itself is timed, not the sleep.
                const auto before = std::chrono::steady_clock::now();
                stream->write(input.channels, paceBlockSize);
                writes.record(static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before)
                        .count()));
            }
        }
        setWaitCounters(state, "reader_wait_ns", readers.stop());
        setWaitCounters(state, "write_ns", writes);
        state.counters["blocks"] = static_cast<double>(writes.count());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

void registerStreamWriteBenchmarks() {
    for (const int frames : writeBlockSizes)
        for (const int readers : readerCounts)
            benchmark::RegisterBenchmark(writeName(frames, readers).c_str(), streamWrite, frames, readers);
    // With one iteration the state loop runs once, so each case writes blocks for paceSeconds
    // exactly once.
    for (const int readers : paceReaderCounts)
        benchmark::RegisterBenchmark(paceName(readers).c_str(), streamAtPace, readers)
            ->Iterations(1)
            ->Repetitions(1) // six seconds each, and the percentiles already hold every block
            ->Unit(benchmark::kMillisecond);
}

void printStreamWriteTable(const Results& results, std::ostream& out) {
    // Nothing is printed when no stream case ran, as when a filter left them out.
    if (!anyResult(results, "stream/"))
        return;
    char line[200];
    out << "\nStream::write alone, ns per block (readers poll back to back in processes of their own)\n";
    std::snprintf(line, sizeof line, "%7s %10s %10s %10s\n", "frames", "0 readers", "1 reader", "4 readers");
    out << line;
    for (const int frames : writeBlockSizes) {
        std::string row;
        std::snprintf(line, sizeof line, "%7d", frames);
        row = line;
        for (const int readers : readerCounts) {
            const Result* r = find(results, writeName(frames, readers));
            // "-" marks a case that never ran, "failed" one that stopped with an error.
            if (!r || r->failed)
                std::snprintf(line, sizeof line, " %10s", r ? "failed" : "-");
            else
                std::snprintf(line, sizeof line, " %10.0f", r->realNs);
            row += line;
        }
        out << row << "\n";
    }

    if (!anyResult(results, "stream/pace/"))
        return;
    out << "\nAt real-time pace: " << paceBlockSize << " frames every " << paceBlockSize / sampleRate * 1e3
        << " ms for " << paceSeconds << " s; waits in ns (p50 / p99 / p99.9 / max)\n";
    std::snprintf(line, sizeof line, "%7s  %-32s  %-32s\n", "readers", "reader's lock_shared wait",
                  "writer's whole write");
    out << line;
    for (const int readers : paceReaderCounts) {
        const Result* r = find(results, paceName(readers));
        // A pace case that never ran is left out of its table, unlike the dashes of the write
        // table.
        if (!r)
            continue;
        if (r->failed) {
            std::snprintf(line, sizeof line, "%7d  failed\n", readers);
            out << line;
            continue;
        }
        // A counter missing from a result prints as -1.
        auto c = [&](const char* key) {
            const auto found = r->counters.find(key);
            return found == r->counters.end() ? -1.0 : found->second;
        };
        char reader[64], writer[64];
        // With no readers the group recorded no waits, so the column shows a dash rather than
        // zeros.
        if (readers == 0)
            std::snprintf(reader, sizeof reader, "-");
        else
            std::snprintf(reader, sizeof reader, "%.0f / %.0f / %.0f / %.0f", c("reader_wait_ns_p50"),
                          c("reader_wait_ns_p99"), c("reader_wait_ns_p999"), c("reader_wait_ns_max"));
        std::snprintf(writer, sizeof writer, "%.0f / %.0f / %.0f / %.0f", c("write_ns_p50"), c("write_ns_p99"),
                      c("write_ns_p999"), c("write_ns_max"));
        std::snprintf(line, sizeof line, "%7d  %-32s  %-32s\n", readers, reader, writer);
        out << line;
    }
}

} // namespace ostrellbench
