/*
 * Tests how MidiDevice handles ports, against an in-memory system whose event log records opens,
 * starts, stops and releases. An index picks from the system's list as it is at the time of the
 * call. An index that names no port, or an open that fails, closes that side and clears its
 * identifier. Choosing a port again logs stop and release before open and start. Lifetime,
 * switching inputs while messages arrive on another thread, and an output switch during a send
 * held inside HeldSendPorts are checked last.
 */
#include "midi/MidiDevice.h"
#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/ForwardingPortSystem.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Both lists start with the same through port and differ after it, so a log line shows which side
// and which entry was touched.
const juce::StringArray inputNames { "Midi Through Port-0", "VirMIDI 1-0", "Clock Box" };
const juce::StringArray outputNames { "Midi Through Port-0", "Synth", "Drum Machine" };

class PortManager : public ::testing::Test
{
protected:
    void send (int value = 1) { device.sendMidiMessage (juce::MidiMessage::controllerEvent (1, 0, value)); }

    // The tick count of the ClockTempo held by the device's input callback.
    int clockTicks() const { return device.getInputCallback().getClockTempo().getTickCount(); }

    // Members are built in order: ports first, then the engine over them, then the references into
    // the engine.
    InMemoryMidiPortSystem ports { inputNames, outputNames };
    LinkedEngine engine { ports };
    MidiDevice& device = engine.getMidiDevice();
    ProcessingCore& core = engine.getProcessingCore();
};

TEST_F (PortManager, SendsOnlyWhileAnOutputIsOpen)
{
    // With no output open, the message is dropped and nothing reaches the system.
    send();
    EXPECT_EQ (ports.getSentCount(), 0u);
    EXPECT_FALSE (device.isOutputOpen());

    device.setMidiOutput (1);
    EXPECT_EQ (ports.takeEvents(), juce::StringArray ({ "open output Synth", "start output thread Synth" }));
    send (42);

    const auto sent = ports.getSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].port, "Synth");
    EXPECT_EQ (sent[0].message.getControllerValue(), 42);
}

TEST_F (PortManager, AnIndexThatNamesNoOutputClosesTheOpenOne)
{
    device.setMidiOutput (2);
    ports.clearEvents();

    // The bad indices are -1, one past the last index, and far past it. The first closes Drum
    // Machine, and each one logs an open failure with an empty name.
    for (int bad : { -1, 3, 1000 })
    {
        device.setMidiOutput (bad);
        EXPECT_FALSE (device.isOutputOpen()) << bad;
        send();
    }

    EXPECT_EQ (ports.getSentCount(), 0u);
    EXPECT_EQ (ports.takeEvents(), juce::StringArray ({ "stop output thread Drum Machine", "release output Drum Machine", "open output failed ", "open output failed ", "open output failed " }));

    // A valid index afterwards opens a port and sends normally.
    device.setMidiOutput (0);
    send();
    EXPECT_EQ (ports.getSentCount(), 1u);
}

TEST_F (PortManager, ChoosingTheOpenOutputAgainReopensIt)
{
    device.setMidiOutput (1);
    ports.clearEvents();
    // The same index is not skipped: the port is closed and opened anew, which leaves one open
    // output.
    device.setMidiOutput (1);
    EXPECT_EQ (ports.takeEvents(), juce::StringArray ({ "stop output thread Synth", "release output Synth", "open output Synth", "start output thread Synth" }));
    EXPECT_EQ (ports.getOpenOutputCount(), 1);
}

TEST_F (PortManager, AnIndexMeansTheSystemsListAtTheTimeOfTheCall)
{
    // Reordering the list before the call makes index 1 Synth.
    ports.setOutputNames ({ "Drum Machine", "Synth" });
    device.setMidiOutput (1);
    send();
    EXPECT_EQ (ports.getSent().back().port, "Synth");

    // With a one-entry list, index 0 is Clock Box.
    ports.setInputNames ({ "Clock Box" });
    device.setMidiInputSync (0);
    EXPECT_EQ (ports.deliver ("Clock Box", juce::MidiMessage::midiClock()), 1);
}

