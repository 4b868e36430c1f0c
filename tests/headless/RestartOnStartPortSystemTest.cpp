/*
 * Tests RestartOnStartPortSystem, a MidiPortSystem that wraps another. Its inputs hand a MIDI
 * Start to the program's callback as a Song Position Pointer to beat 0. Other messages, output
 * opening, port lists and connection state pass through from the wrapped system.
 * InMemoryMidiPortSystem::deliver pushes messages into started inputs, and Recorder collects what
 * reaches the callback. A stub checks a Start delivered during release, and a parameterised
 * fixture runs a LinkedEngine with and without the wrapper.
 */
#include "headless/RestartOnStartPortSystem.h"
#include "engine/LinkedEngine.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace
{
// Records what reaches the program's side of the input.
struct Recorder : juce::MidiInputCallback
{
    // Appends each message in arrival order, which the tests compare against what was delivered.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override { received.add (message); }
    juce::Array<juce::MidiMessage> received;
};

// One Start message, shared by all the tests below.
const auto start = juce::MidiMessage::midiStart();
} // namespace

TEST (RestartOnStart, StartReachesTheCallbackAsASongPositionPointerToTheBeginning)
{
    InMemoryMidiPortSystem memory { { "Clock Box" }, {} };
    RestartOnStartPortSystem ports { memory };
    Recorder recorder;
    auto input = ports.openInput (ports.getInputs()[0].identifier, recorder);
    ASSERT_NE (input, nullptr);
    // An input delivers only once started, as the count of zero further down shows.
    input->start();

    // The Clock, Continue, Stop, a pointer to beat 16 and a controller message must all pass
    // through unchanged.
    const juce::MidiMessage others[] = { juce::MidiMessage::midiClock(), juce::MidiMessage::midiContinue(), juce::MidiMessage::midiStop(), juce::MidiMessage::songPositionPointer (16), juce::MidiMessage::controllerEvent (1, 1, 1) };
    memory.deliver ("Clock Box", start);

    for (const auto& other : others)
        memory.deliver ("Clock Box", other);

    // That is 6 messages: the converted Start first, then the five others in delivery order.
    ASSERT_EQ (recorder.received.size(), 6);
    EXPECT_TRUE (recorder.received[0].isSongPositionPointer());
    EXPECT_EQ (recorder.received[0].getSongPositionPointerMidiBeat(), 0);

    // The tests compare descriptions rather than the messages themselves.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (recorder.received[i + 1].getDescription(), others[i].getDescription());
}

TEST (RestartOnStart, AnInputOpenedByItsIdentifierTurnsStartTooAndTellsItsConnection)
{
    InMemoryMidiPortSystem memory { { "Clock Box" }, {} };
    RestartOnStartPortSystem ports { memory };
    Recorder recorder;
    // The identifier comes from the wrapped system, and opens just as one from the wrapper's own
    // list does.
    const auto identifier = memory.getInputs()[0].identifier;
    auto input = ports.openInput (identifier, recorder);
    ASSERT_NE (input, nullptr);
    input->start();
    memory.deliver ("Clock Box", start);

    ASSERT_EQ (recorder.received.size(), 1);
    EXPECT_TRUE (recorder.received[0].isSongPositionPointer());
    EXPECT_TRUE (input->isConnected());
    EXPECT_EQ (ports.getInputs().size(), 1);

    // Restarting the port disconnects the wrapped input, and the wrapper reports that. An unknown
    // identifier opens nothing.
    memory.restartPort (identifier);
    EXPECT_FALSE (input->isConnected());
    EXPECT_EQ (ports.openInput (juce::String ("no such port"), recorder), nullptr);
}

TEST (RestartOnStart, StoppedAndReleasedInputsDeliverNothing)
{
    InMemoryMidiPortSystem memory { { "Clock Box" }, { "Synth" } };
    RestartOnStartPortSystem ports { memory };
    Recorder recorder;

    // Index 1 is past the single input. juce::Array's [] then gives a default MidiDeviceInfo,
    // whose empty identifier opens nothing.
    EXPECT_EQ (ports.openInput (ports.getInputs()[1].identifier, recorder), nullptr);
    EXPECT_EQ (MidiPortSystem::namesOf (ports.getOutputs()), juce::StringArray ("Synth"));
    EXPECT_NE (ports.openOutput (ports.getOutputs()[0].identifier), nullptr);

    auto input = ports.openInput (ports.getInputs()[0].identifier, recorder);
    // deliver returns how many inputs took the message. An input that is open but not started
    // takes none.
    EXPECT_EQ (memory.deliver ("Clock Box", start), 0); // not started
    input->start();
    input->stop();
    EXPECT_EQ (memory.deliver ("Clock Box", start), 0);
    // Releasing the wrapper's input releases the wrapped one, so none stay open.
    input = nullptr;
    EXPECT_EQ (memory.getOpenInputCount(), 0);
    EXPECT_TRUE (recorder.received.isEmpty());
}

