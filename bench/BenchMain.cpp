// The benchmark program: Google Benchmark's runs, then the summary tables.
//
//   ostrell_bench [--table-only] [Google Benchmark flags, e.g. --benchmark_filter=audio]
//
// The session segment is named "ostrell-test-<pid>-<n>", as the stream
// segments that the run names itself are, so a run never touches a real
// session. Stream names that a sender would make are random ones (the
// plug-ins', the gone senders'), which no other session holds.

#include <cstring>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "bench/AudioPathBench.h"
#include "bench/ConnectBench.h"
#include "bench/ReaderProcess.h"
#include "bench/StreamWriteBench.h"
#include "bench/SummaryReporter.h"
#include "processing/interprocess/OstrellManager.h"

#ifndef OSTRELL_BUILD_TYPE
#define OSTRELL_BUILD_TYPE "unknown"
#endif

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--reader")
        return ostrellbench::readerMain(argc, argv);

    bool tableOnly = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table-only") == 0)
            tableOnly = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    qdr::processing::interprocess::OstrellManager::setInstanceSegmentName(ostrellbench::uniqueSegmentName());
    // A failure the plug-in reports in a box is counted here, without a window.
    tovrin::com::MessageBoxCapture boxes;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ostrellbench::registerAudioPathBenchmarks();
    ostrellbench::registerStreamWriteBenchmarks();
    ostrellbench::registerConnectBenchmarks();

    ostrellbench::SummaryReporter reporter(!tableOnly);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::ostream& out = std::cout;
    out << "\nOstrell benchmarks (" << OSTRELL_BUILD_TYPE << "), " << reporter.machine() << "\n";
    const ostrellbench::Results& results = reporter.results();
    ostrellbench::printAudioPathTable(results, out);
    ostrellbench::printStreamWriteTable(results, out);
    ostrellbench::printConnectTable(results, out);
    for (const auto& box : boxes.requests())
        out << "box shown: " << box.caption << ": " << box.text << "\n";
    return 0;
}
