#include "engine/MyThread.h"
#include "midi/MidiDevice.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct TableCase
{
    int entry;
    float sine, square, saw, triangle;
};

TEST (WaveTables, HoldOneCycleOfEachWaveform)
{
    const TableCase cases[] = {
        { 0, 0.5f, 0.0f, 0.0f, 0.0f },
        { 25000, 1.0f, 0.0f, 0.25f, 0.5f },
        { 50000, 0.5f, 0.0f, 0.5f, 1.0f },
        { 50001, 0.5f, 1.0f, 0.50001f, 0.99998f },
        { 75000, 0.0f, 1.0f, 0.75f, 0.5f },
        { 99999, 0.5f, 1.0f, 0.99999f, 0.00002f },
    };

    const auto generator = std::make_unique<MyThread>();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        const auto i = (size_t) c.entry;
        EXPECT_NEAR (generator->sineTable[i], c.sine, 1.0e-4);
        EXPECT_EQ (generator->squareTable[i], c.square);
        EXPECT_FLOAT_EQ (generator->sawTable[i], c.saw);
        EXPECT_FLOAT_EQ (generator->triangleTable[i], c.triangle);
    }

    // Exact values that decide controller values at the edges of the range.
    EXPECT_EQ (generator->sineTable[0], 0.5f);
    EXPECT_EQ (generator->sineTable[25000], 1.0f);
    EXPECT_EQ (generator->sineTable[75000], 0.0f);
    EXPECT_EQ (generator->triangleTable[50000], 1.0f);
    EXPECT_LT (generator->sawTable[99999], 1.0f);
    EXPECT_EQ (generator->currentTable.load(), generator->sineTable.data());
}

TEST (WaveTables, EachWaveformHasATableOfItsOwnFilledWithItsShape)
{
    struct Shape
    {
        Waveform waveform;
        MyThread::WaveTable MyThread::*table;
        float (*entry) (int) noexcept;
    };

    const Shape shapes[] = {
        { Waveform::sine, &MyThread::sineTable, &MyThread::sineEntry },
        { Waveform::square, &MyThread::squareTable, &MyThread::squareEntry },
        { Waveform::saw, &MyThread::sawTable, &MyThread::sawEntry },
        { Waveform::triangle, &MyThread::triangleTable, &MyThread::triangleEntry },
    };

    ASSERT_EQ (std::size (shapes), (size_t) waveformCount);
    const auto generator = std::make_unique<MyThread>();

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (nameOf (shape.waveform));
        const auto& table = (*generator).*shape.table;
        generator->setLfoWaveform (toIndex (shape.waveform));
        EXPECT_EQ (generator->currentTable.load(), table.data());

        int differences = 0;

        for (int i = 0; i < MyThread::tableSize; ++i)
            differences += table[(size_t) i] != shape.entry (i) ? 1 : 0;

        EXPECT_EQ (differences, 0);
    }

    // Past the last waveform's number, nothing changes.
    for (int unknown : { -1, waveformCount })
    {
        generator->setLfoWaveform (unknown);
        EXPECT_EQ (generator->currentTable.load(), ((*generator).*shapes[std::size (shapes) - 1].table).data()) << unknown;
    }
}

TEST (WaveTables, TriangleIsSymmetricAboutItsPeak)
{
    const auto generator = std::make_unique<MyThread>();

    for (int d : { 1, 2, 777, 25000, 49999 })
        EXPECT_NEAR (generator->triangleTable[(size_t) (50000 - d)], generator->triangleTable[(size_t) (50000 + d)], 1.0e-6) << d;
}

struct ValueCase
{
    double tableValue, depth;
    int centre, expected;
};

