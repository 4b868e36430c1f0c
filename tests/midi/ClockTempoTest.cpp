/*
 * Tests ClockTempo, which takes one 32-bit millisecond stamp per MIDI clock. It returns beats per
 * second on the clock after each measured beat of 24 intervals, and an empty optional otherwise.
 * The feed helper turns a tempo and clock numbers into whole-millisecond stamps. The cases cover
 * truncation, the counter's wrap, pauses, zero-length beats, reset and the slowest clock it
 * follows.
 */
#include "midi/ClockTempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Feeds clocks n = first..last at a steady tempo; returns the reports, with the clock number of each. */
struct Report
{
    int clock;
    double beatsPerSecond;
};

std::vector<Report> feed (ClockTempo& tempo, double bpm, int first, int last, double startMs = 1000.0)
{
    // At 120 BPM a beat is 60000 / 120 = 500 ms, and a clock comes every 500 / 24 ≈ 20.833 ms.
    const double clockMs = 60000.0 / bpm / 24.0;
    std::vector<Report> reports;

    for (int n = first; n <= last; ++n)
    {
        // Going through uint64_t makes stamps at or past 2^32 wrap modulo 2^32, rather than
        // converting out of range straight to uint32_t.
        const auto stamp = (std::uint32_t) (std::uint64_t) (startMs + n * clockMs);

        if (const auto r = tempo.clock (stamp))
            reports.push_back ({ n, *r });
    }

    return reports;
}

TEST (ClockTempo, EveryReportCoversOneWholeBeat)
{
    struct Case
    {
        double bpm, startMs;
    };

    // Truncation puts a beat's sum off by under 1 ms. At 240 BPM (250 ms a beat) that is at most
    // 0.4%, inside the 0.5% tolerance.
    for (const auto& c : { Case { 120.0, 1000.0 }, Case { 120.0, 1000.4 }, Case { 60.0, 3.7 }, Case { 240.0, 77.1 } })
    {
        SCOPED_TRACE (c.bpm);
        ClockTempo tempo;
        const auto reports = feed (tempo, c.bpm, 1, 126, c.startMs);

        // The first clock only starts the measurement; clock 26 reports the beat from
        // clock 1 to clock 25, then every 25th clock reports the 24 intervals before it.
        ASSERT_EQ (reports.size(), 5u);

        for (size_t i = 0; i < reports.size(); ++i)
        {
            EXPECT_EQ (reports[i].clock, 26 + 25 * (int) i);
            EXPECT_NEAR (reports[i].beatsPerSecond, c.bpm / 60.0, c.bpm / 60.0 * 0.005);
        }
    }
}

TEST (ClockTempo, ASteadyClockAt120ReportsExactlyTwoFromTheFirstReport)
{
    ClockTempo tempo;

    // Any 24 clocks here span exactly 500 ms, and floor(t + 500) - floor(t) = 500 for every t, so
    // truncation leaves every report at exactly 2.
    for (const auto& r : feed (tempo, 120.0, 1, 200))
        EXPECT_DOUBLE_EQ (r.beatsPerSecond, 2.0) << r.clock;
}

