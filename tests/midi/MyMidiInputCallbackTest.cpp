#include "midi/MyMidiInputCallback.h"
#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/ForwardingPortSystem.h"
#include "midi/MidiDevice.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
/** The port manager's clock follower driving a real core, fed messages with stamps of our own. */
class Follower : public ::testing::Test
{
protected:
    Follower() { engine.getMidiDevice().setMidiOutput (0); }

    /** Clocks at a steady tempo from the current stamp on. */
    void clocks (int count, double bpm)
    {
        for (int i = 0; i < count; ++i)
        {
            stampMs += 60000.0 / bpm / 24.0;
            callback.handleMessageAt (juce::MidiMessage::midiClock(), stampMs);
        }
    }

    void deliver (const juce::MidiMessage& message) { callback.handleMessageAt (message, stampMs); }

    double tempo() const { return core.thread.clockBeatRate.load(); }

    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    LinkedEngine engine { ports };
    ProcessingCore& core = engine.getProcessingCore();
    MyMidiInputCallback& callback = engine.getMidiDevice().getInputCallback();
    double stampMs = 10000.3; // keeps the stamps clear of whole milliseconds
};

TEST_F (Follower, WritesTheMeasuredTempoOnceABeatIsComplete)
{
    clocks (25, 120.0);
    EXPECT_EQ (tempo(), 0.1); // still the value from construction

    clocks (1, 120.0);
    EXPECT_DOUBLE_EQ (tempo(), 2.0);

    clocks (50, 90.0);
    EXPECT_NEAR (tempo(), 1.5, 0.01);
}

TEST_F (Follower, TimesClocksByTheStampsTheirInputGaveThem)
{
    // Delivered at once, stamped 200 ms apart (12.5 BPM) by their input: the
    // stamps are the clock's times, not the moments of handling.
    for (int i = 0; i < 26; ++i)
    {
        auto clock = juce::MidiMessage::midiClock();
        clock.setTimeStamp (100.0 + 0.2 * i);
        callback.handleIncomingMidiMessage (nullptr, clock);
    }

    EXPECT_NEAR (tempo(), 1000.0 / 4800.0, 1e-9);
    EXPECT_NEAR (callback.getClockPhase().getClockPeriodMs(), 200.0, 1e-6);
}

TEST_F (Follower, OtherMessagesChangeNothing)
{
    clocks (10, 120.0);

    for (const auto& message : { juce::MidiMessage::midiStart(),
                                 juce::MidiMessage::midiContinue(),
                                 juce::MidiMessage::midiStop(),
                                 juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                 juce::MidiMessage::controllerEvent (1, 1, 5),
                                 juce::MidiMessage::createSysExMessage ("\x01\x02", 2) })
        deliver (message);

    const juce::uint8 partial[] = { 0xf0, 0x01 };
    callback.handlePartialSysexMessage (nullptr, partial, 2, 0.0);

    EXPECT_EQ (callback.getClockTempo().getTickCount(), 9);
    EXPECT_FALSE (core.isRunning());

    clocks (16, 120.0);
    EXPECT_DOUBLE_EQ (tempo(), 2.0);
}

TEST_F (Follower, SongPositionPointerRestartsARunningGeneratorAtTheStartOfItsWave)
{
    core.start();
    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() >= 5000; }));

    clocks (10, 120.0);
    deliver (juce::MidiMessage::songPositionPointer (64));
    EXPECT_EQ (callback.getClockTempo().getTickCount(), 0);

    // The generator, not this thread, goes back to the start, at its next step.
    EXPECT_TRUE (waitFor ([&] { return core.thread.index.load() < 5000; }));
    EXPECT_TRUE (core.isRunning());

    // The partial beat is dropped: the 26th clock after the pointer reports.
    clocks (25, 120.0);
    EXPECT_EQ (tempo(), 0.1);
    clocks (1, 120.0);
    EXPECT_DOUBLE_EQ (tempo(), 2.0);
}

/** Outputs whose sends wait while the test holds them, to catch the
    generator in the middle of a step.
*/
class HeldPorts : public ForwardingPortSystem
{
public:
    using ForwardingPortSystem::ForwardingPortSystem;

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto port = inner.openOutput (identifier);
        return port == nullptr ? nullptr : std::make_unique<HeldOutput> (std::move (port), *this);
    }

    std::mutex hold;
    std::atomic<bool> sending { false };

private:
    struct HeldOutput : ForwardingOutput
    {
        HeldOutput (std::unique_ptr<Output> p, HeldPorts& o) : ForwardingOutput (std::move (p)), owner (o) {}

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            owner.sending = true;
            const std::lock_guard<std::mutex> held (owner.hold);
            owner.sending = false;
            port->sendMessageNow (message);
        }

        HeldPorts& owner;
    };
};

TEST (FollowerAndGenerator, SongPositionPointerNeverWaitsForTheGeneratorsStep)
{
    InMemoryMidiPortSystem memory { {}, { "Synth" } };
    HeldPorts ports { memory };
    LinkedEngine engine { ports };
    ASSERT_TRUE (engine.getMidiDevice().openMidiOutput (memory.getOutputs()[0].identifier));
    auto& core = engine.getProcessingCore();

    std::unique_lock<std::mutex> held (ports.hold);
    core.start();
    ASSERT_TRUE (waitFor ([&] { return ports.sending.load(); }));

    // The generator is stuck in its send: the pointer is still taken at once.
    const auto before = core.thread.beatLine.getRestarts();
    engine.getMidiDevice().getInputCallback().handleMessageAt (juce::MidiMessage::songPositionPointer (0), 1000.0);
    EXPECT_EQ (core.thread.beatLine.getRestarts(), before + 1);

    held.unlock();
    EXPECT_TRUE (core.isRunning());
}

TEST_F (Follower, SongPositionPointerInInternalOrExternalSyncLeavesAStoppedGeneratorStopped)
{
    for (int mode : { 0, 1 })
    {
        core.thread.syncMode = mode;
        deliver (juce::MidiMessage::songPositionPointer (0));
        EXPECT_FALSE (core.isRunning()) << mode;
    }

    EXPECT_EQ (ports.getSentCount(), 0u);
}

TEST (FollowerWithoutCore, IgnoresMessagesBeforeItHasACore)
{
    MyMidiInputCallback callback;
    callback.handleMessageAt (juce::MidiMessage::songPositionPointer (0), 1);
    callback.handleMessageAt (juce::MidiMessage::midiClock(), 2);
    EXPECT_EQ (callback.getClockTempo().getTickCount(), 0);
}

TEST (FollowerStamp, IsTheHighResolutionCounterInSeconds)
{
    const auto before = juce::Time::getMillisecondCounterHiRes();
    const auto stamp = MyMidiInputCallback::stampNow();
    const auto after = juce::Time::getMillisecondCounterHiRes();
    // Within a microsecond of rounding, between the two readings.
    EXPECT_GE (stamp * 1000.0, before - 0.001);
    EXPECT_LE (stamp * 1000.0, after + 0.001);
}
} // namespace
