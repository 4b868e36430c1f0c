/*
 * Tests RackCounters. bucketOf places a lateness in milliseconds into a histogram bucket, and
 * bucketTopMs gives each bucket's upper edge. A RackCounters object gathers steps, message counts
 * per LFO, external-sync state and tempo, and read() returns them together as one snapshot.
 */
#include "headless/RackCounters.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (RackCounters, EachLatenessFallsBelowTheTopOfItsBucketAndAboveTheOneBefore)
{
    for (const double ms : { 0.01, 0.0105, 0.02, 0.1, 0.5, 1.0, 3.3, 10.0, 77.0, 1000.0, 9999.0 })
    {
        const int b = RackCounters::bucketOf (ms);
        ASSERT_GT (b, 0) << ms;
        ASSERT_LT (b, RackCounters::latenessBuckets - 1) << ms;
        // The relative slack of 1e-12 keeps rounding in bucketTopMs from failing a value that lies
        // on an edge.
        EXPECT_LT (ms, RackCounters::bucketTopMs (b) * (1.0 + 1.0e-12)) << ms;
        EXPECT_GE (ms, RackCounters::bucketTopMs (b - 1) * (1.0 - 1.0e-12)) << ms;

        // Within a tenth.
        EXPECT_LE (RackCounters::bucketTopMs (b), ms * 1.1 * (1.0 + 1.0e-12)) << ms;
    }
}

TEST (RackCounters, TheEdgesOfTheHistogram)
{
    struct Case
    {
        double ms;
        int bucket;
    };

    // Zero, negative and very small lateness go into the first bucket; huge, infinite and NaN
    // values go into the last.
    for (const auto& c : { Case { 0.0, 0 },
                           Case { -5.0, 0 }, // early counts as on time
                           Case { 0.009, 0 },
                           Case { 1.0e9, RackCounters::latenessBuckets - 1 },
                           Case { std::numeric_limits<double>::infinity(), RackCounters::latenessBuckets - 1 },
                           Case { std::numeric_limits<double>::quiet_NaN(), RackCounters::latenessBuckets - 1 } })
        EXPECT_EQ (RackCounters::bucketOf (c.ms), c.bucket) << c.ms;

    // The bucket before the last tops out above ten seconds, so only lateness beyond that is
    // lumped into the last one.
    EXPECT_GT (RackCounters::bucketTopMs (RackCounters::latenessBuckets - 2), 10000.0);
}

TEST (RackCounters, CountsWhatTheGeneratorTellsIt)
{
    RackCounters counters;
    counters.countStep (0.0);
    counters.countStep (2.0);
    counters.countMessages (3, 2);
    counters.countMessages (3, 1);
    counters.countMessages (RackCounters::maxLfos, 1); // no such LFO: ignored
    // A negative index is ignored too, so LFO 3 keeps a count of 2 + 1 = 3.
    counters.countMessages (-1, 1);
    counters.setExternal (5, true, 1.25);
    counters.setTempo (96.0);

    const auto s = counters.read();
    EXPECT_EQ (s.steps, 2u);
    EXPECT_EQ (s.messages[3], 3u);
    // The step counted with 0.0 falls into bucket 0, and the one with 2.0 into its own bucket.
    EXPECT_EQ (s.lateness[0], 1u);
    EXPECT_EQ (s.lateness[(size_t) RackCounters::bucketOf (2.0)], 1u);
    EXPECT_TRUE (s.external[5]);
    EXPECT_FALSE (s.external[4]);
    EXPECT_DOUBLE_EQ (s.offsetMs[5], 1.25);
    EXPECT_DOUBLE_EQ (s.tempoBpm, 96.0);
}
} // namespace
