#include "StreamAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
struct Stream
{
    std::vector<double> stamps;
    std::vector<int> values;
};

/** A saw sent the way the generator sends it: steps of 10 ms plus a random
    lateness, each message carrying the phase measured at the step before.
    The phase, in cycles, is a function of the time since the start.
*/
template <typename Phase>
Stream sawAsTheGeneratorSendsIt (Phase&& cyclesAt, double seconds, double maxLatenessMs)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> lateness (0.0, maxLatenessMs);

    Stream stream;
    const double start = 5000.0;
    double measuredAt = start;

    for (double now = start; now < start + seconds * 1000.0; now += 10.0 + lateness (random))
    {
        const double cycles = cyclesAt (measuredAt - start);
        stream.stamps.push_back (now);
        stream.values.push_back ((int) std::floor (128.0 * (cycles - std::floor (cycles))));
        measuredAt = now;
    }

    return stream;
}

Stream sawAsTheGeneratorSendsIt (double rateHz, double seconds, double maxLatenessMs)
{
    return sawAsTheGeneratorSendsIt ([rateHz] (double ms) { return rateHz * ms / 1000.0; },
                                     seconds,
                                     maxLatenessMs);
}

struct SawCase
{
    double rateHz, seconds, periodTolerancePercent, firstWrapToleranceMs, fitTolerancePercent;
};

TEST (SawWraps, GiveTheSawsPeriodAndWhenItWrapped)
{
    // The tolerances are what the method can resolve: the middle of a step
    // at low rates, the 1/128 of a cycle of one value at high ones.
    const SawCase cases[] = {
        { 0.1, 60.0, 0.025, 6.0, 0.004 },
        { 0.1, 25.0, 0.11, 6.0, 0.01 }, // one period between two wraps
        { 1.0, 30.0, 0.04, 6.0, 0.002 },
        { 12.0, 30.0, 0.003, 0.8, 0.001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rateHz);
        const auto stream = sawAsTheGeneratorSendsIt (c.rateHz, c.seconds, 0.3);
        const auto wraps = StreamAnalysis::sawWrapTimes (stream.stamps, stream.values);

        ASSERT_EQ (wraps.size(), (size_t) std::floor (c.rateHz * c.seconds - 0.01));
        EXPECT_NEAR (wraps.front(), stream.stamps.front() + 1000.0 / c.rateHz, c.firstWrapToleranceMs);

        const double truePeriod = 1000.0 / c.rateHz;
        EXPECT_NEAR (StreamAnalysis::meanPeriodMs (wraps), truePeriod, truePeriod * c.periodTolerancePercent / 100.0);
        EXPECT_NEAR (StreamAnalysis::sawFrequencyHz (stream.stamps, stream.values), c.rateHz, c.rateHz * c.fitTolerancePercent / 100.0);
    }
}

TEST (SawFrequency, FollowsOnlyTheMessagesFromTheGivenMoment)
{
    // As in external sync: slow until the first tempo report, then the tempo's speed.
    const auto stream = sawAsTheGeneratorSendsIt ([] (double ms) { return ms < 1000.0 ? 0.1 * ms / 1000.0 : 0.1 + 2.0 * (ms - 1000.0) / 1000.0; },
                                                  20.0,
                                                  0.3);

    EXPECT_NEAR (StreamAnalysis::sawFrequencyHz (stream.stamps, stream.values, stream.stamps.front() + 1020.0), 2.0, 2.0e-5);
    EXPECT_LT (StreamAnalysis::sawFrequencyHz (stream.stamps, stream.values), 1.99);
}

TEST (SawWraps, NeedTwoToMakeAPeriod)
{
    EXPECT_EQ (StreamAnalysis::meanPeriodMs ({}), 0.0);
    EXPECT_EQ (StreamAnalysis::meanPeriodMs ({ 120.0 }), 0.0);
    EXPECT_TRUE (StreamAnalysis::sawWrapTimes ({ 0.0, 10.0, 20.0 }, { 3, 3, 4 }).empty());
}

struct SpreadCase
{
    std::vector<double> values;
    double p50, p99, max;
};

TEST (Spread, IsByNearestRank)
{
    std::vector<double> hundred;

    for (int i = 100; i >= 1; --i)
        hundred.push_back (i);

    const SpreadCase cases[] = {
        { {}, 0.0, 0.0, 0.0 },
        { { 4.0 }, 4.0, 4.0, 4.0 },
        { { 3.0, 1.0, 2.0 }, 2.0, 3.0, 3.0 },
        { hundred, 50.0, 99.0, 100.0 },
    };

    for (const auto& c : cases)
    {
        const auto spread = StreamAnalysis::spreadOf (c.values);
        EXPECT_EQ (spread.p50, c.p50);
        EXPECT_EQ (spread.p99, c.p99);
        EXPECT_EQ (spread.max, c.max);
    }
}

TEST (Intervals, GiveTheRateFromFirstToLastStamp)
{
    const std::vector<double> stamps { 100.0, 110.0, 121.0, 130.0 };
    EXPECT_EQ (StreamAnalysis::intervalsOf (stamps), (std::vector<double> { 10.0, 11.0, 9.0 }));
    EXPECT_DOUBLE_EQ (StreamAnalysis::ratePerSecond (stamps), 100.0);
    EXPECT_EQ (StreamAnalysis::ratePerSecond ({ 100.0 }), 0.0);
}

TEST (Histogram, CountsOutliersInItsEdgeBins)
{
    const auto counts = StreamAnalysis::histogramOf ({ 9.0, 10.0, 10.15, 10.29, 55.0 }, 10.0, 0.1, 3);
    EXPECT_EQ (counts, (std::vector<int> { 2, 1, 2 }));
}
} // namespace
