/*
 * Derives timing figures from recorded send stamps and controller values. From the stamps alone it
 * gives percentiles, intervals and the message rate; from a rising saw's values it gives the saw's
 * wrap moments and its least-squares frequency. The saw functions share placeOf and phaseOf:
 * placeOf puts each value at the previous stamp, and phaseOf puts it at the middle of its 1/128
 * slice of the cycle. Values are paired with stamps by index, up to the shorter of the two
 * vectors.
 */
#include "StreamAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace StreamAnalysis
{
double percentileOf (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    // With 5 values and fraction 0.5, the rank is ceil(2.5) = 3, the third smallest. Fraction 0
    // gives rank 0, which is clamped to 1, the smallest.
    const auto rank = (size_t) std::ceil (fraction * (double) values.size());
    return values[std::clamp<size_t> (rank, 1, values.size()) - 1];
}

Spread spreadOf (std::vector<double> values)
{
    if (values.empty())
        return {};

    const auto max = *std::max_element (values.begin(), values.end());
    return { percentileOf (values, 0.5), percentileOf (values, 0.99), max };
}

std::vector<double> intervalsOf (const std::vector<double>& stampsMs)
{
    std::vector<double> intervals;

    for (size_t i = 1; i < stampsMs.size(); ++i)
        intervals.push_back (stampsMs[i] - stampsMs[i - 1]);

    return intervals;
}

double ratePerSecond (const std::vector<double>& stampsMs)
{
    // Fewer than two stamps, or a last stamp no later than the first, give 0 instead of dividing
    // by zero or giving a negative rate. For example, 11 stamps over 100 ms give 10 x 1000 / 100 =
    // 100 per second.
    if (stampsMs.size() < 2 || stampsMs.back() <= stampsMs.front())
        return 0.0;

    return (double) (stampsMs.size() - 1) * 1000.0 / (stampsMs.back() - stampsMs.front());
}

namespace
{
    double placeOf (const std::vector<double>& stampsMs, size_t i)
    {
        // The first message carries the phase at the start of the run, which is
        // its own stamp; every later one carries the phase at the stamp before it.
        return stampsMs[i == 0 ? 0 : i - 1];
    }

    double phaseOf (int value)
    {
        // Value 0 sits at phase 0.5/128, the middle of its slice, and value 127 sits at 127.5/128.
        return ((double) value + 0.5) / 128.0;
    }
} // namespace

std::vector<double> sawWrapTimes (const std::vector<double>& stampsMs, const std::vector<int>& values)
{
    std::vector<double> wraps;
    const auto count = std::min (stampsMs.size(), values.size());

    for (size_t i = 1; i < count; ++i)
    {
        // Only a fall in value marks a wrap; a rise or a repeat is the saw moving on or holding.
        if (values[i] >= values[i - 1])
            continue;

        const double before = placeOf (stampsMs, i - 1);
        const double after = placeOf (stampsMs, i);
        const double phaseBefore = phaseOf (values[i - 1]);
        const double phaseAfter = 1.0 + phaseOf (values[i]);
        // Example: values 126 then 1, placed at 0 and 10 ms, give phases 126.5/128 and 1 +
        // 1.5/128. The gap is 3/128, and the top is 1.5/128 away from the first phase, so the wrap
        // lands halfway, at 5 ms.
        wraps.push_back (before + (after - before) * (1.0 - phaseBefore) / (phaseAfter - phaseBefore));
    }

    return wraps;
}

double sawFrequencyHz (const std::vector<double>& stampsMs, const std::vector<int>& values, double fromMs)
{
    std::vector<double> times, phases;
    const auto count = std::min (stampsMs.size(), values.size());
    int wraps = 0;

    for (size_t i = 0; i < count; ++i)
    {
        // Wraps are counted across every message, including those placed before fromMs, so each
        // phase that is kept carries the full cycle count.
        if (i > 0 && values[i] < values[i - 1])
            ++wraps;

        if (placeOf (stampsMs, i) >= fromMs)
        {
            times.push_back (placeOf (stampsMs, i));
            phases.push_back (wraps + phaseOf (values[i]));
        }
    }

    if (times.size() < 2)
        return 0.0;

    // Centred on the means, so that large stamps lose no precision.
    const auto mean = [] (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
    const double meanTime = mean (times), meanPhase = mean (phases);
    double covariance = 0.0, variance = 0.0;

    for (size_t i = 0; i < times.size(); ++i)
    {
        covariance += (times[i] - meanTime) * (phases[i] - meanPhase);
        variance += (times[i] - meanTime) * (times[i] - meanTime);
    }

    // The slope is in cycles per millisecond, so multiplying by 1000 gives hertz. If all the kept
    // times are equal, the variance is zero and the result is 0.
    return variance > 0.0 ? covariance / variance * 1000.0 : 0.0;
}

double meanPeriodMs (const std::vector<double>& wrapTimesMs)
{
    if (wrapTimesMs.size() < 2)
        return 0.0;

    // For example, wraps at 0, 250 and 500 ms give 500 / 2 = 250 ms.
    return (wrapTimesMs.back() - wrapTimesMs.front()) / (double) (wrapTimesMs.size() - 1);
}

std::vector<int> histogramOf (const std::vector<double>& values, double lowest, double binWidth, size_t bins)
{
    std::vector<int> counts (bins, 0);

    // With no bins there is nothing to clamp into, so the empty counts return before the loop.
    if (bins == 0)
        return counts;

    for (const auto value : values)
    {
        // With lowest 0, width 1 and 10 bins, 3.7 falls in bin 3, -2 is clamped to bin 0 and 42 is
        // clamped to bin 9.
        const auto bin = std::floor ((value - lowest) / binWidth);
        ++counts[(size_t) std::clamp (bin, 0.0, (double) (bins - 1))];
    }

    return counts;
}
} // namespace StreamAnalysis
