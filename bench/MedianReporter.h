#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

/** Prints Google Benchmark's usual table, and keeps the median CPU time per
    iteration of each benchmark, in nanoseconds, for the figures.
*/
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter();

    void ReportRuns (const std::vector<Run>& reports) override;

    /** The median in nanoseconds, or NaN when the benchmark did not run. */
    double medianNs (const std::string& functionName) const;

private:
    std::map<std::string, double> medians;
};