TEST (ClockTempo, CountsAcrossTheWrapOfTheCounter)
{
    ClockTempo tempo;
    // Starting 300 ms below 2^32, the counter wraps near clock 15, inside the first measured beat.
    const auto reports = feed (tempo, 120.0, 1, 60, 4294967296.0 - 300.0);

    ASSERT_EQ (reports.size(), 2u);
    EXPECT_DOUBLE_EQ (reports[0].beatsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ (reports[1].beatsPerSecond, 2.0);
}

TEST (ClockTempo, ABeatWithinOneMillisecondIsDiscarded)
{
    ClockTempo tempo;

    for (int n = 0; n < 25; ++n)
        EXPECT_FALSE (tempo.clock (500).has_value());

    EXPECT_FALSE (tempo.clock (500).has_value()); // would report 1000 / 0
    EXPECT_EQ (tempo.getTickCount(), 0);

    // The next beat measures normally.
    const auto reports = feed (tempo, 120.0, 1, 26, 500.0);
    ASSERT_EQ (reports.size(), 1u);
    // The discarded clock at 500 started the next measurement, so feed's clock 25 reports rather
    // than clock 26.
    EXPECT_EQ (reports[0].clock, 25);
}

TEST (ClockTempo, AResetDropsThePartialMeasurement)
{
    ClockTempo tempo;
    ASSERT_EQ (feed (tempo, 120.0, 1, 40).size(), 1u);

    tempo.reset();
    EXPECT_EQ (tempo.getTickCount(), 0);
    EXPECT_EQ (tempo.getIntervalSumMs(), 0u);

    // After the reset, again the 26th clock reports, and covers one beat.
    const auto reports = feed (tempo, 60.0, 1, 30, 90000.0);
    // The reset made clock 1 a fresh start, so the jump to about 90042 ms is not measured. A 1 ms
    // truncation on a 1000 ms beat stays inside 0.003.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].clock, 26);
    EXPECT_NEAR (reports[0].beatsPerSecond, 1.0, 0.003);
}

TEST (ClockTempo, APauseInTheClockStartsANewMeasurementAtTheClockAfterIt)
{
    // Clocks every 20 ms (125 BPM, a beat of 480 ms) with one longer gap
    // between clock `gapAfter` and the next.
    struct Case
    {
        const char* what;
        int gapAfter;
        std::uint32_t gapMs;
        std::vector<Report> reports; // of clocks 1..80
    };

    const double beat = 1000.0 / 480.0;
    // A pause after clock k makes clock k + 1 a new start, which reports at k + 26. A pause just
    // before a report clock is never measured. Exactly 250 ms counts: 23 × 20 + 250 = 710 ms. A
    // step of 4294967000 wraps to 296 ms before the previous stamp.
    const Case cases[] = {
        { "no pause", 0, 20, { { 26, beat }, { 51, beat }, { 76, beat } } },
        { "before the first counted interval", 1, 5000, { { 27, beat }, { 52, beat }, { 77, beat } } },
        { "inside a measurement", 10, 5000, { { 36, beat }, { 61, beat } } },
        { "on the last counted interval", 24, 5000, { { 50, beat }, { 75, beat } } },
        { "after the measurement, before its report", 25, 5000, { { 26, beat }, { 51, beat }, { 76, beat } } },
        { "right after a report", 26, 5000, { { 26, beat }, { 52, beat }, { 77, beat } } },
        { "of exactly 250 ms, which counts", 10, 250, { { 26, 1000.0 / 710.0 }, { 51, beat }, { 76, beat } } },
        { "of 251 ms, which does not", 10, 251, { { 36, beat }, { 61, beat } } },
        { "across the counter's wrap", 10, 4294967000u, { { 36, beat }, { 61, beat } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClockTempo tempo;
        std::uint32_t stamp = 1000;
        std::vector<Report> reports;

        for (int n = 1; n <= 80; ++n)
        {
            if (const auto r = tempo.clock (stamp))
                reports.push_back ({ n, *r });

            // The step is added after clock n is handled, so the gap lies between clocks gapAfter
            // and gapAfter + 1.
            stamp += n == c.gapAfter ? c.gapMs : 20u;
        }

        ASSERT_EQ (reports.size(), c.reports.size());

        for (size_t i = 0; i < reports.size(); ++i)
        {
            EXPECT_EQ (reports[i].clock, c.reports[i].clock) << "report " << i;
            EXPECT_DOUBLE_EQ (reports[i].beatsPerSecond, c.reports[i].beatsPerSecond) << "report " << i;
        }
    }
}

TEST (ClockTempo, TheSlowestClockItCanFollowGivesTheLowestTempo)
{
    // 250 ms between clocks: a beat of 6 s, every report finite and in (0, 1000].
    ClockTempo tempo;
    std::vector<double> reports;

    // 24 × 250 = 6000 ms a beat, and clocks 26 and 51 report.
    for (std::uint32_t n = 0; n < 60; ++n)
        if (const auto r = tempo.clock (n * 250u))
            reports.push_back (*r);

    ASSERT_EQ (reports.size(), 2u);

    for (const auto r : reports)
        EXPECT_DOUBLE_EQ (r, 1000.0 / 6000.0);
}
} // namespace
