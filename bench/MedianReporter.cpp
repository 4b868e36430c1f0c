/*
 * Keeps, from each batch of runs, only the median aggregate's CPU time per iteration, converted to
 * nanoseconds and keyed by function name, then passes the whole batch on for the console table.
 * medianNs reads these back, so it is only useful after the runs have been reported.
 */
#include "MedianReporter.h"

#include <cmath>

MedianReporter::MedianReporter()
    : benchmark::ConsoleReporter (OO_Tabular)
{
}

void MedianReporter::ReportRuns (const std::vector<Run>& reports)
{
    for (const auto& run : reports)
    {
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
            continue;

        // Any unit other than ms, us or s is taken as nanoseconds already; for example, 2.5 in
        // milliseconds is stored as 2.5e6.
        const double toNs = run.time_unit == benchmark::kMillisecond   ? 1.0e6
                            : run.time_unit == benchmark::kMicrosecond ? 1.0e3
                            : run.time_unit == benchmark::kSecond      ? 1.0e9
                                                                       : 1.0;
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime() * toNs;
    }

    benchmark::ConsoleReporter::ReportRuns (reports);
}

double MedianReporter::medianNs (const std::string& functionName) const
{
    const auto found = medians.find (functionName);
    return found == medians.end() ? NAN : found->second;
}
