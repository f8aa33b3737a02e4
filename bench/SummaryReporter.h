#pragma once
// Keeps every benchmark's result for the summary tables, and passes the runs
// on to Google Benchmark's console output unless only the tables are wanted.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

namespace ostrellbench {

class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    explicit SummaryReporter(bool console);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // By registered name; a median over repetitions replaces the single runs.
    const Results& results() const { return collected; }
    // The CPU count and load averages that Google Benchmark saw at the start.
    const std::string& machine() const { return machineLine; }

private:
    bool console;
    benchmark::ConsoleReporter consoleReporter;
    Results collected;
    std::string machineLine;
};

} // namespace ostrellbench