TEST_F (PortManager, SwitchingInputsLeavesOnlyTheNewOneDelivering)
{
    device.setMidiInputSync (0);
    EXPECT_TRUE (device.isInputOpen());
    EXPECT_EQ (ports.deliver (inputNames[0], juce::MidiMessage::midiClock()), 1);

    device.setMidiInputSync (2);
    EXPECT_EQ (ports.deliver (inputNames[0], juce::MidiMessage::midiClock()), 0);
    EXPECT_EQ (ports.deliver (inputNames[2], juce::MidiMessage::midiClock()), 1);
    EXPECT_EQ (ports.getOpenInputCount(), 1);

    // The same input again: stopped, released and opened anew.
    ports.clearEvents();
    device.setMidiInputSync (2);
    EXPECT_EQ (ports.takeEvents(), juce::StringArray ({ "stop input Clock Box", "release input Clock Box", "open input Clock Box", "start input Clock Box" }));
    EXPECT_EQ (ports.deliver (inputNames[2], juce::MidiMessage::midiClock()), 1);
}

TEST_F (PortManager, ChangingTheInputDoesNotResetTheClockMeasurement)
{
    device.setMidiInputSync (0);

    for (int i = 0; i < 10; ++i)
        ports.deliver (inputNames[0], juce::MidiMessage::midiClock());

    // Ten clocks give 9 ticks, because the first only starts the count. Two switches and 5 more
    // clocks reach 14, so neither switch reset the measurement, and the first clock on the new
    // input counted.
    device.setMidiInputSync (1);
    device.setMidiInputSync (1);

    for (int i = 0; i < 5; ++i)
        ports.deliver (inputNames[1], juce::MidiMessage::midiClock());

    EXPECT_EQ (clockTicks(), 9 + 5);
}

TEST_F (PortManager, AnIndexThatNamesNoInputClosesTheOpenOne)
{
    device.setMidiInputSync (1);
    // Index 7 is past the three inputs.
    device.setMidiInputSync (7);
    EXPECT_FALSE (device.isInputOpen());
    EXPECT_EQ (ports.getOpenInputCount(), 0);
    EXPECT_EQ (ports.deliver (inputNames[1], juce::MidiMessage::midiClock()), 0);

    device.setMidiInputSync (1);
    EXPECT_TRUE (device.isInputOpen());
    EXPECT_EQ (ports.deliver (inputNames[1], juce::MidiMessage::midiClock()), 1);
}

// Each way a port closes, on one side with both open by identifier: that
// side's identifier empties (none is open), the other side's stays.
struct Closing
{
    const char* what;
    bool input; // the side that closes
    // Also gets the in-memory system, for the cases that make an open fail.
    std::function<void (MidiDevice&, InMemoryMidiPortSystem&)> close;
};

const Closing closings[] = {
    { "the input closed", true, [] (MidiDevice& d, InMemoryMidiPortSystem&) { d.closeMidiInputSync(); } },
    { "an input index that names no port", true, [] (MidiDevice& d, InMemoryMidiPortSystem&) { d.setMidiInputSync (7); } },
    { "an input open that fails", true, [] (MidiDevice& d, InMemoryMidiPortSystem& p) {
         // Makes opening input 2 fail, so opening it by identifier closes the input side.
         p.setRefusing (p.getInputs()[2].identifier, true);
         d.openMidiInputSync (p.getInputs()[2].identifier);
     } },
    { "an output index that names no port", false, [] (MidiDevice& d, InMemoryMidiPortSystem&) { d.setMidiOutput (7); } },
    { "an output open that fails", false, [] (MidiDevice& d, InMemoryMidiPortSystem& p) {
         p.setRefusing (p.getOutputs()[2].identifier, true);
         d.openMidiOutput (p.getOutputs()[2].identifier);
     } },
};