TEST (ControllerValue, FollowsDepthAndCentreWithinTheMidiRange)
{
    const ValueCase cases[] = {
        { 0.5, 1.0, 63, 64 }, // the first message of every run with the defaults
        { 1.0, 1.0, 63, 127 }, // v = 128 clamps to 127
        { 0.0, 1.0, 63, 0 },
        { 0.99999, 1.0, 63, 127 }, // saw's last entry: just below 128
        { 0.99998, 1.0, 63, 127 }, // triangle next to its peak
        { 0.3, 0.0, 40, 40 }, // depth 0 sends the centre
        { 0.0, 0.0, 127, 127 },
        { 1.0, 1.0, 0, 65 }, // centre 0 spans 0..65
        { 0.0, 1.0, 0, 0 },
        { 0.0, 1.0, 127, 64 }, // centre 127 spans 64..127
        { 0.0, 0.5, 63, 31 }, // depth 0.5 spans 31..95
        { 1.0, 0.5, 63, 95 },
        { 1.0, -1.0, 63, 0 }, // a negative depth turns the wave over
        { 0.0, -1.0, 63, 126 },
        { 0.5, nan, 63, 0 }, // not a number gives 0
        { 0.5, inf, 63, 0 }, // inf - inf is not a number
        { 1.0, 1.0, 1000, 127 }, // out-of-range centres clamp
        { 0.0, 1.0, -1000, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MyThread::controllerValueFor (c.tableValue, c.depth, c.centre), c.expected)
            << "t " << c.tableValue << " depth " << c.depth << " centre " << c.centre;
}

TEST (ControllerValue, SineAtDefaultsSpansTheWholeRange)
{
    const auto generator = std::make_unique<MyThread>();
    int lowest = 127, highest = 0;

    for (float t : generator->sineTable)
    {
        const int v = MyThread::controllerValueFor (t, 1.0, 63);
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }

    EXPECT_EQ (lowest, 0);
    EXPECT_EQ (highest, 127);
    EXPECT_EQ (MyThread::controllerValueFor (generator->sineTable[50000], 1.0, 63), 64);
}

TEST (Advance, FollowsTheRateOrTheClockTempo)
{
    // 10 ms steps: 0.1 Hz moves 100 entries, 12 Hz 12000.
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 0, 0.1, 2.0, 1), 100.0);
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 0, 12.0, 2.0, 1), 12000.0);

    // External: one cycle per `divider` beats of the measured tempo.
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 1, 12.0, 2.0, 1), 2000.0);
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 1, 12.0, 2.0, 4), 500.0);
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 1, 12.0, 0.1, 1), 100.0); // no tempo measured yet: 10 s a cycle
    EXPECT_DOUBLE_EQ (*MyThread::entriesFor (10.0, 1, 12.0, 0.1, 4), 25.0); // and 40 s with divider 4

    EXPECT_FALSE (MyThread::entriesFor (10.0, 2, 1.0, 2.0, 1).has_value());
    EXPECT_FALSE (MyThread::entriesFor (10.0, -1, 1.0, 2.0, 1).has_value());
}

TEST (Advance, StandsStillOnASpeedThatIsNotFiniteOrIsNegative)
{
    const MyThread::Motion previous { 7, 0.25 };

    for (const auto x : { MyThread::entriesFor (10.0, 1, 1.0, inf, 1),
                          MyThread::entriesFor (10.0, 1, 1.0, nan, 1),
                          MyThread::entriesFor (10.0, 1, 1.0, 2.0, 0),
                          MyThread::entriesFor (10.0, 1, 1.0, 0.0, 0),
                          MyThread::entriesFor (-5.0, 0, 1.0, 2.0, 1),
                          MyThread::entriesFor (10.0, 0, -3.0, 2.0, 1) })
    {
        const auto next = MyThread::advanceFor (x, previous);
        EXPECT_EQ (next.advance, 0);
        EXPECT_EQ (next.fraction, previous.fraction);
    }
}

TEST (Advance, AnUnknownSyncModeKeepsThePreviousAdvance)
{
    const auto first = MyThread::advanceFor (MyThread::entriesFor (10.0, 2, 1.0, 2.0, 1), {});
    EXPECT_EQ (first.advance, 1);

    const auto later = MyThread::advanceFor (std::nullopt, { 345, 0.5 });
    EXPECT_EQ (later.advance, 345);
    EXPECT_EQ (later.fraction, 0.5);
}

TEST (Advance, CarriesTheFractionOfAnEntryToTheNextStep)
{
    auto motion = MyThread::advanceFor (2.5, {});
    EXPECT_EQ (motion.advance, 2);
    EXPECT_DOUBLE_EQ (motion.fraction, 0.5);

    motion = MyThread::advanceFor (2.5, motion);
    EXPECT_EQ (motion.advance, 3);
    EXPECT_DOUBLE_EQ (motion.fraction, 0.0);

    // 0.1 Hz at steps of 10.3 ms: 103 entries a step, and nothing lost over many steps.
    motion = {};
    long long moved = 0;

    for (int i = 0; i < 10000; ++i)
    {
        motion = MyThread::advanceFor (MyThread::entriesFor (10.3, 0, 0.1, 0.0, 1), motion);
        moved += motion.advance;
    }

    EXPECT_NEAR ((double) moved, 10000 * 103.0, 1.0);
}

TEST (Advance, WrapsWithinOneTable)
{
    const auto motion = MyThread::advanceFor (250000.75, {});
    EXPECT_EQ (motion.advance, 50000);
    EXPECT_DOUBLE_EQ (motion.fraction, 0.75);

    const auto huge = MyThread::advanceFor (1.0e300, {});
    EXPECT_GE (huge.advance, 0);
    EXPECT_LT (huge.advance, MyThread::tableSize);
}

