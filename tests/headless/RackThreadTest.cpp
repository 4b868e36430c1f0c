/*
 * Tests RackThread, which steps the generator and sends each step's controller messages through
 * the outputs attached to its port slots. The RackThreadStep fixture drives step() by hand with a
 * fake clock. It checks the order of sends, messages dropped by a released slot, connection state,
 * the lateness histogram and the external-sync counters. The order of calls is: apply the rack to
 * the generator to get a layout, attach outputs by port slot, then beginRun before the first step.
 * RackThreadRun instead lets the thread run on its own, and swaps an output while it sends.
 */
#include "headless/RackThread.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test LFO is on at rate 1.0 and differs only by output and controller.
RackSettings::Lfo lfoOn (const juce::String& output, int controller)
{
    RackSettings::Lfo lfo;
    lfo.outputName = output;
    lfo.controller = controller;
    lfo.rate = 1.0;
    return lfo;
}

/** The rack's thread stepped by hand with a clock of our own, sending into memory. */
class RackThreadStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The LFOs alternate between two outputs, so the layout groups 1 and 3 on Synth A's slot
        // and 2 and 4 on Synth B's.
        rack.lfos = { lfoOn ("Synth A", 1), lfoOn ("Synth B", 2), lfoOn ("Synth A", 3), lfoOn ("Synth B", 4) };
        // apply gives the layout: each LFO's counter slot, each LFO's port slot, and the name of
        // each port slot.
        layout = thread->getGenerator().apply (rack);
        attach (0);
        attach (1);
        // The run starts at `now`, and later steps are timed against it.
        thread->beginRun (now);
    }

    void attach (int portSlot)
    {
        // An unknown name yields an empty identifier.
        const auto identifier = identifierOf (layout.portNames[(size_t) portSlot]);
        thread->attachOutput (portSlot, ports.openOutput (identifier));
    }

    juce::String identifierOf (const juce::String& name)
    {
        for (const auto& port : ports.getOutputs())
            if (port.name == name)
                return port.identifier;

        return {};
    }

    /** One step that starts `sinceLastMs` after the previous one ended and
        takes `stepMs` after its first reading of the clock.
    */
    void step (double sinceLastMs = 10.0, double stepMs = 0.0)
    {
        const double first = now + sinceLastMs;
        const double later = first + stepMs;
        int reading = 0;
        // The clock returns `first` on its first reading and `later` on every reading after. So a
        // step starts at `first` and ends at `later`.
        thread->step ([&] { return reading++ == 0 ? first : later; });
        // The next step's pause is measured from the end of this one.
        now = later;
    }

    juce::StringArray sentLines() const
    {
        juce::StringArray lines;

        for (const auto& s : ports.getSent())
            lines.add (s.port + " " + juce::String (s.message.getControllerNumber()));

        return lines;
    }

    // An in-memory system with no inputs and two outputs, which records every message sent.
    InMemoryMidiPortSystem ports { {}, { "Synth A", "Synth B" } };
    std::unique_ptr<RackThread> thread = std::make_unique<RackThread>();
    RackSettings rack;
    RackGenerator::Layout layout;
    // The run starts at 5000 ms, so every time in these tests is an offset from a non-zero start.
    double now = 5000.0;
};

TEST_F (RackThreadStep, SendsEachPortsMessagesTogetherPortByPort)
{
    step();
    step();
    // Within a step, all of port A's messages go before port B's, and within a port the LFOs keep
    // rack order.
    EXPECT_EQ (sentLines(),
               juce::StringArray ({ "Synth A 1", "Synth A 3", "Synth B 2", "Synth B 4", "Synth A 1", "Synth A 3", "Synth B 2", "Synth B 4" }));

    const auto counts = thread->getCounters().read();
    EXPECT_EQ (counts.steps, 2u);

    // After two steps, each LFO's counter slot holds 2 messages.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (counts.messages[(size_t) layout.slotOfLfo[(size_t) i]], 2u) << i;
}

TEST_F (RackThreadStep, APortWithoutAnOutputDropsItsMessagesAndTheOthersGoOn)
{
    // Releasing slot 1 leaves slot 0's output in place.
    thread->releaseOutput (1);
    EXPECT_FALSE (thread->hasOutput (1));
    EXPECT_TRUE (thread->hasOutput (0));
    step();
    EXPECT_EQ (sentLines(), juce::StringArray ({ "Synth A 1", "Synth A 3" }));

    // Only what went out is counted.
    const auto counts = thread->getCounters().read();
    EXPECT_EQ (counts.messages[(size_t) layout.slotOfLfo[0]], 1u);
    // LFO 2 sends to the released Synth B, so nothing is counted in its slot.
    EXPECT_EQ (counts.messages[(size_t) layout.slotOfLfo[1]], 0u);

    // Attached again, it sends from the next step.
    ports.clearSent();
    attach (1);
    step();
    EXPECT_EQ (sentLines(), juce::StringArray ({ "Synth A 1", "Synth A 3", "Synth B 2", "Synth B 4" }));
}