TEST_F (PortManager, APortClosedAnyWayKeepsNoIdentifier)
{
    for (const auto& c : closings)
    {
        SCOPED_TRACE (c.what);
        // One device runs every case, and each case first reopens input 1 and output 1 by
        // identifier.
        const auto input = ports.getInputs()[1].identifier;
        const auto output = ports.getOutputs()[1].identifier;
        ASSERT_TRUE (device.openMidiInputSync (input));
        ASSERT_TRUE (device.openMidiOutput (output));
        ASSERT_EQ (device.getInputIdentifier(), input);
        ASSERT_EQ (device.getOutputIdentifier(), output);

        c.close (device, ports);

        EXPECT_EQ (device.isInputOpen(), ! c.input);
        EXPECT_EQ (device.isOutputOpen(), c.input);
        EXPECT_EQ (device.getInputIdentifier(), c.input ? juce::String() : input);
        EXPECT_EQ (device.getOutputIdentifier(), c.input ? output : juce::String());

        // Clears both refusals so no later case inherits one.
        ports.setRefusing (ports.getInputs()[2].identifier, false);
        ports.setRefusing (ports.getOutputs()[2].identifier, false);
    }
}

TEST_F (PortManager, ClosingTheInputWithNoneOpenDoesNothing)
{
    // Not even a stop or release is logged.
    device.closeMidiInputSync();
    EXPECT_TRUE (ports.getEvents().isEmpty());
}

TEST_F (PortManager, ANewOutputOrInputIsOpenedOnlyAfterTheOldOneIsReleased)
{
    device.setMidiOutput (0);
    device.setMidiInputSync (0);
    ports.clearEvents();

    device.setMidiOutput (1);
    device.setMidiInputSync (1);
    // The output switch finishes before the input switch starts, and on each side the old port is
    // released before the new one opens.
    EXPECT_EQ (ports.takeEvents(),
               juce::StringArray ({ "stop output thread Midi Through Port-0", "release output Midi Through Port-0", "open output Synth", "start output thread Synth", "stop input Midi Through Port-0", "release input Midi Through Port-0", "open input VirMIDI 1-0", "start input VirMIDI 1-0" }));
}

TEST (PortManagerLifetime, DestructionStopsTheInputBeforeTheOutput)
{
    InMemoryMidiPortSystem ports { inputNames, outputNames };

    {
        // A device that never opened a port logs nothing when destroyed.
        MidiDevice untouched (ports);
    }

    EXPECT_TRUE (ports.getEvents().isEmpty());

    {
        MidiDevice device (ports);
        device.setMidiOutput (1);
        device.setMidiInputSync (2);
        ports.clearEvents();
    }

    // Destruction stops and releases the input before the output, and leaves nothing open.
    EXPECT_EQ (ports.getEvents(), juce::StringArray ({ "stop input Clock Box", "release input Clock Box", "stop output thread Synth", "release output Synth" }));
    EXPECT_EQ (ports.getOpenInputCount() + ports.getOpenOutputCount(), 0);
}

TEST_F (PortManager, InputsSwitchSafelyWhileClockAndPositionPointersArrive)
{
    device.setMidiOutput (1);
    core.start();

    std::atomic<bool> done { false };
    // Delivers to the three inputs in turn. Every 50th message is a song position pointer for the
    // running core, and the rest are clocks.
    std::thread midiThread ([&] {
        for (int i = 0; ! done; ++i)
        {
            const auto& name = inputNames[i % 3];
            ports.deliver (name, i % 50 == 0 ? juce::MidiMessage::songPositionPointer (0) : juce::MidiMessage::midiClock());
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // i % 5 - 1 runs through -1, 0, 1, 2, 3, so every five passes open each input once and
        // close the input side twice.
        device.setMidiInputSync (i % 5 - 1); // -1 and 3 name no port
        const int open = i % 5 - 1;

        if (open >= 0 && open < 3)
            EXPECT_EQ (ports.getOpenInputCount(), 1);
        else
            EXPECT_EQ (ports.getOpenInputCount(), 0);

        // Every 20th pass also switches the output, cycling through indices 0, 2 and 1.
        if (i % 20 == 0)
            device.setMidiOutput (i % 3);
    }

    done = true;
    midiThread.join();

    // Once the delivering thread has joined, closing the input leaves nothing to deliver to, and
    // the core is still running.
    device.closeMidiInputSync();
    EXPECT_EQ (ports.deliver (inputNames[0], juce::MidiMessage::midiClock()), 0);
    EXPECT_TRUE (core.isRunning());
}
//==============================================================================
/** The wrapped system's ports, with outputs whose sends can be held inside
    the port until released. An output notes when it is stopped or released
    while a send is inside it, and then waits for that send to leave, so a
    test of a faulty caller records the fault instead of using a freed port.
*/
class HeldSendPorts : public ForwardingPortSystem
{
public:
    explicit HeldSendPorts (MidiPortSystem& wrapped) : ForwardingPortSystem (wrapped) {}

    // Each output opened from the wrapped system is wrapped, so its sends can be held.
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override { return held (inner.openOutput (identifier)); }

    void holdSends()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holding = true;
    }

    void releaseSends()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holding = false;
        changed.notify_all();
    }

    // Counts the sends inside any held output, including those that are waiting.
    int sendsInside()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return inside;
    }

    // Set by noteTouch when an output is stopped or destroyed while a send is inside it.
    std::atomic<bool> touchedMidSend { false };

