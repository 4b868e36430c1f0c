#pragma once

#include <cstddef>
#include <vector>

/** The figures that the benchmarks draw from a recorded stream of messages:
    the stamps of the sends, in milliseconds of a monotonic clock, and the
    controller values that they carried.
*/
namespace StreamAnalysis
{
/** The median, the 99th percentile and the largest of a set of values. */
struct Spread
{
    double p50 = 0.0;
    double p99 = 0.0;
    double max = 0.0;
};

/** Nearest-rank percentiles; all zero for an empty set. */
Spread spreadOf (std::vector<double> values);

/** The value at this fraction (0..1) of the sorted values, by nearest rank. */
double percentileOf (std::vector<double> values, double fraction);

/** The time from each stamp to the next. */
std::vector<double> intervalsOf (const std::vector<double>& stampsMs);

/** Messages per second from the first stamp to the last. */
double ratePerSecond (const std::vector<double>& stampsMs);

/** The moments at which a saw at depth 1 and centre 63 wrapped from its top
    to its bottom. Its controller value is then floor(128 x phase), so each
    value places the phase within 1/128 of a cycle.

    The generator sends first and moves afterwards, so the value sent at a
    step holds the phase measured at the step before it: each value is placed
    at the previous message's stamp. A wrap lies between two such places; it
    is interpolated by the phases that the two values give, which at low
    rates (many steps per value) comes down to the middle of the step.
*/
std::vector<double> sawWrapTimes (const std::vector<double>& stampsMs, const std::vector<int>& values);

/** The saw's frequency in cycles per second, from the messages placed at or
    after fromMs: the slope of the straight line that best fits (least
    squares) its phase over time. A message's phase is the number of wraps
    before it plus the place of its value within the cycle, placed in time as
    for sawWrapTimes; so every step of the value between two wraps pins the
    line down as well as the wraps do, which at low rates is far more
    precise than the wraps alone. 0 with fewer than two messages.
*/
double sawFrequencyHz (const std::vector<double>& stampsMs, const std::vector<int>& values, double fromMs = 0.0);

/** The mean time from one wrap to the next, from the first wrap to the last;
    0 with fewer than two wraps.
*/
double meanPeriodMs (const std::vector<double>& wrapTimesMs);

/** Counts of values in bins of this width from lowest; values beyond the
    last bin count in it, values below lowest in the first.
*/
std::vector<int> histogramOf (const std::vector<double>& values, double lowest, double binWidth, size_t bins);
} // namespace StreamAnalysis
