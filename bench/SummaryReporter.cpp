/*
 * Wraps Google Benchmark's tabular console reporter: each call is passed on to it when console is
 * set, while ReportContext keeps a one-line machine description and ReportRuns keeps one Result
 * per function name for the tables.
 */
#include "bench/SummaryReporter.h"

#include <cstdio>

namespace ostrellbench {

SummaryReporter::SummaryReporter(bool console)
    : console(console), consoleReporter(benchmark::ConsoleReporter::OO_Tabular) {}

bool SummaryReporter::ReportContext(const Context& context) {
    char line[160];
    const auto& load = context.cpu_info.load_avg;
    // A load average missing from the context prints as 0.
    std::snprintf(line, sizeof line, "%d CPUs at %.0f MHz, load average %.2f %.2f %.2f at the start",
                  context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6, load.size() > 0 ? load[0] : 0.0,
                  load.size() > 1 ? load[1] : 0.0, load.size() > 2 ? load[2] : 0.0);
    machineLine = line;
    // Without the console, returning true lets the run go on.
    return console ? consoleReporter.ReportContext(context) : true;
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Only single runs and the median aggregate are kept; the mean, the standard deviation and
        // other aggregates are dropped.
        if (run.run_type != Run::RT_Iteration && !median)
            continue;
        const std::string& name = run.run_name.function_name;
        if (!median && run.repetitions > 1 && collected.count(name))
            continue; // the first repetition stands until the median comes
        Result result;
        result.failed = run.error_occurred;
        if (!result.failed) {
            // The adjusted time is in the run's unit; dividing by the unit's multiplier gives
            // seconds and 1e9 turns them into ns, so a case reported in milliseconds still lands
            // in ns.
            result.realNs = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            for (const auto& counter : run.counters)
                result.counters[counter.first] = counter.second.value;
        }
        // A later entry under the same name overwrites the earlier one, which is how the median
        // replaces the first repetition.
        collected[name] = result;
    }
    if (console)
        consoleReporter.ReportRuns(runs);
}

void SummaryReporter::Finalize() {
    if (console)
        consoleReporter.Finalize();
}

} // namespace ostrellbench