TEST_F (RackThreadStep, AnOutputWhosePortRestartedIsNotConnected)
{
    EXPECT_TRUE (thread->isOutputConnected (0));
    // A restarted in-memory port makes the output opened on it report not connected. Slot 2 holds
    // no output and -1 is out of range, and both also report false.
    ports.restartPort (identifierOf ("Synth A"));
    EXPECT_FALSE (thread->isOutputConnected (0));
    EXPECT_TRUE (thread->isOutputConnected (1));
    EXPECT_FALSE (thread->isOutputConnected (2));
    EXPECT_FALSE (thread->isOutputConnected (-1));
}

TEST_F (RackThreadStep, CountsHowLateEachStepBeganAfterItsPause)
{
    // 100 steps a second: a pause of 10 ms after each step's sends.
    step(); // the first has no pause before it
    step (10.0); // on time
    step (13.0, 1.0); // 3 ms late, and takes 1 ms
    step (10.5); // counted from the end of the last: 0.5 ms late

    const auto counts = thread->getCounters().read();
    EXPECT_EQ (counts.steps, 4u);
    EXPECT_EQ (counts.lateness[0], 2u);
    EXPECT_EQ (counts.lateness[(size_t) RackCounters::bucketOf (3.0)], 1u);
    EXPECT_EQ (counts.lateness[(size_t) RackCounters::bucketOf (0.5)], 1u);
}

TEST_F (RackThreadStep, InExternalSyncCountsTheTempoAndHowLongAfterItsBeatEachValueLeft)
{
    rack.lfos[0].syncMode = SyncMode::external;
    thread->getGenerator().apply (rack);
    // 0.002 beats per millisecond times 60000 is 120 beats a minute, the tempo expected below.
    thread->getGenerator().beatLine.publish ({ now, 0.0, 0.002 });

    step (10.0, 2.5);
    const auto counts = thread->getCounters().read();
    const auto external = (size_t) layout.slotOfLfo[0];
    EXPECT_TRUE (counts.external[external]);
    // The step's sends come 2.5 ms after its first clock reading, and that delay is the offset
    // counted for the external LFO.
    EXPECT_DOUBLE_EQ (counts.offsetMs[external], 2.5);
    EXPECT_FALSE (counts.external[(size_t) layout.slotOfLfo[1]]);
    EXPECT_DOUBLE_EQ (counts.tempoBpm, 120.0);
}

//==============================================================================
TEST (RackThreadRun, SendsFromItsOwnThreadWhileOutputsAreHandedOver)
{
    InMemoryMidiPortSystem ports { {}, { "Synth A", "Synth B" } };
    auto thread = std::make_unique<RackThread>();
    RackSettings rack;
    rack.lfos = { lfoOn ("Synth A", 1), lfoOn ("Synth B", 2) };
    const auto layout = thread->getGenerator().apply (rack);
    const auto outputs = ports.getOutputs();

    thread->attachOutput (0, ports.openOutput (outputs[0].identifier));
    // Only slot 0 has an output when the thread starts, so Synth B stays silent until it is
    // attached.
    thread->startAtTopPriority();

    auto sentOn = [&] (const juce::String& name) {
        size_t n = 0;

        for (const auto& s : ports.getSent())
            n += s.port == name ? 1u : 0u;

        return n;
    };

    ASSERT_TRUE (waitFor ([&] { return sentOn ("Synth A") >= 5; }, 20000));
    EXPECT_EQ (sentOn ("Synth B"), 0u);

    // Handed over while it runs, again and again.
    for (int i = 0; i < 20; ++i)
    {
        // Attaching and releasing slot 1 repeatedly while the thread is stepping exercises the
        // handover against a thread that is sending at the same time.
        thread->attachOutput (1, ports.openOutput (outputs[1].identifier));
        thread->releaseOutput (1);
    }

    thread->attachOutput (1, ports.openOutput (outputs[1].identifier));
    const auto before = sentOn ("Synth B");
    ASSERT_TRUE (waitFor ([&] { return sentOn ("Synth B") >= before + 5; }, 20000));

    thread->stop();
    // After stop(), the thread is no longer running, so the counters read below no longer change.
    EXPECT_FALSE (thread->isThreadRunning());
    const auto counts = thread->getCounters().read();
    EXPECT_GE (counts.messages[(size_t) layout.slotOfLfo[0]], 5u);

    // The outputs are released with the thread.
    thread.reset();
    EXPECT_EQ (ports.getOpenOutputCount(), 0);
}
} // namespace
