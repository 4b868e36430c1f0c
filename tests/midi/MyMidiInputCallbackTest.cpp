#include "midi/MyMidiInputCallback.h"
#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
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
            callback.handleMessageAt (juce::MidiMessage::midiClock(), (std::uint32_t) (std::uint64_t) stampMs);
        }
    }

    void deliver (const juce::MidiMessage& message) { callback.handleMessageAt (message, (std::uint32_t) (std::uint64_t) stampMs); }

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

TEST_F (Follower, TimesClocksThatArriveByTheCounterNotByTheirOwnStamps)
{
    // Each clock's own stamp says half a second after the one before (5 BPM);
    // they arrive a few milliseconds apart. The counter is read around each
    // delivery, so the measured beat must lie between these readings.
    std::vector<std::uint32_t> before, after;

    for (int i = 0; i < 26; ++i)
    {
        auto clock = juce::MidiMessage::midiClock();
        clock.setTimeStamp (100.0 + 0.5 * i);
        before.push_back (MyMidiInputCallback::stampNow());
        callback.handleIncomingMidiMessage (nullptr, clock);
        after.push_back (MyMidiInputCallback::stampNow());
        juce::Thread::sleep (2);
    }

    // The 26th clock reports the beat from the first clock to the 25th.
    ASSERT_NE (tempo(), 0.1);
    const auto beatMs = std::lround (1000.0 / tempo());
    EXPECT_GE (beatMs, (long) (before[24] - after[0]));
    EXPECT_LE (beatMs, (long) (after[24] - before[0]));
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

    EXPECT_TRUE (core.isRunning());
    EXPECT_LT (core.thread.index.load(), 5000);
    EXPECT_EQ (callback.getClockTempo().getTickCount(), 0);

    // The partial beat is dropped: the 26th clock after the pointer reports.
    clocks (25, 120.0);
    EXPECT_EQ (tempo(), 0.1);
    clocks (1, 120.0);
    EXPECT_DOUBLE_EQ (tempo(), 2.0);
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

TEST (FollowerStamp, IsTheMillisecondCounterTruncated)
{
    const auto before = (std::uint32_t) (std::uint64_t) juce::Time::getMillisecondCounterHiRes();
    const auto stamp = MyMidiInputCallback::stampNow();
    const auto after = (std::uint32_t) (std::uint64_t) juce::Time::getMillisecondCounterHiRes();
    EXPECT_LE ((std::uint32_t) (stamp - before), (std::uint32_t) (after - before));
}
} // namespace
