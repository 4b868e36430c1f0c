/*
 * Tests that the relay port system copies the beat line drawn by the engine's clock follower into
 * a shared rack line, and that it restarts that line whenever the engine's line restarts. The
 * fixture chains the systems: in-memory ports, then the restart-on-start wrapper, then the relay,
 * with the engine opening its inputs through the relay. Each test delivers messages on the
 * in-memory input and compares the two lines. Without a source set on the relay, the rack line is
 * left untouched.
 */
#include "headless/BeatRelayPortSystem.h"
#include "engine/LinkedEngine.h"
#include "headless/RestartOnStartPortSystem.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

namespace
{
// A clock box, the rack's decorators and the port manager, as ondulo-headless links them.
class RelayingTheBeat : public ::testing::Test
{
protected:
    // Opens the one in-memory input as the engine's sync input. Because the engine was built on
    // the relay, the input is opened through the relay and its wrapped systems.
    void openSyncInput() { ASSERT_TRUE (engine.getMidiDevice().openMidiInputSync (memory.getInputs()[0].identifier)); }

    // Stamped on arrival by the input, as the real ones are.
    void deliver (const juce::MidiMessage& message) { ASSERT_EQ (memory.deliver ("Clock Box", message), 1); }

    // Reads both lines after a delivery and requires the relayed one to match exactly, with no
    // tolerance, in origin time, origin beat and slope.
    void expectSameLine()
    {
        const auto drawn = engine.getProcessingCore().thread.beatLine.read();
        const auto relayed = rackLine.read();
        EXPECT_EQ (relayed.originMs, drawn.originMs);
        EXPECT_EQ (relayed.originBeats, drawn.originBeats);
        EXPECT_EQ (relayed.beatsPerMs, drawn.beatsPerMs);
    }

    // Declared in wrapping order, so each system is built after the one it wraps and destroyed
    // before it. The engine, declared last, is torn down first.
    InMemoryMidiPortSystem memory { { "Clock Box" }, {} };
    RestartOnStartPortSystem restartOnStart { memory };
    SharedBeatLine rackLine;
    BeatRelayPortSystem relay { restartOnStart, rackLine };
    LinkedEngine engine { relay };
};
} // namespace

TEST_F (RelayingTheBeat, TheRackFollowsTheLineTheClockFollowerDraws)
{
    // Points the relay at the engine's own line, the one the clock follower draws.
    relay.setSource (&engine.getProcessingCore().thread.beatLine);
    openSyncInput();

    // 96 clocks, at MIDI's 24 per quarter note, are four beats. The lines are compared after every
    // single clock, not only at the end.
    for (int i = 0; i < 96; ++i)
    {
        deliver (juce::MidiMessage::midiClock());
        expectSameLine();
    }

    EXPECT_GT (rackLine.read().originMs, 0.0) << "a line was drawn";
    // Clocks alone draw and move the line but never count as a restart.
    EXPECT_EQ (rackLine.getRestarts(), 0u);
}

TEST_F (RelayingTheBeat, APointerOrAStartRestartsTheRackAtItsStamp)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        std::uint32_t restarts; // after it
    };

    // The expected restarts are running totals. A pointer makes 1, a Start makes 2 because the
    // wrapper takes it as a pointer, and a Stop or a control change leaves the total at 2.
    const Case cases[] = {
        { "a Song Position Pointer", juce::MidiMessage::songPositionPointer (0), 1 },
        { "a Start, taken as one", juce::MidiMessage::midiStart(), 2 },
        { "a Stop", juce::MidiMessage::midiStop(), 2 },
        { "a control change", juce::MidiMessage::controllerEvent (1, 1, 1), 2 },
    };

    relay.setSource (&engine.getProcessingCore().thread.beatLine);
    openSyncInput();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deliver (c.message);

        EXPECT_EQ (rackLine.getRestarts(), c.restarts);
        expectSameLine();

        // The rack's restart count and restart time must match the engine line's after every
        // message, not only the line's shape.
        EXPECT_EQ (rackLine.getRestarts(), engine.getProcessingCore().thread.beatLine.getRestarts());
        EXPECT_EQ (rackLine.getRestartMs(), engine.getProcessingCore().thread.beatLine.getRestartMs());
    }
}

TEST_F (RelayingTheBeat, WithoutASourceTheInputIsTheWrappedOne)
{
    openSyncInput();
    deliver (juce::MidiMessage::midiClock());
    deliver (juce::MidiMessage::songPositionPointer (0));

    EXPECT_EQ (rackLine.getRestarts(), 0u);
    // With no source, the engine still hears the pointer and restarts its own line once, while the
    // rack line stays at 0.
    EXPECT_EQ (engine.getProcessingCore().thread.beatLine.getRestarts(), 1u);
}

TEST_F (RelayingTheBeat, AnInputClosedRelaysNoMore)
{
    relay.setSource (&engine.getProcessingCore().thread.beatLine);
    openSyncInput();
    engine.getMidiDevice().closeMidiInputSync();

    // Once the input is closed, the in-memory system finds no receiver (0). Nothing reaches the
    // rack line, and the event log records that the input was released.
    EXPECT_EQ (memory.deliver ("Clock Box", juce::MidiMessage::songPositionPointer (0)), 0);
    EXPECT_EQ (rackLine.getRestarts(), 0u);
    EXPECT_TRUE (memory.takeEvents().contains ("release input Clock Box"));
}
