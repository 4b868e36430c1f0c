/*
 * Tests RackGenerator, which turns LFO settings into MIDI controller messages. apply takes
 * settings and returns the layout of LFO slots and port slots, beginRun starts a run at a time in
 * milliseconds, and each later step fills a Batch with the messages due then. The Rack fixture
 * drives one generator by hand on its own clock, 10 ms a step by default, and reads back phases
 * and sent values. The 14-bit value, cycle wrapping and send-on-change timing are checked on fixed
 * cases and against MyThread's 7-bit rule. Whole runs then check phases over an hour, internal and
 * external sync, live edits, port grouping, send on change and settings applied from another
 * thread while stepping.
 */
#include "headless/RackGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Saw is used because its table value is the phase, so a sent value can be checked against the
// phase directly.
RackSettings::Lfo lfoOn (const juce::String& output, int controller, double rate = 1.0, double phase = 0.0)
{
    RackSettings::Lfo lfo;
    lfo.outputName = output;
    lfo.controller = controller;
    lfo.rate = rate;
    lfo.phase = phase;
    lfo.waveform = Waveform::saw;
    return lfo;
}

// Distance from a to b going forward round the cycle, 0 to 1.
double ahead (double a, double b)
{
    // For a 0.9 and b 0.1, b - a is -0.8 and wraps to 0.2.
    return RackGenerator::wrapCycles (b - a);
}

// How far b is from a round the cycle, either way: -0.5 to 0.5.
double offset (double a, double b)
{
    // Shifting by half before wrapping centres the result: a 0.1 and b 0.9 give wrap(1.3) = 0.3,
    // less 0.5 is -0.2, so two phases either side of the wrap compare as near 0 rather than near
    // 1.
    return RackGenerator::wrapCycles (b - a + 0.5) - 0.5;
}

/** A rack stepped by hand on a clock of its own. */
class Rack : public ::testing::Test
{
protected:
    // Every test starts a run at the fixture's clock; tests that build a new generator call
    // beginRun themselves.
    void SetUp() override { generator->beginRun (now); }

    RackGenerator::Layout apply() { return generator->apply (rack); }

    // The clock moves first, so each step is stamped later than the last, and batch is overwritten
    // with what that step sends.
    void step (double ms = 10.0)
    {
        now += ms;
        generator->step (now, batch);
    }

    // Only the first count entries belong to the last step; the rest of the array is not read.
    std::vector<RackGenerator::Message> messages() const
    {
        return { batch.messages.begin(), batch.messages.begin() + batch.count };
    }

    /** The value the last step sent on this controller: 7 bits, or 14 for a pair (controller + 32 the LSB). */
    std::optional<int> valueOn (int controller) const
    {
        for (int i = 0; i < batch.count; ++i)
        {
            const auto& m = batch.messages[(size_t) i];

            if (m.bytes[1] != controller)
                continue;

            // A pair is read only below controller 32, MSB then LSB: 12 then 102 gives 12 * 128 +
            // 102 = 1638.
            if (i + 1 < batch.count && batch.messages[(size_t) i + 1].bytes[1] == controller + 32 && controller < 32)
                return m.bytes[2] * 128 + batch.messages[(size_t) i + 1].bytes[2];

            return m.bytes[2];
        }

        // Empty when the step sent nothing on this controller, as for an LFO that is off or not
        // due.
        return std::nullopt;
    }

    // Goes through the current layout, since an LFO's slot need not be its index in the rack.
    double phaseOf (int lfoIndex) const { return generator->getPhase (generator->getLayout().slotOfLfo[(size_t) lfoIndex]); }

    RackSettings rack;
    std::unique_ptr<RackGenerator> generator = std::make_unique<RackGenerator>();
    RackGenerator::Batch batch;
    double now = 5000.0;
};