//==============================================================================
/** A generator stepped by hand with a clock of our own, sending into memory. */
class GeneratorStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.setMidiOutput (0);
        generator->midiDevice = &device;
        generator->beginRun (now);
    }

    /** One step that starts `sinceLastMs` after the previous one ended and
        takes `stepMs` after its first reading of the clock: any further
        reading sees that time pass.
    */
    void step (double sinceLastMs = 10.0, double stepMs = 0.0)
    {
        const double first = now + sinceLastMs;
        const double later = first + stepMs;
        int reading = 0;
        generator->step ([&] { return reading++ == 0 ? first : later; });
        now = later;
    }

    juce::MidiMessage lastSent() const
    {
        const auto sent = ports.getSent();
        return sent.empty() ? juce::MidiMessage() : sent.back().message;
    }

    int lastValue() const { return lastSent().getControllerValue(); }

    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    MidiDevice device { ports };
    std::unique_ptr<MyThread> generator = std::make_unique<MyThread>();
    double now = 5000.0;
};

TEST_F (GeneratorStep, SendsTheValueAtThePositionThenMovesByTheMeasuredTime)
{
    step();
    EXPECT_EQ (lastValue(), 64);
    EXPECT_EQ (generator->index.load(), 100); // 10 ms at 0.1 Hz
    EXPECT_DOUBLE_EQ (generator->elapsedMs.load(), 10.0);

    // A step that takes 3 ms: the next step counts them, as time of the LFO.
    step (10.0, 3.0);
    EXPECT_EQ (generator->index.load(), 200);
    step();
    EXPECT_EQ (generator->index.load(), 330);

    // A late step makes a larger move.
    step (25.0);
    EXPECT_EQ (generator->index.load(), 580);
}

TEST_F (GeneratorStep, AStepAcrossTheEndOfTheTableWrapsToItsStart)
{
    // Saw: the value sent shows the entry read, 0 at the table's start.
    generator->setLfoWaveform (2);

    // 10 ms at 0.1 Hz moves 100 entries.
    for (const auto& [from, to] : { std::pair { MyThread::tableSize - 50, 50 },
                                    std::pair { MyThread::tableSize - 100, 0 },
                                    std::pair { MyThread::tableSize - 1, 99 } })
    {
        generator->index = from;
        step();
        EXPECT_EQ (generator->index.load(), to) << "from " << from;

        step();
        EXPECT_EQ (lastValue(), MyThread::controllerValueFor (generator->sawTable[(size_t) to], 1.0, 63)) << "from " << from;
        EXPECT_EQ (generator->index.load(), to + 100) << "from " << from;
    }
}

TEST_F (GeneratorStep, BuildsAThreeByteControlChangeOnTheChosenChannelAndController)
{
    struct Case
    {
        int channel, cc;
        juce::uint8 status, controller;
    };

    for (const auto& c : { Case { 1, 0, 0xb0, 0 },
                           Case { 16, 127, 0xbf, 127 },
                           Case { 0, 7, 0xb0, 7 }, // below 1: channel 1
                           Case { 17, 74, 0xbf, 74 }, // above 16: channel 16
                           Case { INT_MIN, 9, 0xb0, 9 },
                           Case { INT_MAX, 9, 0xbf, 9 },
                           Case { 5, 200, 0xb4, 72 } }) // the controller is masked to 7 bits
    {
        generator->midiChannel = c.channel;
        generator->ccNumber = c.cc;
        step();

        const auto message = lastSent();
        ASSERT_EQ (message.getRawDataSize(), 3);
        EXPECT_EQ (message.getRawData()[0], c.status) << c.channel;
        EXPECT_EQ (message.getRawData()[1], c.controller) << c.cc;
    }
}

TEST_F (GeneratorStep, SendsAtEveryStepAlsoWhenTheValueStaysTheSame)
{
    generator->depth = 0.0;
    generator->centerValue = 90;

    for (int i = 0; i < 5; ++i)
        step();

    const auto sent = ports.getSent();
    ASSERT_EQ (sent.size(), 5u);

    for (const auto& s : sent)
        EXPECT_EQ (s.message.getControllerValue(), 90);
}

TEST_F (GeneratorStep, AnotherWaveformTakesOverAtTheSamePosition)
{
    generator->index = 75000;
    generator->rate = 0.0;
    step();
    EXPECT_EQ (lastValue(), 0); // sine's trough

    generator->setLfoWaveform (1);
    step();
    EXPECT_EQ (lastValue(), 127); // square's high half, same entry

    for (int unknown : { -1, 4, 1000 })
    {
        generator->setLfoWaveform (unknown);
        EXPECT_EQ (generator->currentTable.load(), generator->squareTable.data());
    }

    generator->setLfoWaveform (2);
    EXPECT_EQ (generator->currentTable.load(), generator->sawTable.data());
    generator->setLfoWaveform (3);
    EXPECT_EQ (generator->currentTable.load(), generator->triangleTable.data());
    generator->setLfoWaveform (0);
    EXPECT_EQ (generator->currentTable.load(), generator->sineTable.data());
}