private:
    std::unique_ptr<Output> held (std::unique_ptr<Output> port)
    {
        // A failed open stays nullptr rather than becoming a wrapper around nothing.
        return port == nullptr ? nullptr : std::make_unique<HeldOutput> (*this, std::move (port));
    }

    class HeldOutput : public ForwardingOutput
    {
    public:
        HeldOutput (HeldSendPorts& ownerToUse, std::unique_ptr<Output> portToUse)
            : ForwardingOutput (std::move (portToUse)), owner (ownerToUse)
        {
        }

        // This body runs before ForwardingOutput's destructor releases the wrapped port, so the
        // wait for sends to leave happens while that port still exists.
        ~HeldOutput() override { owner.noteTouch (*this); }

        void stopBackgroundThread() override
        {
            owner.noteTouch (*this);
            port->stopBackgroundThread();
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // The counts rise before the wait, so sendsInside sees a held send. The wrapped send
            // then runs with owner.mutex held again. notify_all after the counts fall wakes any
            // noteTouch waiting on this port.
            std::unique_lock<std::mutex> lock (owner.mutex);
            ++owner.inside;
            ++sendsInHere;
            owner.changed.wait (lock, [this] { return ! owner.holding; });
            port->sendMessageNow (message);
            --sendsInHere;
            --owner.inside;
            owner.changed.notify_all();
        }

        HeldSendPorts& owner;
        int sendsInHere = 0; // under owner.mutex
    };

    // Records the fault, then waits until no send is inside this port, so the stop or release that
    // follows does not overlap that send.
    void noteTouch (HeldOutput& port)
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (port.sendsInHere > 0)
            touchedMidSend = true;

        changed.wait (lock, [&] { return port.sendsInHere == 0; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int inside = 0;
};

TEST (PortManagerSend, ASwitchOfOutputWaitsForTheSendInProgress)
{
    // There are no inputs; the outputs are Synth at 0 and Drum Machine at 1.
    InMemoryMidiPortSystem memory ({}, { "Synth", "Drum Machine" });
    HeldSendPorts ports (memory);
    MidiDevice device (ports);
    device.setMidiOutput (0);

    ports.holdSends();
    // The generator thread's send enters the Synth port and stays there until releaseSends.
    std::thread generator ([&] { device.sendMidiMessage (juce::MidiMessage::controllerEvent (1, 0, 42)); });
    ASSERT_TRUE (waitFor ([&] { return ports.sendsInside() == 1; }));

    std::atomic<bool> switched { false };
    // Switches to Drum Machine on another thread while the send is held.
    std::thread panel ([&] {
        device.setMidiOutput (1);
        switched = true; });

    // The switch cannot end while the send is held; a switch that does not
    // wait for it stops and releases the port within microseconds.
    const bool endedMidSend = waitFor ([&] { return switched.load() || ports.touchedMidSend.load(); },
                                       1000);
    // Sends are released only after the wait, so any early end of the switch has already been
    // observed.
    ports.releaseSends();
    generator.join();
    panel.join();

    EXPECT_FALSE (endedMidSend);
    EXPECT_FALSE (ports.touchedMidSend.load());

    // The held message went out on the old port, and the switch then took place.
    const auto sent = memory.getSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].port, "Synth");
    // Only the new output is left open, and the next send goes out on it.
    EXPECT_EQ (memory.getOpenOutputCount(), 1);
    device.sendMidiMessage (juce::MidiMessage::controllerEvent (1, 0, 43));
    EXPECT_EQ (memory.getSent().back().port, "Drum Machine");
}
} // namespace
