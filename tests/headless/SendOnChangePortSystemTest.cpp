/*
 * Tests SendOnChangePortSystem, a wrapper whose outputs send a controller message only when it
 * differs from the last one sent, or when the interval has passed since that send. The interval is
 * 500 ms here, and the time comes from a clock the caller supplies. The fixture opens an output
 * through the wrapper over an in-memory system, and sendAt moves the fake clock before each send.
 * Port lists, connection state and background-thread calls pass through to the wrapped output. A
 * last test drives a LinkedEngine through the wrapper.
 */
#include "headless/SendOnChangePortSystem.h"
#include "engine/LinkedEngine.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

namespace
{
class SendOnChange : public ::testing::Test
{
protected:
    std::vector<int> valuesSent() const
    {
        std::vector<int> values;

        for (const auto& sent : memory.getSent())
            values.push_back (sent.message.getControllerValue());

        return values;
    }

    // The generator's sends, each at the fake clock's time.
    void sendAt (double ms, int value, int controller = 74)
    {
        nowMs = ms;
        output->sendMessageNow (juce::MidiMessage::controllerEvent (1, controller, value));
    }

    double nowMs = 0.0;
    InMemoryMidiPortSystem memory { { "Clock Box" }, { "Synth" } };
    // The interval is 500 ms, and the clock reads nowMs, so each test sets the time each send is
    // judged at.
    SendOnChangePortSystem ports { memory, 500, [this] { return nowMs; } };
    // memory and ports are declared first, so they exist before this output is opened.
    std::unique_ptr<MidiPortSystem::Output> output = ports.openOutput (ports.getOutputs()[0].identifier);
};
} // namespace

TEST_F (SendOnChange, AValueThatStaysIsSentAgainOnlyAfterTheInterval)
{
    // A hundred steps a second at depth 0 for two seconds: a value at 0 ms, then once per 500 ms.
    for (int step = 0; step <= 200; ++step)
        sendAt (step * 10.0, 63);

    // At 0, 500, 1000, 1500 and 2000 ms.
    EXPECT_EQ (valuesSent(), std::vector<int> ({ 63, 63, 63, 63, 63 }));
}

TEST_F (SendOnChange, EveryChangeIsSentAtOnce)
{
    // The changes at 0, 20 and 40 ms go out, and the repeats at 10, 30 and 50 are dropped. Only
    // one of the late repeats at 549 and 550 goes out, since the other falls inside the interval
    // again.
    const std::pair<double, int> steps[] = { { 0, 10 }, { 10, 10 }, { 20, 11 }, { 30, 11 }, { 40, 10 }, { 50, 10 }, { 549, 10 }, { 550, 10 } };

    for (const auto& [ms, value] : steps)
        sendAt (ms, value);

    // 10 at 0, 11 at 20, 10 at 40, and 10 again at 540 or later: 550.
    EXPECT_EQ (valuesSent(), std::vector<int> ({ 10, 11, 10, 10 }));
}

TEST_F (SendOnChange, ADifferentControllerOrChannelIsAChange)
{
    sendAt (0, 64, 74);
    sendAt (10, 64, 71);
    nowMs = 20;
    // A new controller at 10 ms and a new channel at 20 ms each count as a change, and the repeat
    // at 30 ms is dropped. That makes three sends.
    output->sendMessageNow (juce::MidiMessage::controllerEvent (2, 71, 64));
    nowMs = 30;
    output->sendMessageNow (juce::MidiMessage::controllerEvent (2, 71, 64));

    const auto sent = memory.getSent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[1].message.getControllerNumber(), 71);
    EXPECT_EQ (sent[2].message.getChannel(), 2);
}

TEST_F (SendOnChange, APortOpenedAgainSendsAtOnce)
{
    sendAt (0, 63);
    output = nullptr;
    // A newly opened output has no last value, so its first send goes out even though it repeats.
    output = ports.openOutput (ports.getOutputs()[0].identifier);
    sendAt (10, 63);

    EXPECT_EQ (valuesSent(), std::vector<int> ({ 63, 63 }));
}

TEST_F (SendOnChange, APortOpenedByItsIdentifierFiltersToo)
{
    // The identifier comes from the wrapped system, and the output opened with it filters the same
    // way.
    output = ports.openOutput (memory.getOutputs()[0].identifier);
    ASSERT_NE (output, nullptr);
    sendAt (0, 63);
    sendAt (10, 63);
    EXPECT_EQ (valuesSent(), std::vector<int> ({ 63 }));
    EXPECT_TRUE (output->isConnected());

    memory.restartPort (memory.getOutputs()[0].identifier);
    EXPECT_FALSE (output->isConnected());
    EXPECT_EQ (ports.openOutput (juce::String ("no such port")), nullptr);
}

TEST_F (SendOnChange, NamesInputsAndThreadsAreTheWrappedSystems)
{
    EXPECT_EQ (MidiPortSystem::namesOf (ports.getOutputs()), juce::StringArray ("Synth"));
    EXPECT_EQ (MidiPortSystem::namesOf (ports.getInputs()), juce::StringArray ("Clock Box"));
    // Index 1 is past the only output, and its empty identifier opens nothing.
    EXPECT_EQ (ports.openOutput (ports.getOutputs()[1].identifier), nullptr);

    // Cleared first, so the events left show only that start, stop and release reach the wrapped
    // output, in that order.
    memory.clearEvents();
    output->startBackgroundThread();
    output->stopBackgroundThread();
    output = nullptr;
    EXPECT_EQ (memory.getEvents(), juce::StringArray ({ "start output thread Synth", "stop output thread Synth", "release output Synth" }));
}

TEST (SendOnChangeWithTheGenerator, AtDepthZeroTheWireCarriesTheResendsOnly)
{
    // The real generator, driven step by step with a fake clock, through the port manager.
    InMemoryMidiPortSystem memory { {}, { "Synth" } };
    double nowMs = 0.0;
    SendOnChangePortSystem ports { memory, 500, [&nowMs] { return nowMs; } };
    LinkedEngine engine { ports };
    auto& lfo = engine.getProcessingCore().thread;
    // At depth 0, every step sends the same value, 63.
    lfo.depth = 0.0;
    lfo.rate = 12.0;
    // Output 0 is opened through the wrapper, so every step's send passes the filter.
    engine.getMidiDevice().setMidiOutput (0);
    lfo.beginRun (nowMs);

    // There are 300 steps, 10 ms apart, covering 0 to 2990 ms. Only the sends at 0, 500, ..., 2500
    // pass, which makes six.
    for (int step = 0; step < 300; ++step)
    {
        lfo.step ([&nowMs] { return nowMs; });
        nowMs += 10.0;
    }

    // Three seconds: a send at 0, 500, ..., 2500 ms; all 63.
    const auto sent = memory.getSent();
    ASSERT_EQ (sent.size(), 6u);

    for (const auto& s : sent)
        EXPECT_EQ (s.message.getControllerValue(), 63);
}
