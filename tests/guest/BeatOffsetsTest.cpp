#include "BeatOffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
using BeatOffsets::Sample;

/** Clocks at a steady tempo from 0 ms. */
std::vector<double> steadyClocks (double bpm, int count)
{
    std::vector<double> clocks;

    for (int i = 0; i < count; ++i)
        clocks.push_back (i * 60000.0 / bpm / 24.0);

    return clocks;
}

/** A saw sent as the generator sends it in the guest: a message every 10 ms
    plus up to maxLateMs more, the first at firstMs, each with the value of
    the cycles that cyclesAt gives for the moment it was read (readAt).
*/
struct Sender
{
    std::function<double (double)> cyclesAt;
    double firstMs = 0.0;
    double maxLateMs = 3.0;
    unsigned seed = 1;
    std::function<double (double now, double previous)> readAt = [] (double now, double) { return now; };

    std::vector<Sample> send (double lastMs, int centre = 64) const
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> lateness (0.0, maxLateMs);
        std::vector<Sample> saw;
        double previous = firstMs;

        for (double now = firstMs; now < lastMs; now += 10.0 + lateness (random))
        {
            const double cycles = cyclesAt (readAt (now, previous));
            saw.push_back ({ now, BeatOffsets::sawValue (cycles - std::floor (cycles), centre) });
            previous = now;
        }

        return saw;
    }
};

/** A saw that keeps to these clocks but for lateMs. */
Sender keepingTo (const std::vector<double>& clocks, int divider, double lateMs)
{
    Sender s;
    s.cyclesAt = [&clocks, divider, lateMs] (double ms) { return BeatOffsets::countedBeats (clocks, ms - lateMs) / divider; };
    return s;
}
} // namespace

TEST (BeatOffsetsSawValue, IsTheGeneratorsValueForThePhase)
{
    EXPECT_EQ (BeatOffsets::sawValue (0.0, 63), 0);
    EXPECT_EQ (BeatOffsets::sawValue (0.5, 63), 64);
    EXPECT_EQ (BeatOffsets::sawValue (0.9999, 63), 127);
    EXPECT_EQ (BeatOffsets::sawValue (0.0, 64), 1);
    EXPECT_EQ (BeatOffsets::sawValue (126.5 / 128.0, 64), 127); // clamped from here on
    EXPECT_EQ (BeatOffsets::sawValue (0.0, 0), 0);
}

TEST (BeatOffsetsCountedBeats, CountsTheClocksAndThePartOfTheCurrentInterval)
{
    const std::vector<double> clocks { 100.0, 120.0, 140.0, 200.0 };

    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 50.0), 0.0);
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 110.0), 0.0); // no interval known yet
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 120.0), 1.0 / 24.0);
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 130.0), 1.5 / 24.0);
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 180.0), 3.0 / 24.0); // held at the next clock while it is late
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 200.0), 3.0 / 24.0);
    EXPECT_EQ (BeatOffsets::countedBeats (clocks, 230.0), 3.5 / 24.0); // at the last interval's 60 ms
}