namespace
{
/** One input whose port still delivers a Start while it is being released,
    as a port whose delivery in progress ends inside its release does.
*/
class StartOnReleasePorts : public MidiPortSystem
{
public:
    // The one input's identifier is "in-1", the one the test opens.
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return { juce::MidiDeviceInfo ("Sequencer", "in-1") }; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return {}; }

    std::unique_ptr<Input> openInput (const juce::String&, juce::MidiInputCallback& callback) override
    {
        return std::make_unique<StartOnRelease> (callback);
    }

    std::unique_ptr<Output> openOutput (const juce::String&) override { return nullptr; }

private:
    class StartOnRelease : public Input
    {
    public:
        explicit StartOnRelease (juce::MidiInputCallback& callbackToUse) : callback (callbackToUse) {}
        // The callback is called from inside the destructor, as a delivery finishing during
        // release would be.
        ~StartOnRelease() override { callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiStart()); }

        void start() override {}
        void stop() override {}
        bool isConnected() override { return true; }

    private:
        juce::MidiInputCallback& callback;
    };
};
} // namespace

TEST (RestartOnStart, AStartThatThePortDeliversWhileItIsReleasedStillArrives)
{
    StartOnReleasePorts stub;
    RestartOnStartPortSystem ports { stub };
    Recorder recorder;
    auto input = ports.openInput ("in-1", recorder);
    ASSERT_NE (input, nullptr);
    // Releasing the input runs the stub's destructor. The Start it delivers then must still be
    // converted while the wrapper's own input is going away.
    input = nullptr;

    ASSERT_EQ (recorder.received.size(), 1);
    EXPECT_TRUE (recorder.received[0].isSongPositionPointer());
    EXPECT_EQ (recorder.received[0].getSongPositionPointerMidiBeat(), 0);
}

namespace
{
// The program's sync input, with or without the option, on a running
// generator: at 0.1 Hz its position moves 10000 entries a second and wraps
// after ten seconds.
class StartOnTheSyncInput : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The parameter chooses between the wrapper over memory and memory alone.
        if (GetParam())
            wrapped = std::make_unique<RestartOnStartPortSystem> (memory);

        // The cast gives both branches of ?: the type MidiPortSystem&.
        engine = std::make_unique<LinkedEngine> (wrapped != nullptr ? *wrapped : static_cast<MidiPortSystem&> (memory));
        // Input 0 is the only one, "Sequencer".
        engine->getMidiDevice().setMidiInputSync (0);
    }

    // Releases the engine, and with it the inputs it opened, before the other members go.
    void TearDown() override { engine = nullptr; }

    InMemoryMidiPortSystem memory { { "Sequencer" }, {} };
    std::unique_ptr<MidiPortSystem> wrapped;
    std::unique_ptr<LinkedEngine> engine;
};
} // namespace

TEST_P (StartOnTheSyncInput, RestartsARunningWaveOnlyWithTheOption)
{
    auto& lfo = engine->getProcessingCore().thread;
    engine->getProcessingCore().start();
    // At 0.1 Hz, 5000 entries is half a second into the wave, well before its ten-second wrap.
    ASSERT_TRUE (waitFor ([&] { return lfo.index.load() >= 5000; },
                          60000));
    const int running = lfo.index.load();

    // With the option, Start counts as a Song Position Pointer, which the
    // generator takes at its next step.
    const auto restarts = lfo.beatLine.getRestarts();
    // The engine has the sync input open and started, so exactly one input takes the Start.
    EXPECT_EQ (memory.deliver ("Sequencer", start), 1);

    if (GetParam())
    {
        EXPECT_EQ (lfo.beatLine.getRestarts(), restarts + 1);
        // The generator applies the pointer at its next step, so the index drops below where it
        // was.
        EXPECT_TRUE (waitFor ([&] { return lfo.index.load() < running; })) << "restarted from the beginning";
    }
    else
    {
        // Without the wrapper, Start reaches the engine as itself and adds no restart.
        EXPECT_EQ (lfo.beatLine.getRestarts(), restarts) << "Start changes nothing";
        EXPECT_GE (lfo.index.load(), running);
    }

    // Either way the wave keeps running: a Start never stops it.
    EXPECT_TRUE (engine->getProcessingCore().isRunning());
}

TEST_P (StartOnTheSyncInput, AStoppedWaveStaysStopped)
{
    // The core was never started, and a Start does not start it in either case.
    EXPECT_EQ (memory.deliver ("Sequencer", start), 1);
    EXPECT_FALSE (engine->getProcessingCore().isRunning());
}

INSTANTIATE_TEST_SUITE_P (WithAndWithout, StartOnTheSyncInput, ::testing::Bool(), [] (const auto& paramInfo) {
    // Names the cases, so their results read as restartOnStart and plain.
    return paramInfo.param ? "restartOnStart" : "plain";
});