//==============================================================================
TEST (Rack14Bit, TheTopSevenBitsAreTheSevenBitValue)
{
    int compared = 0;

    for (int w = 0; w < waveformCount; ++w)
    {
        // Indexed by w; the same order is used with toIndex further down.
        constexpr float (*entries[]) (int) noexcept = { &MyThread::sineEntry, &MyThread::squareEntry, &MyThread::sawEntry, &MyThread::triangleEntry };

        // Every 97th entry, with depths and centres inside and outside their range, so clamping
        // and odd inputs are compared too.
        for (int i = 0; i < MyThread::tableSize; i += 97)
        {
            for (const double depth : { 0.0, 0.001, 0.25, 0.5, 0.999, 1.0, -1.0, 2.0 })
            {
                for (const int centre : { 0, 1, 40, 63, 64, 126, 127, -5, 300 })
                {
                    const double t = entries[w](i);
                    const int v14 = RackGenerator::controllerValue14For (t, depth, centre);
                    ASSERT_GE (v14, 0);
                    ASSERT_LE (v14, RackGenerator::max14);
                    // The top seven bits must equal the 7-bit rule exactly, so 14 bits refine the
                    // 7-bit value without moving it.
                    ASSERT_EQ (v14 >> 7, MyThread::controllerValueFor (t, depth, centre)) << "t " << t << " depth " << depth << " centre " << centre;
                    ++compared;
                }
            }
        }
    }

    // Guards against the loops covering too few inputs to mean anything.
    EXPECT_GT (compared, 100000);
}

TEST (Rack14Bit, ResolvesWhatSevenBitsCannot)
{
    struct Case
    {
        double tableValue, depth;
        int centre, expected;
    };

    // Depth 0 puts the centre alone in the top seven bits, a NaN or infinite depth gives 0, and
    // centres far outside 0..127 clamp to 0 or max14.
    for (const auto& c : { Case { 0.5, 1.0, 63, 8192 }, // 64.0
                           Case { 0.1, 1.0, 63, 1638 }, // 12.8: 7 bits send 12
                           Case { 1.0, 1.0, 63, RackGenerator::max14 }, // 128 clamps
                           Case { 0.0, 1.0, 63, 0 },
                           Case { 0.3, 0.0, 40, 40 * 128 },
                           Case { 0.5, nan, 63, 0 },
                           Case { 0.5, inf, 63, 0 },
                           Case { 1.0, 1.0, 1000, RackGenerator::max14 },
                           Case { 0.0, 1.0, -1000, 0 } })
        EXPECT_EQ (RackGenerator::controllerValue14For (c.tableValue, c.depth, c.centre), c.expected) << c.tableValue << " " << c.depth << " " << c.centre;
}

TEST (RackCycles, WrapAndPositionFollowMyThreadsRule)
{
    struct Case
    {
        double cycles, wrapped;
        int position;
    };

    // wrapCycles keeps the fraction in 0..1, taking -0.25 to 0.75 and a billion and a half to 0.5,
    // and maps NaN and infinity to 0; the position here is the wrapped value times 100000, 0.25
    // giving 25000.
    for (const auto& c : { Case { 0.0, 0.0, 0 },
                           Case { 0.25, 0.25, 25000 },
                           Case { 3.5, 0.5, 50000 },
                           Case { -0.25, 0.75, 75000 },
                           Case { 1.0e9 + 0.5, 0.5, 50000 },
                           Case { nan, 0.0, 0 },
                           Case { inf, 0.0, 0 } })
    {
        EXPECT_DOUBLE_EQ (RackGenerator::wrapCycles (c.cycles), c.wrapped) << c.cycles;
        EXPECT_EQ (RackGenerator::positionForCycles (c.cycles), c.position) << c.cycles;
    }
}

TEST (RackSendOnChange, IsDueForTheFirstForAChangeAndOnceTheIntervalHasPassed)
{
    struct Case
    {
        bool sentBefore, same;
        double since, resend;
        bool due;
    };

    // Due on a first send or a new value whatever the time; otherwise only once since reaches
    // resend, so 499.9 of 500 ms waits, 500 sends, and an interval of 0 always sends.
    for (const auto& c : { Case { false, true, 0.0, 500.0, true },
                           Case { true, false, 1.0, 500.0, true },
                           Case { true, true, 499.9, 500.0, false },
                           Case { true, true, 500.0, 500.0, true },
                           Case { true, true, 0.0, 0.0, true } })
        EXPECT_EQ (RackGenerator::isDue (c.sentBefore, c.same, c.since, c.resend), c.due) << c.since << " " << c.resend;
}

//==============================================================================
struct HourCase
{
    double rate;
    double phaseA, phaseB;
    double jitterMs;

    // Lets gtest print a failing parameter readably.
    friend std::ostream& operator<< (std::ostream& out, const HourCase& c)
    {
        return out << c.rate << " Hz, phases " << c.phaseA << " and " << c.phaseB << ", steps up to " << c.jitterMs << " ms late";
    }
};

class RackInternalHour : public Rack, public ::testing::WithParamInterface<HourCase>
{
};