TEST (BeatOffsetsCycles, TellHowLateTheSawIsWhereverItsMessagesFall)
{
    // However the steps of 10 ms and more fall against the cycle's end (the
    // seeds and starts move them), the lateness is the saw's, within half a
    // millisecond: the steps do not count.
    struct Case
    {
        double bpm;
        int divider;
        double lateMs;
    };

    const Case cases[] = {
        { 120.0, 1, 0.0 },
        { 120.0, 1, 2.0 },
        { 120.0, 2, 3.5 },
        { 140.0, 1, -2.0 },
        { 90.0, 2, 1.0 },
        { 90.0, 4, 0.5 },
        { 120.0, 1, 500.0 / 3.0 }, // a third of a beat, as the old rule left it after a tempo step
        { 120.0, 1, -500.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        const auto clocks = steadyClocks (c.bpm, 24 * 4 * 6 + 25);

        for (unsigned seed = 1; seed <= 5; ++seed)
        {
            SCOPED_TRACE (testing::Message() << c.bpm << " BPM, divider " << c.divider << ", " << c.lateMs << " ms late, seed " << seed);
            auto sender = keepingTo (clocks, c.divider, c.lateMs);
            sender.seed = seed;
            sender.firstMs = 1.3 * seed;
            const auto cycles = BeatOffsets::cyclesOf (sender.send (clocks.back()), clocks, clocks, c.divider, 64);

            ASSERT_EQ (cycles.size(), (size_t) (24 / c.divider));

            for (const auto& cycle : cycles)
            {
                EXPECT_NEAR (cycle.gridMs, clocks[24 * (size_t) c.divider * (size_t) cycle.number], 1e-9);
                EXPECT_EQ (cycle.idealOffsetMs, 0.0);
                EXPECT_NEAR (cycle.latenessMs, c.lateMs, 0.5) << "cycle " << cycle.number;
            }
        }
    }
}

TEST (BeatOffsetsCycles, AroundAnyCentre)
{
    const auto clocks = steadyClocks (120.0, 24 * 8 + 25);

    for (const int centre : { 40, 63, 64, 90 })
    {
        SCOPED_TRACE (centre);
        const auto cycles = BeatOffsets::cyclesOf (keepingTo (clocks, 1, 1.5).send (clocks.back(), centre), clocks, clocks, 1, centre);

        ASSERT_EQ (cycles.size(), 8u);

        for (const auto& cycle : cycles)
            EXPECT_NEAR (cycle.latenessMs, 1.5, 0.5) << "cycle " << cycle.number;
    }
}

TEST (BeatOffsetsCycles, TheReferenceWrapsAtTheArrivalOfEachCyclesLastClock)
{
    const auto due = steadyClocks (120.0, 24 * 8 + 25);
    auto arrivals = due;

    for (auto& a : arrivals)
        a += 0.8;

    // A saw on the due grid is early against the clocks as they arrived.
    const auto cycles = BeatOffsets::cyclesOf (keepingTo (due, 1, 0.0).send (due.back()), due, arrivals, 1, 64);

    ASSERT_EQ (cycles.size(), 8u);

    for (const auto& cycle : cycles)
    {
        EXPECT_NEAR (cycle.idealOffsetMs, arrivals[24 * (size_t) cycle.number] - due[24 * (size_t) cycle.number], 1e-9);
        EXPECT_NEAR (cycle.latenessMs, -0.8, 0.5) << "cycle " << cycle.number;
        EXPECT_NEAR (cycle.offsetMs(), 0.0, 0.5) << "cycle " << cycle.number;
    }
}

TEST (BeatOffsetsCycles, CountWhatTheMessagesCarriedForTheMomentTheyWereSent)
{
    struct Case
    {
        const char* what;
        std::function<double (double now, double previous)> readAt;
        double lateMs, expectedMs, toleranceMs;
    };

    // A message read 30 ms before it was sent (a stall between the reading
    // of the clock and the send) counts for nothing; one that carries the
    // phase of the step before, as each did before the wave was read at the
    // moment of sending, is a step late: about 11.5 ms here.
    int count = 0;
    const Case cases[] = {
        { "read as sent", [] (double now, double) { return now; }, 2.0, 2.0, 0.5 },
        { "every seventh read 30 ms early", [&count] (double now, double) { return ++count % 7 == 0 ? now - 30.0 : now; }, 2.0, 2.0, 0.5 },
        { "read at the step before", [] (double, double previous) { return previous; }, 0.0, 11.5, 1.5 },
    };

    const auto clocks = steadyClocks (120.0, 24 * 8 + 25);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sender = keepingTo (clocks, 1, c.lateMs);
        sender.readAt = c.readAt;
        const auto cycles = BeatOffsets::cyclesOf (sender.send (clocks.back()), clocks, clocks, 1, 64);

        ASSERT_EQ (cycles.size(), 8u);

        for (const auto& cycle : cycles)
            EXPECT_NEAR (cycle.latenessMs, c.expectedMs, c.toleranceMs) << "cycle " << cycle.number;
    }
}

