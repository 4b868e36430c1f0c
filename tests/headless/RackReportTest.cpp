/*
 * Tests RackReport, which turns counter snapshots into figures and status lines. The tests feed
 * sample() a time in milliseconds and a RackCounters::Snapshot of running totals, then read the
 * result from figures() or lines(). Rates come from the difference between the snapshots inside
 * the window, and percentileMs reads a lateness histogram. Each test builds its own report, so no
 * state is shared between them.
 */
#include "headless/RackReport.h"

#include <gtest/gtest.h>

namespace
{
TEST (RackReport, PercentilesAreTheTopsOfTheirBuckets)
{
    std::array<std::uint64_t, RackCounters::latenessBuckets> histogram {};
    // An all-zero histogram has no step to rank, and gives 0.
    EXPECT_EQ (RackReport::percentileMs (histogram, 0.5), 0.0); // no steps

    // 98 steps on time, one at 2 ms, one at 40 ms.
    histogram[0] = 98;
    // bucketOf maps a lateness in milliseconds to its histogram index, so these two single steps
    // land in whatever buckets hold 2 ms and 40 ms.
    histogram[(size_t) RackCounters::bucketOf (2.0)] = 1;
    histogram[(size_t) RackCounters::bucketOf (40.0)] = 1;

    struct Case
    {
        double fraction, expected;
    };

    // There are 100 steps in all. Fraction 0.5 ranks the 50th step and 0.98 the 98th, both in
    // bucket 0. Fraction 0.99 reaches the 2 ms step and 1.0 the 40 ms one. Each answer is the top
    // of its bucket, not the lateness itself.
    for (const auto& c : { Case { 0.5, RackCounters::bucketTopMs (0) },
                           Case { 0.98, RackCounters::bucketTopMs (0) },
                           Case { 0.99, RackCounters::bucketTopMs (RackCounters::bucketOf (2.0)) },
                           Case { 1.0, RackCounters::bucketTopMs (RackCounters::bucketOf (40.0)) } })
        EXPECT_DOUBLE_EQ (RackReport::percentileMs (histogram, c.fraction), c.expected) << c.fraction;
}

// Builds running totals as they would stand `seconds` seconds in, so the difference between two of
// them gives a rate.
RackCounters::Snapshot snapshotAfter (int seconds)
{
    // 100 steps a second, 0.5 ms late each; LFO slot 0 sends 100 a second, slot 1 a pair a step.
    RackCounters::Snapshot s;
    s.steps = (std::uint64_t) seconds * 100;
    s.messages[0] = (std::uint64_t) seconds * 100;
    s.messages[1] = (std::uint64_t) seconds * 200;
    // Every step lands in the 0.5 ms bucket, so p50 and p99 come out equal.
    s.lateness[(size_t) RackCounters::bucketOf (0.5)] = s.steps;
    return s;
}

TEST (RackReport, FiguresAreOverTheLastTenSeconds)
{
    RackReport report;
    EXPECT_EQ (report.figures().seconds, 0.0);

    // There are 31 samples, one second apart. From second 1 on, the 5000 extra messages are a
    // constant offset in slot 0's total. Only the jump from second 0 to second 1 carries it, and
    // the window from 20 to 30 s sees 100 a second.
    for (int second = 0; second <= 30; ++second)
    {
        auto s = snapshotAfter (second);

        // A burst in the first seconds, gone from the window by the end.
        if (second > 0)
            s.messages[0] += 5000;

        report.sample (1000.0 * second, s);
    }

    const auto f = report.figures();
    EXPECT_DOUBLE_EQ (f.seconds, 10.0);
    // 3000 steps at 30 s minus 2000 at 20 s.
    EXPECT_EQ (f.steps, 1000u);
    EXPECT_DOUBLE_EQ (f.messagesPerSecond[0], 100.0);
    EXPECT_DOUBLE_EQ (f.messagesPerSecond[1], 200.0);
    EXPECT_DOUBLE_EQ (f.latenessP50Ms, RackCounters::bucketTopMs (RackCounters::bucketOf (0.5)));
    EXPECT_DOUBLE_EQ (f.latenessP99Ms, f.latenessP50Ms);
}

TEST (RackReport, InTheFirstSecondsTheWindowIsWhatThereIs)
{
    RackReport report;
    report.sample (0.0, snapshotAfter (0));
    // Only 4 s of samples exist, so the window shrinks to them rather than waiting for ten
    // seconds.
    report.sample (4000.0, snapshotAfter (4));
    const auto f = report.figures();
    EXPECT_DOUBLE_EQ (f.seconds, 4.0);
    EXPECT_DOUBLE_EQ (f.messagesPerSecond[0], 100.0);
}

TEST (RackReport, OneLinePerLfoInTheRacksOrder)
{
    RackSettings rack;
    RackSettings::Lfo a;
    a.outputName = "Synth A";
    a.controller = 74;
    RackSettings::Lfo b = a;
    b.outputName = "Synth B";
    b.controller = 7;
    b.channel = 2;
    b.cc14 = true;
    b.syncMode = SyncMode::external;
    RackSettings::Lfo c = a;
    c.controller = 75;
    c.on = false;
    rack.lfos = { a, b, c };

    RackGenerator::Layout layout;
    // LFO a counts in slot 1, so it shows 200 messages/s. LFO b counts in slot 0, at 100/s, and c
    // in slot 2. b sends to port 1, which is not connected.
    layout.slotOfLfo = { 1, 0, 2 };
    layout.portOfLfo = { 0, 1, 0 };
    layout.portNames[0] = "Synth A";
    layout.portNames[1] = "Synth B";
    std::array<bool, RackGenerator::maxPorts> connected {};
    connected[0] = true;

    RackReport report;
    auto first = snapshotAfter (0);
    auto last = snapshotAfter (10);
    // The tempo, offsetMs[0] and external[0] belong to slot 0, which is LFO b's. That is why only
    // b's line carries the clock.
    last.tempoBpm = 120.0;
    last.offsetMs[0] = 0.75;
    last.external[0] = true;
    report.sample (0.0, first);
    report.sample (10000.0, last);

    // juce::String with a second argument of 2 formats the double with two decimals, as the lines
    // print it.
    const auto p50 = juce::String (RackCounters::bucketTopMs (RackCounters::bucketOf (0.5)), 2);
    const auto lateness = ", step lateness p50 " + p50 + " ms p99 " + p50 + " ms";
    // cc14 shows the controller and controller + 32, as in 7/39. An LFO that is off prints "off"
    // where its rate would be.
    const juce::String expected[] = { "lfo 1 (Synth A, channel 1, cc 74): port connected, 200.0 messages/s" + lateness,
                                      "lfo 2 (Synth B, channel 2, cc 7/39): port not connected, 100.0 messages/s" + lateness
                                          + ", clock 120.0 bpm, 0.75 ms behind the beat",
                                      "lfo 3 (Synth A, channel 1, cc 75): port connected, off" + lateness };
    const auto lines = report.lines (rack, layout, connected);
    ASSERT_EQ (lines.size(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (lines[i], expected[i]);

    // Before a clock, an external LFO says so.
    RackReport noClock;
    // Neither sample sets a tempo, so the external LFO has no clock to report.
    noClock.sample (0.0, first);
    noClock.sample (1000.0, first);
    EXPECT_TRUE (noClock.lines (rack, layout, connected)[1].endsWith (", no clock yet"));
}
} // namespace