TEST (BeatPosition, IsThePhaseOfTheBeatInCyclesOfDividerBeats)
{
    struct Case
    {
        double beats;
        int divider, position;
    };

    for (const auto& c : { Case { 0.0, 1, 0 },
                           Case { 1.5, 1, 50000 },
                           Case { 1.5, 2, 75000 },
                           Case { 1.5, 3, 50000 },
                           Case { 1.5, 4, 37500 },
                           Case { 7.25, 4, 81250 },
                           Case { -0.25, 1, 75000 }, // before the origin: the cycle before
                           Case { 1.5, 0, 50000 }, // a divider below 1 counts as 1
                           Case { 1.5, -3, 50000 },
                           Case { 1.0e12 + 0.5, 1, 50000 },
                           Case { 0.9999999999, 1, MyThread::tableSize - 1 },
                           Case { inf, 1, 0 },
                           Case { -inf, 1, 0 },
                           Case { nan, 2, 0 } })
        EXPECT_EQ (MyThread::positionForBeats (c.beats, c.divider), c.position) << c.beats << " beats, divider " << c.divider;
}

TEST_F (GeneratorStep, ExternalSyncSendsTheBeatsPositionAtTheMomentOfSending)
{
    // Two beats a second from beat 0 at 5000 ms; saw, so the value shows the entry.
    generator->syncMode = 1;
    generator->divider = 4;
    generator->setLfoWaveform (2);
    generator->beatLine.publish ({ 5000.0, 0.0, 0.002 });

    // The clock is read before the send, once: a step that takes 3 ms still
    // sends the value for the moment it read.
    step (250.0, 3.0);
    const int atRead = MyThread::positionForBeats (0.5, 4);
    EXPECT_EQ (generator->index.load(), atRead);
    EXPECT_EQ (lastValue(), MyThread::controllerValueFor (generator->sawTable[(size_t) atRead], 1.0, 63));

    // The position is the beat's, not a sum of moves: a late step lands where the beat is.
    step (747.0);
    EXPECT_EQ (generator->index.load(), MyThread::positionForBeats (2.0, 4));
    generator->divider = 1;
    step (250.0);
    EXPECT_EQ (generator->index.load(), MyThread::positionForBeats (2.5, 1));
}

TEST_F (GeneratorStep, ExternalSyncBeforeAnyClockWaitsAtTheStartOfTheWave)
{
    generator->syncMode = 1;

    for (int i = 0; i < 3; ++i)
    {
        step (100.0);
        EXPECT_EQ (generator->index.load(), 0);
        EXPECT_EQ (lastValue(), 64);
    }
}

TEST_F (GeneratorStep, InInternalSyncASongPositionPointerStartsTheWaveAgainFromItsStamp)
{
    step();
    step();
    ASSERT_EQ (generator->index.load(), 200);

    // A pointer 4 ms before the next step's reading: that step sends the
    // start of the wave and moves on by the 4 ms since the pointer.
    generator->beatLine.publish ({ now + 6.0, 0.0, 0.0 }, true);
    step();
    EXPECT_EQ (lastValue(), 64);
    EXPECT_EQ (generator->index.load(), 40);

    // Once only.
    step();
    EXPECT_EQ (generator->index.load(), 140);
}

TEST_F (GeneratorStep, APointerWhileStoppedIsNoRestartOfTheNextRun)
{
    generator->beatLine.publish ({ now, 0.0, 0.0 }, true);
    now += 1000.0;
    generator->beginRun (now);
    step();
    step();
    EXPECT_EQ (generator->index.load(), 200);
}

TEST_F (GeneratorStep, ABeginningRunStartsAtTheFirstEntryWithAFreshTimeBase)
{
    step();
    step();
    ASSERT_EQ (generator->index.load(), 200);

    // However long the pause, the first move of the new run covers only its own time.
    now += 1.0e9;
    generator->beginRun (now);
    step();
    EXPECT_EQ (lastValue(), 64);
    EXPECT_EQ (generator->index.load(), 100);
}

TEST_F (GeneratorStep, SendsNothingWithoutAnOutputAndKeepsStepping)
{
    device.setMidiOutput (-1);
    step();
    step();
    EXPECT_EQ (ports.getSentCount(), 0u);
    EXPECT_EQ (generator->index.load(), 200);
}
} // namespace