TEST_P (RackInternalHour, TwoLfosAtOneRateKeepTheirPhasesDifferenceForAnHour)
{
    const auto c = GetParam();
    // Both at one rate and 14 bits, so their distance on the wire is measured to one part in
    // 16384.
    rack.lfos = { lfoOn ("Synth A", 1, c.rate, c.phaseA), lfoOn ("Synth B", 2, c.rate, c.phaseB) };
    rack.lfos[0].cc14 = rack.lfos[1].cc14 = true;
    apply();

    // A fixed seed gives the same uneven steps on every run.
    juce::Random random (42);
    const double start = now;
    const double expected = ahead (c.phaseA, c.phaseB);
    int worstApart = 0;

    // An hour of steps, each 10 ms plus up to jitterMs more, so steps never fall on a regular
    // grid.
    while (now - start < 3600.0 * 1000.0)
    {
        step (10.0 + c.jitterMs * random.nextDouble());
        // The two phases must stay exactly as far apart as set after every step, whatever its
        // length.
        ASSERT_NEAR (ahead (phaseOf (0), phaseOf (1)), expected, 1.0e-9) << (now - start) / 1000.0 << " s";

        // On the wire: saw at 14 bits is the phase in 16384ths, within one step of the table.
        const int apart = (*valueOn (2) - *valueOn (1) + 16384) % 16384;
        // For phases 0 and 0.25 the expected distance is 0.25 * 16384 = 4096; adding 16384 before
        // the modulo keeps it positive when B's value has wrapped below A's.
        worstApart = std::max (worstApart, std::abs (apart - (int) std::lround (expected * 16384.0)));
    }

    EXPECT_LE (worstApart, 1);

    // And the count keeps the rate against the time: no drift over the hour.
    EXPECT_NEAR (offset (RackGenerator::wrapCycles (c.rate * (now - start) / 1000.0 + c.phaseA), phaseOf (0)), 0.0, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          RackInternalHour,
                          ::testing::Values (HourCase { 1.0, 0.0, 0.25, 0.0 },
                                             HourCase { 0.1, 0.0, 0.25, 3.0 },
                                             HourCase { 1.3, 0.1, 0.6, 5.0 },
                                             HourCase { 12.0, 0.0, 0.25, 2.5 }));

TEST_F (Rack, InExternalSyncEachLfoIsWhereTheBeatIsForAnHourThroughTempoChanges)
{
    rack.lfos = { lfoOn ("Synth", 1), lfoOn ("Synth", 2), lfoOn ("Synth", 3) };
    // Dividers 2, 2 and 1 with phases 0, 0.25 and 0.5: the first two follow half the beat count a
    // quarter apart, the third the beat count shifted by half.
    rack.lfos[0].divider = rack.lfos[1].divider = 2;
    rack.lfos[1].phase = 0.25;
    rack.lfos[2].phase = 0.5;

    for (auto& lfo : rack.lfos)
    {
        lfo.syncMode = SyncMode::external;
        lfo.cc14 = true;
    }

    apply();

    // A follower's lines: a new one every half second, the tempo wandering between 80 and 160 bpm.
    const double start = now;
    double beats = 0.0, lineMs = now, nextLineMs = now;
    // A line holds a time in ms, the beats then and beats per ms; 0.002 beats per ms is 120 bpm.
    BeatLine line { now, 0.0, 0.002 };
    generator->beatLine.publish (line);
    juce::Random random (7);
    int worstApart = 0;

    while (now - start < 3600.0 * 1000.0)
    {
        step (10.0 + 2.0 * random.nextDouble());

        if (now >= nextLineMs)
        {
            // Each new line starts from the old line's beats at this moment, so beats stay
            // continuous and the line read below agrees with the one the step just used.
            beats = line.beatsAt (now);
            lineMs = now;
            const double bpm = 120.0 + 40.0 * std::sin ((now - start) / 60000.0);
            line = { lineMs, beats, bpm / 60000.0 };
            generator->beatLine.publish (line);
            nextLineMs = now + 500.0;
        }

        // Each phase is the beats over the divider plus the phase, wrapped: 3 beats at divider 2
        // with phase 0.25 is wrap(1.5 + 0.25) = 0.75.
        const double b = generator->beatLine.read().beatsAt (now);
        ASSERT_NEAR (offset (RackGenerator::wrapCycles (b / 2.0), phaseOf (0)), 0.0, 1.0e-9) << (now - start) / 1000.0 << " s";
        ASSERT_NEAR (offset (RackGenerator::wrapCycles (b / 2.0 + 0.25), phaseOf (1)), 0.0, 1.0e-9);
        ASSERT_NEAR (offset (RackGenerator::wrapCycles (b + 0.5), phaseOf (2)), 0.0, 1.0e-9);

        const int apart = (*valueOn (2) - *valueOn (1) + 16384) % 16384;
        // Controllers 1 and 2 are a quarter cycle apart, so their 14-bit values differ by 4096.
        worstApart = std::max (worstApart, std::abs (apart - 4096));
    }

    EXPECT_LE (worstApart, 1);
    // The reported tempo is that of the last published line.
    EXPECT_NEAR (generator->getTempoBpm(), line.beatsPerMs * 60000.0, 1.0e-9);
}

//==============================================================================
struct ChangeCase
{
    const char* what;
    void (*change) (RackSettings::Lfo&);
};

class RackChange : public Rack, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P (RackChange, TakesEffectAtTheNextStepWithThePhaseGoingOn)
{
    // A and its twin B run alike; then A changes, and B shows where A would have been.
    rack.lfos = { lfoOn ("Synth", 1, 0.7), lfoOn ("Synth", 2, 0.7) };
    apply();

    for (int i = 0; i < 123; ++i)
        step();

    const auto slot = generator->getLayout().slotOfLfo[0];
    GetParam().change (rack.lfos[0]);
    const auto layout = apply();
    // Changing depth, centre or waveform keeps A in its slot, so its phase carries on there.
    EXPECT_EQ (layout.slotOfLfo[0], slot);

    for (int i = 0; i < 50; ++i)
    {
        step();
        // Exact equality: the change must not move A's phase at all against its twin's.
        ASSERT_EQ (phaseOf (0), phaseOf (1)) << GetParam().what;

        const auto& a = rack.lfos[0];
        constexpr float (*entries[]) (int) noexcept = { &MyThread::sineEntry, &MyThread::squareEntry, &MyThread::sawEntry, &MyThread::triangleEntry };
        // The expected value is A's new settings read at B's phase through the same position and
        // 7-bit rules.
        const double t = entries[toIndex (a.waveform)](RackGenerator::positionForCycles (phaseOf (1)));
        ASSERT_EQ (*valueOn (1), MyThread::controllerValueFor (t, a.depth, a.centre)) << GetParam().what;
    }
}

INSTANTIATE_TEST_SUITE_P (Settings,
                          RackChange,
                          ::testing::Values (ChangeCase { "depth", [] (RackSettings::Lfo& l) { l.depth = 0.3; } },
                                             ChangeCase { "centre", [] (RackSettings::Lfo& l) { l.centre = 90; } },
                                             ChangeCase { "waveform", [] (RackSettings::Lfo& l) { l.waveform = Waveform::triangle; } },
                                             ChangeCase { "all three", [] (RackSettings::Lfo& l) {
                                                             l.depth = 0.5;
                                                             l.centre = 20;
                                                             l.waveform = Waveform::sine;
                                                         } }));

TEST_F (Rack, ANewRateMovesTheWaveOnFromWhereItIsWithNoJump)
{
    rack.lfos = { lfoOn ("Synth", 1, 1.0) };
    apply();

    for (int i = 0; i < 37; ++i)
        step();

    // Faster, very slow, fast and back, each applied from wherever the last left the phase.
    for (const double rate : { 2.5, 0.1, 12.0, 1.0 })
    {
        const double before = phaseOf (0);
        rack.lfos[0].rate = rate;
        apply();

        // The first step moves by the new rate over its own 10 ms, and so on.
        for (int i = 1; i <= 20; ++i)
        {
            step();
            // At step i the phase is the phase at the change plus rate * 10 ms * i: 2.5 Hz after 4
            // steps is 0.1 on, so the wave neither jumps nor restarts.
            ASSERT_NEAR (offset (RackGenerator::wrapCycles (before + rate * 0.01 * i), phaseOf (0)), 0.0, 1.0e-9) << rate << " Hz, step " << i;
        }
    }
}

TEST_F (Rack, AddedLfosStandInTheirPlaceBesideTheOthersAndRemovedOnesStop)
{
    rack.lfos = { lfoOn ("Synth", 1, 1.0, 0.0) };
    apply();
    const int slotA = generator->getLayout().slotOfLfo[0];

    // Steps of 10 to 12 ms, so A's phase is not a round number when B arrives.
    for (int i = 0; i < 77; ++i)
        step (10.0 + (double) (i % 3));

    // B, a quarter ahead at A's rate, is a quarter ahead from its first step.
    rack.lfos.push_back (lfoOn ("Synth", 2, 1.0, 0.25));
    auto layout = apply();
    EXPECT_EQ (layout.slotOfLfo[0], slotA);
    const double beforeA = phaseOf (0);
    step();
    // At 1 Hz a 10 ms step is 0.01 of a cycle.
    EXPECT_NEAR (offset (beforeA + 0.01, phaseOf (0)), 0.0, 1.0e-9); // A untouched
    EXPECT_NEAR (ahead (phaseOf (0), phaseOf (1)), 0.25, 1.0e-9);
    EXPECT_TRUE (valueOn (1).has_value());
    EXPECT_TRUE (valueOn (2).has_value());

    // A goes: B goes on, A sends no more.
    rack.lfos.erase (rack.lfos.begin());
    layout = apply();
    // After the erase, index 0 is B.
    const double beforeB = phaseOf (0);
    step();
    EXPECT_FALSE (valueOn (1).has_value());
    EXPECT_NEAR (offset (beforeB + 0.01, phaseOf (0)), 0.0, 1.0e-9);
    // A's slot is emptied.
    EXPECT_EQ (generator->getLfo (slotA), nullptr);

    // C takes a free slot, A's perhaps, and starts afresh there, in its place on the time base.
    rack.lfos.push_back (lfoOn ("Synth", 3, 1.0, 0.5));
    layout = apply();
    step();
    // C at phase 0.5 and B at 0.25, both 1 Hz, so C is a quarter ahead from its first step though
    // added mid-run.
    EXPECT_NEAR (ahead (phaseOf (0), phaseOf (1)), 0.25, 1.0e-9);
    ASSERT_NE (generator->getLfo (layout.slotOfLfo[1]), nullptr);
    EXPECT_EQ (generator->getLfo (layout.slotOfLfo[1])->controller, 3);
}

TEST_F (Rack, AnLfoThatIsOffSendsNothingAndKeepsItsPlace)
{
    rack.lfos = { lfoOn ("Synth", 1), lfoOn ("Synth", 2, 1.0, 0.25) };
    apply();
    step();

    rack.lfos[1].on = false;
    apply();

    for (int i = 0; i < 33; ++i)
    {
        step (11.0);
        ASSERT_TRUE (valueOn (1).has_value());
        ASSERT_FALSE (valueOn (2).has_value());
    }

    rack.lfos[1].on = true;
    apply();
    step();
    // Still a quarter ahead, so B's phase kept moving while it sent nothing.
    EXPECT_NEAR (ahead (phaseOf (0), phaseOf (1)), 0.25, 1.0e-9);
    EXPECT_TRUE (valueOn (2).has_value());
}

TEST_F (Rack, PortSlotsKeepTheirNamesWhileAnLfoNamesThem)
{
    rack.lfos = { lfoOn ("A", 1), lfoOn ("B", 2), lfoOn ("A", 3) };
    auto layout = apply();
    EXPECT_EQ (layout.portNames[0], "A");
    EXPECT_EQ (layout.portNames[1], "B");
    // Port slots follow each name's first appearance; the third slot names no port.
    EXPECT_EQ (layout.portNames[2], "");
    EXPECT_EQ (layout.portOfLfo, (std::vector<int> { 0, 1, 0 }));

    // A goes, C comes: B stays where it was, C takes the free slot.
    rack.lfos = { lfoOn ("C", 4), lfoOn ("B", 2) };
    layout = apply();
    // B keeps slot 1 though now the second LFO, and C fills slot 0, which A left.
    EXPECT_EQ (layout.portNames[0], "C");
    EXPECT_EQ (layout.portNames[1], "B");
    EXPECT_EQ (layout.portOfLfo, (std::vector<int> { 0, 1 }));
}

TEST_F (Rack, AChangedOutputIsAnotherLfoOnAnotherPort)
{
    rack.lfos = { lfoOn ("A", 1), lfoOn ("B", 2) };
    apply();
    step();

    rack.lfos[0].outputName = "C";
    const auto layout = apply();
    EXPECT_EQ (layout.portNames[0], "C");
    EXPECT_EQ (layout.portNames[1], "B");
    step();
    // Two 7-bit messages, and port 0, now named C, carries the moved LFO's controller 1.
    ASSERT_EQ (batch.count, 2);
    EXPECT_EQ (batch.messages[0].port, 0);
    EXPECT_EQ (batch.messages[0].bytes[1], 1);
}

TEST_F (Rack, MessagesOfOnePortComeTogetherInTheOrderOfTheLfos)
{
    rack.lfos = { lfoOn ("A", 1), lfoOn ("B", 2), lfoOn ("A", 3), lfoOn ("B", 4), lfoOn ("C", 5) };
    rack.lfos[2].cc14 = true;
    apply();
    step();

    struct Expected
    {
        int port, controller;
    };

    // Grouped by port slot, A, B, C, and within a port in rack order; the 14-bit LFO on controller
    // 3 adds its LSB on 35 right after its MSB.
    const Expected expected[] = { { 0, 1 }, { 0, 3 }, { 0, 35 }, { 1, 2 }, { 1, 4 }, { 2, 5 } };
    ASSERT_EQ (batch.count, (int) std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (batch.messages[i].port, expected[i].port) << i;
        EXPECT_EQ (batch.messages[i].bytes[1], expected[i].controller) << i;
    }

    // begin and end bound each port's run of messages, and countFor counts them, 0 for a slot with
    // no port.
    for (int p = 0; p < 3; ++p)
        for (auto* m = batch.begin (p); m != batch.end (p); ++m)
            EXPECT_EQ (m->port, p);

    EXPECT_EQ (batch.countFor (0), 3);
    EXPECT_EQ (batch.countFor (1), 2);
    EXPECT_EQ (batch.countFor (2), 1);
    EXPECT_EQ (batch.countFor (3), 0);
}

TEST_F (Rack, AFourteenBitLfoSendsItsPairMostSignificantFirst)
{
    struct Case
    {
        int channel, controller;
        double phase, depth;
        int centre;
        juce::uint8 status, msbNumber, msb, lsbNumber, lsb;
    };

    // Saw: the table's value is the phase; 0.1 is 12.8, so 1638 in 14 bits.
    for (const auto& c : { Case { 1, 1, 0.1, 1.0, 63, 0xb0, 1, 12, 33, 102 },
                           Case { 16, 31, 0.5, 1.0, 63, 0xbf, 31, 64, 63, 0 },
                           Case { 3, 7, 0.3, 0.0, 40, 0xb2, 7, 40, 39, 0 },
                           Case { 2, 40, 0.5, 1.0, 63, 0xb1, 8, 64, 40, 0 } }) // above 31: the controller is taken below 32
    {
        auto lfo = lfoOn ("Synth", c.controller, 0.1, c.phase);
        lfo.channel = c.channel;
        lfo.depth = c.depth;
        lfo.centre = c.centre;
        lfo.cc14 = true;
        rack.lfos = { lfo };
        // A fresh generator per case, applied, begun and stepped at one time, so the phase sent is
        // exactly the one set.
        generator = std::make_unique<RackGenerator>();
        generator->apply (rack);
        generator->beginRun (now);
        generator->step (now, batch);

        ASSERT_EQ (batch.count, 2) << c.controller;
        // Status is 0xb0 plus the channel less one, channel 16 giving 0xbf; the LSB's controller
        // is the MSB's plus 32, and depth 0 at centre 40 gives 40 * 128, so 40 then 0.
        EXPECT_EQ (batch.messages[0].bytes, (std::array<juce::uint8, 3> { c.status, c.msbNumber, c.msb })) << c.controller;
        EXPECT_EQ (batch.messages[1].bytes, (std::array<juce::uint8, 3> { c.status, c.lsbNumber, c.lsb })) << c.controller;
    }
}

TEST_F (Rack, SendOnChangeIsEachLfosOwnAlsoOnAPortItShares)
{
    // A at depth 0 holds one value and sends it twice a second; B beside it on
    // the same port moves and sends at every step. A port's decorator would
    // see B's messages between A's and send A each time.
    auto a = lfoOn ("Synth", 1);
    a.depth = 0.0;
    a.centre = 40;
    a.resendMs = 500;
    rack.lfos = { a, lfoOn ("Synth", 2) };
    apply();

    std::vector<double> sentA;
    int sentB = 0;
    // A step at the starting time, read in the loop's first pass, so A's first send is at 0 ms.
    generator->step (now, batch);
    const double start = now;

    for (int i = 0; i <= 200; ++i)
    {
        if (i > 0)
            step();

        if (valueOn (1).has_value())
            sentA.push_back (now - start);

        sentB += valueOn (2).has_value() ? 1 : 0;
    }

    // 200 steps of 10 ms cover 2000 ms: A sends at the start and every 500 ms after, while B sends
    // all 201 times.
    EXPECT_EQ (sentA, (std::vector<double> { 0.0, 500.0, 1000.0, 1500.0, 2000.0 }));
    EXPECT_EQ (sentB, 201);

    // A change is sent at once.
    rack.lfos[0].centre = 41;
    apply();
    step();
    EXPECT_EQ (valueOn (1), 41);
    step();
    // The step after the change has no new value and falls within the new interval, so A is
    // silent.
    EXPECT_FALSE (valueOn (1).has_value());
}

TEST_F (Rack, SendOnChangeSendsEachChangeAtOnceAndCountsTheIntervalFromTheLastSend)
{
    auto lfo = lfoOn ("Synth", 1);
    lfo.depth = 0.0; // the value sent is the centre
    lfo.resendMs = 500;
    rack.lfos = { lfo };

    // Steps at these times, with the centre then.
    const std::pair<double, int> steps[] = { { 0, 10 }, { 10, 10 }, { 20, 11 }, { 30, 11 }, { 40, 10 }, { 50, 10 }, { 539, 10 }, { 540, 10 } };
    const double start = now;
    std::vector<std::pair<double, int>> sent;

    // Settings are applied before every step, mostly unchanged, so an apply that changes nothing
    // must not count as a change or restart the interval.
    for (const auto& [ms, centre] : steps)
    {
        rack.lfos[0].centre = centre;
        apply();
        // The clock jumps straight to each listed time: 539 is 499 ms after the send at 40 and not
        // due, 540 is 500 and due.
        now = start + ms;
        generator->step (now, batch);

        if (const auto value = valueOn (1))
            sent.emplace_back (ms, *value);
    }

    // 10 at 0, 11 at 20, 10 at 40, and 10 again 500 ms after that last send.
    EXPECT_EQ (sent, (std::vector<std::pair<double, int>> { { 0, 10 }, { 20, 11 }, { 40, 10 }, { 540, 10 } }));
}

TEST_F (Rack, SendOnChangeSendsAtOnceToAPortOpenedAgainAndOnlyToIt)
{
    // Two LFOs holding one value each, on two ports, sent once a second: a
    // synth that comes back gets its value at the next step, not a second later.
    auto a = lfoOn ("Synth A", 1);
    auto b = lfoOn ("Synth B", 2);
    a.depth = b.depth = 0.0;
    a.resendMs = b.resendMs = 1000;
    rack.lfos = { a, b };
    const auto layout = apply();
    const int portOfB = layout.portOfLfo[1];

    // The first step sends both held values; the next, within the second-long interval, sends
    // none.
    generator->step (now, batch);
    ASSERT_EQ (batch.count, 2);
    step();
    ASSERT_EQ (batch.count, 0);

    // Only LFOs on the reopened port become due at once.
    generator->portOpened (portOfB);
    step();
    EXPECT_FALSE (valueOn (1).has_value());
    EXPECT_EQ (valueOn (2), b.centre);
    EXPECT_EQ (batch.count, 1);

    step();
    EXPECT_EQ (batch.count, 0);
}

TEST_F (Rack, SendOnChangeSendsAtOnceOnAnotherChannelControllerOrResolution)
{
    struct Case
    {
        const char* what;
        void (*change) (RackSettings::Lfo&);
    };

    for (const auto& c : { Case { "channel", [] (RackSettings::Lfo& l) { l.channel = 2; } },
                           Case { "controller", [] (RackSettings::Lfo& l) { l.controller = 2; } },
                           Case { "cc14", [] (RackSettings::Lfo& l) { l.cc14 = true; } } })
    {
        SCOPED_TRACE (c.what);
        auto lfo = lfoOn ("Synth", 1);
        lfo.depth = 0.0;
        lfo.resendMs = 500;
        rack.lfos = { lfo };
        // A fresh generator per case, so the last case's sends do not carry over.
        generator = std::make_unique<RackGenerator>();
        apply();
        generator->beginRun (now);

        step();
        ASSERT_EQ (batch.count, 1);
        step();
        ASSERT_EQ (batch.count, 0); // the same value, well within the interval

        c.change (rack.lfos[0]);
        apply();
        step();
        // After any of these edits the held value goes out at the next step, well within the
        // interval.
        EXPECT_GT (batch.count, 0);
    }
}

TEST_F (Rack, FourteenBitSendOnChangeComparesAllFourteenBits)
{
    // A slow shallow saw: its top seven bits stay for many steps while the low ones move.
    auto changing = lfoOn ("Synth", 1, 0.1);
    changing.depth = 0.05;
    changing.cc14 = true;
    changing.resendMs = 60000;
    // The twin has no interval, sends every step and so shows A's value at each step.
    auto twin = changing;
    twin.controller = 2;
    twin.resendMs.reset();
    rack.lfos = { changing, twin };
    apply();

    std::optional<int> last;
    int lowOnlyChanges = 0;

    for (int i = 0; i < 3000; ++i)
    {
        step();
        const int value = *valueOn (2);
        const bool changed = ! last.has_value() || value != *last;
        // A must send exactly when the full 14-bit value differs from the last step's.
        ASSERT_EQ (valueOn (1).has_value(), changed) << "step " << i;

        if (changed && last.has_value() && (value >> 7) == (*last >> 7))
            ++lowOnlyChanges;

        if (changed)
        {
            ASSERT_EQ (*valueOn (1), value);
        }

        last = value;
    }

    // More than ten changes seen only in the low bits, so the check above really covers them.
    EXPECT_GT (lowOnlyChanges, 10);
}

TEST_F (Rack, ASongPositionPointerRestartsTheInternalLfosTogetherFromItsStamp)
{
    rack.lfos = { lfoOn ("Synth", 1, 1.0), lfoOn ("Synth", 2, 1.0, 0.25), lfoOn ("Synth", 3) };
    rack.lfos[2].syncMode = SyncMode::external;
    apply();
    // Gives the external LFO beats to follow from the run's start.
    generator->beatLine.publish ({ now, 0.0, 0.002 });

    for (int i = 0; i < 55; ++i)
        step();

    // A pointer 4 ms before the next step's reading: the internal LFOs are 4 ms into the wave.
    generator->beatLine.publish ({ now + 6.0, 0.0, 0.002 }, true);
    step();
    // The internal LFOs restart from the pointer: 4 ms at 1 Hz is 0.004, and 0.254 with phase
    // 0.25; the external one is at 0.002 beats per ms times 4 ms.
    EXPECT_NEAR (phaseOf (0), 0.004, 1.0e-9);
    EXPECT_NEAR (phaseOf (1), 0.254, 1.0e-9);
    EXPECT_NEAR (phaseOf (2), RackGenerator::wrapCycles (0.002 * 4.0), 1.0e-9);

    // Once only.
    step();
    // The next step is 14 ms past the stamp, so 0.014 and no second restart.
    EXPECT_NEAR (phaseOf (0), 0.014, 1.0e-9);
}

TEST_F (Rack, APointerBeforeTheRunIsNoRestart)
{
    rack.lfos = { lfoOn ("Synth", 1, 1.0) };
    apply();
    generator->beatLine.publish ({ now, 0.0, 0.0 }, true);
    now += 1000.0;
    // The pointer is stamped a second before beginRun, so two 10 ms steps at 1 Hz reach just 0.02.
    generator->beginRun (now);
    step();
    step();
    EXPECT_NEAR (phaseOf (0), 0.02, 1.0e-9);
}

TEST_F (Rack, AStepSeesEachLfosSettingsWholeWhileTheyChange)
{
    // Two settings of one LFO that differ in two members at once: 7 bits at
    // centre 20, or 14 bits at centre 30. A step that read half of a change
    // would send 20 as a pair or 30 alone.
    auto seven = lfoOn ("Synth", 10);
    seven.depth = 0.0;
    seven.centre = 20;
    auto fourteen = seven;
    fourteen.centre = 30;
    fourteen.cc14 = true;
    rack.lfos = { seven };
    apply();

    std::atomic<bool> done { false };
    // A second thread applies alternating settings as fast as it can while this thread steps.
    std::thread writer ([&] {
        RackSettings other = rack;

        for (int i = 0; i < 20000; ++i)
        {
            other.lfos = { i % 2 == 0 ? fourteen : seven };
            generator->apply (other);
        }

        done = true;
    });

    int steps = 0, torn = 0;

    while (! done.load() || steps < 100)
    {
        step();
        ++steps;

        // One message must be the 7-bit centre 20; anything else, an empty batch included, must be
        // the pair for 30, that is 30 * 128 = 3840.
        if (batch.count == 1)
            torn += batch.messages[0].bytes[2] == 20 ? 0 : 1;
        else
            torn += batch.count == 2 && valueOn (10) == 30 * 128 ? 0 : 1;
    }

    writer.join();
    EXPECT_EQ (torn, 0) << "of " << steps << " steps";
}
} // namespace