TEST (BeatOffsetsCycles, ACycleAroundWhoseEndTooFewMessagesWereSentIsNotTold)
{
    const auto clocks = steadyClocks (120.0, 24 * 4 + 25);
    auto saw = keepingTo (clocks, 1, 0.0).send (clocks.back());

    // A stalled sender: seven messages within 250 ms of the second cycle's end.
    saw.erase (std::remove_if (saw.begin(), saw.end(), [] (const Sample& s) { return s.ms > 760.0 && s.ms < 1180.0; }), saw.end());
    const auto cycles = BeatOffsets::cyclesOf (saw, clocks, clocks, 1, 64);

    ASSERT_EQ (cycles.size(), 4u);
    EXPECT_TRUE (std::isfinite (cycles[0].latenessMs));
    EXPECT_TRUE (std::isnan (cycles[1].latenessMs));
    EXPECT_TRUE (std::isfinite (cycles[2].latenessMs));
}

TEST (BeatOffsetsCycles, FollowAChangeOfTempo)
{
    // 4 beats at 120 BPM, then 90.
    auto clocks = steadyClocks (120.0, 24 * 4 + 1);

    for (int i = 1; i <= 24 * 8; ++i)
        clocks.push_back (2000.0 + i * 60000.0 / 90.0 / 24.0);

    const auto cycles = BeatOffsets::cyclesOf (keepingTo (clocks, 1, 1.0).send (clocks.back()), clocks, clocks, 1, 64);

    ASSERT_EQ (cycles.size(), 11u);
    EXPECT_NEAR (cycles[4].gridMs - cycles[3].gridMs, 60000.0 / 90.0, 1e-9);

    for (const auto& cycle : cycles)
        EXPECT_NEAR (cycle.latenessMs, 1.0, 0.5) << "cycle " << cycle.number;
}

TEST (BeatOffsetsFigures, SumUpTheCheckedCyclesAndLeaveTheSettlingOut)
{
    // Late by 1 ms a minute from the start, by 40 ms more within two
    // seconds of the change at 30 s, and none after them.
    std::vector<BeatOffsets::Cycle> cycles;

    for (int k = 1; k <= 120; ++k)
    {
        const double grid = k * 500.0;
        double late = grid / 60000.0;

        if (grid >= 30000.0 && grid < 32000.0)
            late += 40.0;

        cycles.push_back ({ k, grid, 0.5, late });
    }

    cycles[100].latenessMs = NAN; // at 50.5 s

    const auto f = BeatOffsets::figuresOf (cycles, 1000.0, { 30000.0 }, 2000.0);

    EXPECT_EQ (f.checked, 120 - 1 - 4);
    EXPECT_EQ (f.missing, 1);
    EXPECT_NEAR (f.driftMsPerMinute, 1.0, 1e-9);
    EXPECT_NEAR (f.worstMs, 60000.0 / 60000.0, 1e-9);
    // Of the 114 known, by nearest rank the 57th: the cycle at 29 s.
    EXPECT_NEAR (f.medianMs, 29000.0 / 60000.0, 1e-9);
    EXPECT_NEAR (f.offsetMedianMs, f.medianMs + 0.5, 1e-9);
    EXPECT_NEAR (f.idealOffsetMedianMs, 0.5, 1e-9);
    ASSERT_EQ (f.afterChangeMs.size(), 1u);
    EXPECT_NEAR (f.afterChangeMs[0], 32000.0 / 60000.0, 1e-9);
    EXPECT_NEAR (f.worstSettlingMs, 40.0 + 31500.0 / 60000.0, 1e-9);
}

TEST (BeatOffsetsFigures, ACycleThatNoMessagesToldFailsTheSettlingToo)
{
    const std::vector<BeatOffsets::Cycle> cycles { { 1, 500.0, 0.0, 1.0 }, { 2, 1000.0, 0.0, NAN } };
    const auto f = BeatOffsets::figuresOf (cycles, 0.0, { 900.0 }, 2000.0);

    EXPECT_EQ (f.checked, 1);
    EXPECT_EQ (f.worstSettlingMs, INFINITY);
}
