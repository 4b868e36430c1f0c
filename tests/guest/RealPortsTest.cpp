// Runs inside the test guest, against the real ALSA sequencer, through the
// program's own JUCE port system: see scripts/guest-run.

#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/JuceMidiPortSystem.h"
#include "midi/MidiDevice.h"
#include "platform/AlsaSubscriptions.h"

#include "AconnectList.h"
#include "SequencerPeer.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
// How far a tempo measured through the real ports may stray on a loaded host:
// a fifth either way (see ClockAt120GivesTwoBeatsASecondFromTheFirstReport).
constexpr double realPortsTempoBound = 0.2;

std::vector<int> valuesOf (const std::vector<SequencerPeer::Received>& messages)
{
    std::vector<int> values;

    for (const auto& m : messages)
        values.push_back (m.bytes.size() == 3 ? m.bytes[2] : -1);

    return values;
}

/** The program's port manager and core on the real sequencer, and a peer client to talk to. */
class RealPorts : public ::testing::Test
{
protected:
    juce::StringArray inputNames() { return MidiPortSystem::namesOf (ports.getInputs()); }
    juce::StringArray outputNames() { return MidiPortSystem::namesOf (ports.getOutputs()); }
    int inputIndex (const juce::String& name) { return inputNames().indexOf (name); }
    int outputIndex (const juce::String& name) { return outputNames().indexOf (name); }

    /** Collects messages on the probe until there are `count` of them. */
    std::vector<SequencerPeer::Received> receiveAtLeast (size_t count, int timeoutMs = 30000)
    {
        std::vector<SequencerPeer::Received> all;
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (all.size() < count && juce::Time::getMillisecondCounterHiRes() < end)
        {
            auto some = peer.receive (500);
            all.insert (all.end(), some.begin(), some.end());
        }

        return all;
    }

    double tempo() const { return core.thread.clockBeatRate.load(); }

    /** Waits until the clock follower has completed one more measurement. */
    bool waitForNextReport()
    {
        const auto ticks = [this] { return device.getInputCallback().getClockTempo().getTickCount(); };
        return waitFor ([&] { return ticks() >= 12; },
                        30000)
               && waitFor ([&] { return ticks() < 12; },
                           30000);
    }

    SequencerPeer peer { "Ondulo Test Peer", { "Clock A", "Clock B" }, "Probe" };
    JuceMidiPortSystem ports;
    LinkedEngine engine { ports };
    MidiDevice& device = engine.getMidiDevice();
    ProcessingCore& core = engine.getProcessingCore();
};

TEST_F (RealPorts, ListThePortsInTheSequencersOrderAndOpenThemByPosition)
{
    ASSERT_TRUE (peer.isOpen());

    const auto inputs = inputNames();
    const auto outputs = outputNames();
    EXPECT_EQ (inputs.joinIntoString ("|"), aconnectList ("-i").joinIntoString ("|"));
    EXPECT_EQ (outputs.joinIntoString ("|"), aconnectList ("-o").joinIntoString ("|"));
    EXPECT_TRUE (inputs.contains ("Midi Through Port-0") && inputs.contains ("Clock A") && inputs.contains ("VirMIDI 0-0")) << inputs.joinIntoString (", ");
    EXPECT_TRUE (outputs.contains ("Probe")) << outputs.joinIntoString (", ");

    device.setMidiOutput (outputIndex ("Probe"));
    ASSERT_TRUE (device.isOutputOpen());
    device.sendMidiMessage (juce::MidiMessage::controllerEvent (3, 7, 99));

    const auto received = peer.receive (10000);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].bytes, (std::vector<std::uint8_t> { 0xb2, 7, 99 }));

    device.setMidiOutput (outputs.size());
    EXPECT_FALSE (device.isOutputOpen());
    device.setMidiInputSync (inputs.size());
    EXPECT_FALSE (device.isInputOpen());
    device.setMidiInputSync (-1);
    EXPECT_FALSE (device.isInputOpen());
}

TEST_F (RealPorts, TheGeneratorSendsControlChangesThatFollowItsSettings)
{
    device.setMidiOutput (outputIndex ("Probe"));
    core.start();

    const auto first = receiveAtLeast (30);
    ASSERT_GE (first.size(), 30u);
    EXPECT_EQ (first[0].bytes, (std::vector<std::uint8_t> { 0xb0, 0, 64 }));

    for (const auto& m : first)
        ASSERT_TRUE (m.bytes.size() == 3 && m.bytes[0] == 0xb0 && m.bytes[1] == 0);

    // Depth 0 sends the centre value.
    core.thread.depth = 0.0;
    core.thread.centerValue = 90;
    const auto flat = receiveAtLeast (40);
    const auto flatValues = valuesOf (flat);
    ASSERT_EQ (std::count (flatValues.end() - 20, flatValues.end(), 90), 20);

    // The sine at full depth sweeps the whole range.
    core.thread.depth = 1.0;
    core.thread.centerValue = 63;
    core.thread.rate = 12.0;
    const auto sweep = valuesOf (receiveAtLeast (150));
    ASSERT_GE (sweep.size(), 150u);
    const auto [lowest, highest] = std::minmax_element (sweep.end() - 100, sweep.end());
    EXPECT_LE (*lowest, 5);
    EXPECT_GE (*highest, 122);
}

TEST_F (RealPorts, AseqdumpSeesTheGeneratorOnMidiThrough)
{
    const auto log = juce::File::createTempFile (".aseqdump");
    const auto command = "stdbuf -oL aseqdump -p 'Midi Through' > '" + log.getFullPathName() + "' 2>&1 & echo $!";
    std::unique_ptr<FILE, decltype (&pclose)> shell (popen (command.toRawUTF8(), "r"), pclose);
    char pid[32] = {};
    ASSERT_NE (fgets (pid, sizeof (pid), shell.get()), nullptr);
    ASSERT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Waiting"); },
                          30000));

    device.setMidiOutput (outputIndex ("Midi Through Port-0"));
    core.start();

    const auto controlChanges = [&] {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        juce::StringArray changes;

        for (const auto& line : lines)
            if (line.contains ("Control change"))
                changes.add (line);

        return changes;
    };

    ASSERT_TRUE (waitFor ([&] { return controlChanges().size() >= 20; },
                          30000))
        << log.loadFileAsString();
    std::system (("kill " + juce::String (pid).trim()).toRawUTF8());

    const auto changes = controlChanges();
    EXPECT_TRUE (changes[0].contains ("0, controller 0, value 64")) << changes[0];

    for (const auto& line : changes)
        EXPECT_TRUE (line.contains ("0, controller 0, value ")) << line;

    log.deleteFile();
}

TEST_F (RealPorts, ClockAt120GivesTwoBeatsASecondFromTheFirstReport)
{
    device.setMidiInputSync (inputIndex ("Clock A"));
    ASSERT_TRUE (device.isInputOpen());
    peer.scheduleClock (0, 120.0, 24 * 5, 100.0);

    // The clock reaches the follower through the real ports and comes out as
    // its tempo. The tempo is measured in whole milliseconds of the stamps,
    // which the sequencer takes as each clock arrives; the bound of a fifth
    // long or short is that of the time when clocks were stamped as handled,
    // on a loaded host where the guest's MIDI thread is starved for tens of
    // milliseconds, and is kept. The arithmetic of each report (24 intervals a beat, not 23)
    // is pinned from stamps in ClockTempoTest, the timing by make bench.
    ASSERT_TRUE (waitFor ([&] { return tempo() != 0.1; },
                          30000));
    EXPECT_NEAR (tempo(), 2.0, realPortsTempoBound * 2.0);

    // Later reports agree.
    ASSERT_TRUE (waitForNextReport());
    EXPECT_NEAR (tempo(), 2.0, realPortsTempoBound * 2.0);
}

TEST_F (RealPorts, SongPositionPointerRestartsARunningGeneratorOnly)
{
    device.setMidiOutput (outputIndex ("Probe"));
    device.setMidiInputSync (inputIndex ("Clock A"));
    core.start();

    // The sine at 0.1 Hz climbs for 2.5 s; wait until it is well above its start.
    std::vector<SequencerPeer::Received> seen;
    ASSERT_TRUE (waitFor ([&] {
        auto some = peer.receive (200);
        seen.insert (seen.end(), some.begin(), some.end());
        return ! seen.empty() && seen.back().bytes[2] >= 110;
    },
                          60000));

    // Start, Continue and Stop change nothing.
    peer.sendNow (0, { 0xfa });
    peer.sendNow (0, { 0xfb });
    peer.sendNow (0, { 0xfc });
    const auto afterTransport = valuesOf (peer.receiveFor (500));
    ASSERT_FALSE (afterTransport.empty());
    EXPECT_GE (*std::min_element (afterTransport.begin(), afterTransport.end()), 100);

    peer.sendNow (0, { 0xf2, 0x10, 0x00 });
    const auto afterPointer = valuesOf (receiveAtLeast (60));
    const auto drop = std::find_if (afterPointer.begin(), afterPointer.end(), [] (int v) { return v < 100; });
    ASSERT_NE (drop, afterPointer.end());
    EXPECT_EQ (*drop, 64); // the first entry of the new run
    EXPECT_TRUE (core.isRunning());

    core.stop();
    peer.receiveFor (300);
    peer.sendNow (0, { 0xf2, 0x00, 0x00 });
    EXPECT_TRUE (peer.receiveFor (1500).empty());
    EXPECT_FALSE (core.isRunning());
}

TEST_F (RealPorts, APortThatVanishesWhileOpenBreaksNothing)
{
    auto vanishing = std::make_unique<SequencerPeer> ("Vanishing Synth", std::vector<std::string> { "Vanishing Clock" }, "Vanishing");
    device.setMidiOutput (outputIndex ("Vanishing"));
    device.setMidiInputSync (inputIndex ("Vanishing Clock"));
    ASSERT_TRUE (device.isOutputOpen() && device.isInputOpen());
    core.start();
    ASSERT_FALSE (vanishing->receive (10000).empty());

    vanishing.reset();

    // The generator goes on, its messages go nowhere, and the lists no longer hold the port.
    ASSERT_TRUE (waitFor ([&] { return ! outputNames().contains ("Vanishing"); },
                          10000));
    const auto sentBefore = core.thread.index.load();
    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() != sentBefore; },
                          10000));
    EXPECT_FALSE (inputNames().contains ("Vanishing Clock"));

    device.setMidiOutput (outputIndex ("Probe"));
    EXPECT_GE (receiveAtLeast (5).size(), 5u);

    device.setMidiInputSync (inputIndex ("Clock A"));
    peer.scheduleClock (0, 120.0, 60, 100.0);
    ASSERT_TRUE (waitFor ([&] { return tempo() != 0.1; },
                          30000));
    EXPECT_NEAR (tempo(), 2.0, realPortsTempoBound * 2.0);
}

TEST_F (RealPorts, APositionPointerRestartsTheRunningWaveWithoutWaitingForIt)
{
    // At one step a second the generator spends nearly all its time in its
    // pause: the pointer is handed to it, and the input thread goes on at once.
    core.thread.updatesPerSecond = 1;
    device.setMidiOutput (outputIndex ("Probe"));
    device.setMidiInputSync (inputIndex ("Clock A"));
    ASSERT_TRUE (device.isOutputOpen() && device.isInputOpen());

    const auto ticks = [this] { return device.getInputCallback().getClockTempo().getTickCount(); };
    peer.scheduleClock (0, 120.0, 5);
    ASSERT_TRUE (waitFor ([&] { return ticks() == 4; },
                          30000));

    core.start();

    // Just after the second send of the run: its step has moved 10000 entries
    // at 0.1 Hz, and the generator has begun its pause.
    for (int sends = 0; sends < 2; ++sends)
        ASSERT_FALSE (peer.receive (30000).empty()) << "the generator does not send";

    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() >= 5000; },
                          30000));
    const auto restarts = core.thread.beatLine.getRestarts();
    peer.sendNow (0, { 0xf2, 0x00, 0x00 });

    // The pointer drops the clock measurement and counts a restart; the
    // generator, in its pause all the while, takes it at its next step.
    ASSERT_TRUE (waitFor ([&] { return ticks() == 0 && core.thread.beatLine.getRestarts() == restarts + 1; },
                          30000));
    EXPECT_TRUE (waitFor ([&] { return core.thread.index.load() < 5000; },
                          30000));
    EXPECT_TRUE (core.isRunning());
}

TEST_F (RealPorts, EachClockKeepsTheStampOfItsArrivalThoughTheReaderStalls)
{
    // The first delivery holds the reading thread for 200 ms, as a starved
    // machine would; the clocks behind it wait in the sequencer meanwhile and
    // are handled in a batch. Long enough that several of them are handled
    // over 60 ms late whatever the guest's own delays (with 100 ms, the third
    // clock came out 58 ms late and the test could not tell).
    struct Recorder : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            const int n = count.load();

            if (! message.isMidiClock() || n == (int) stampsMs.size())
                return;

            stampsMs[(size_t) n] = message.getTimeStamp() * 1000.0;
            handledMs[(size_t) n] = juce::Time::getMillisecondCounterHiRes();
            count = n + 1;

            if (n == 0)
                juce::Thread::sleep (200);
        }

        std::array<double, 24> stampsMs {}, handledMs {};
        std::atomic<int> count { 0 };
    } recorder;

    auto input = ports.openInput (ports.getInputs()[inputIndex ("Clock A")].identifier, recorder);
    ASSERT_NE (input, nullptr);
    input->start();

    // 120 BPM from 100 ms on, scheduled on the peer's queue: the kernel
    // sends each clock on time, to the sequencer's millisecond tick.
    const double scheduledMs = juce::Time::getMillisecondCounterHiRes();
    peer.scheduleClock (0, 120.0, (int) recorder.stampsMs.size(), 100.0);
    ASSERT_TRUE (waitFor ([&] { return recorder.count.load() == (int) recorder.stampsMs.size(); },
                          60000))
        << recorder.count.load() << " clocks came";
    input->stop();

    // The stall happened: the second clock was handled long after the first.
    ASSERT_GE (recorder.handledMs[1] - recorder.handledMs[0], 190.0);

    // How late each stamp and each handling is against the schedule, drawn
    // through the stamp that is least late: on a busy guest the sequencer
    // itself sends or stamps a clock late now and then, never early.
    constexpr double clockMs = 60000.0 / 120.0 / 24.0;
    const auto n = recorder.stampsMs.size();
    double originMs = recorder.stampsMs[0];

    for (size_t i = 0; i < n; ++i)
        originMs = std::min (originMs, recorder.stampsMs[i] - (double) i * clockMs);

    std::vector<double> stampLateMs, handlingLateMs;

    for (size_t i = 0; i < n; ++i)
    {
        stampLateMs.push_back (recorder.stampsMs[i] - originMs - (double) i * clockMs);
        handlingLateMs.push_back (recorder.handledMs[i] - originMs - (double) i * clockMs);
    }

    auto sorted = stampLateMs;
    std::sort (sorted.begin(), sorted.end());
    const double medianLateMs = sorted[n / 2];
    std::cout << "[ figure   ] stamps late by " << medianLateMs << " ms (median), " << sorted.back()
              << " ms at worst, against the schedule; the second clock handled " << handlingLateMs[1] << " ms late\n";

    // The stamps are the arrivals, in the counter's time: the first is at its
    // scheduled time or later, none is after its handling, most keep to the
    // schedule (the bound of 3 ms, three of the sequencer's ticks, tells
    // where a stamp comes from, not how fast the guest is), and the clocks
    // that waited out the stall keep theirs, though handled tens of
    // milliseconds late.
    EXPECT_GE (recorder.stampsMs[0], scheduledMs + 100.0 - 2.0);
    EXPECT_LE (medianLateMs, 3.0);
    int heldUp = 0;

    for (size_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_LE (recorder.stampsMs[i], recorder.handledMs[i]);

        if (handlingLateMs[i] >= 60.0)
        {
            ++heldUp;
            EXPECT_LT (stampLateMs[i], 25.0);
        }
    }

    EXPECT_GE (heldUp, 2) << "the stall held up too few clocks to tell";
}

TEST_F (RealPorts, AconnectShowsTheSyncInputAsAPortNamedAfterItsSource)
{
    // Without an application the framework names its client "JUCE", and so
    // the sync input's client; the output keeps the framework's own client.
    device.setMidiOutput (outputIndex ("Probe"));
    device.setMidiInputSync (inputIndex ("Clock A"));
    ASSERT_TRUE (device.isOutputOpen() && device.isInputOpen());

    const auto all = aconnectPorts();
    const auto from = juce::String (peer.getClientId()) + ":0";
    const auto syncInput = std::find_if (all.begin(), all.end(), [&] (const AconnectPort& p) {
        return p.clientName == "JUCE" && p.name == "Clock A" && p.connectedFrom.contains (from);
    });
    EXPECT_NE (syncInput, all.end()) << "no port 'Clock A' of a client 'JUCE' connected from " << from;

    // Ours alone: it shows in neither list of the program nor of aconnect.
    EXPECT_EQ (inputNames().joinIntoString ("|"), aconnectList ("-i").joinIntoString ("|"));
    EXPECT_EQ (outputNames().joinIntoString ("|"), aconnectList ("-o").joinIntoString ("|"));
    const auto inputs = inputNames();
    EXPECT_EQ (std::count (inputs.begin(), inputs.end(), juce::String ("Clock A")), 1);
    EXPECT_FALSE (outputNames().contains ("Clock A"));

    // Closed, it is gone.
    device.closeMidiInputSync();
    const auto after = aconnectPorts();
    EXPECT_TRUE (std::none_of (after.begin(), after.end(), [&] (const AconnectPort& p) { return p.connectedFrom.contains (from); }));
}

TEST_F (RealPorts, AClosedSyncInputOrABadIndexLeavesTheOldPortUnheard)
{
    // A port system of its own listens to Clock B and counts what arrives.
    // The sequencer passes each message the peer sends to every port then
    // subscribed, in the order they were sent: once the fence's clock is in,
    // all that the peer sent on Clock A before it has been passed on, or
    // dropped, and with no port of ours subscribed to Clock A any more none
    // of it can still be on its way to the follower. (It counts deliveries,
    // not the clock follower's ticks, which start again after a pause.)
    struct Counter : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++count; }
        std::atomic<int> count { 0 };
    } fence;

    JuceMidiPortSystem otherPorts;
    const auto otherInputs = otherPorts.getInputs();
    auto fenceInput = otherPorts.openInput (otherInputs[MidiPortSystem::namesOf (otherInputs).indexOf ("Clock B")].identifier, fence);
    ASSERT_NE (fenceInput, nullptr);
    fenceInput->start();
    const auto fenceCount = [&] { return fence.count.load(); };

    const auto ticks = [this] { return device.getInputCallback().getClockTempo().getTickCount(); };
    AlsaSubscriptions subscriptions;
    const auto clockA = AlsaSubscriptions::addressOf (ports.getInputs()[inputIndex ("Clock A")].identifier);
    ASSERT_TRUE (subscriptions.canAsk() && clockA.isValid());

    // 100 s a cycle: the position only grows, unless the generator restarts.
    core.thread.rate = 0.01;
    device.setMidiOutput (outputIndex ("Probe"));
    core.start();
    ASSERT_FALSE (peer.receive (30000).empty());

    for (const bool badIndex : { false, true })
    {
        SCOPED_TRACE (badIndex ? "after a bad index" : "after closing");

        // A fresh measurement on Clock A with three intervals counted.
        device.setMidiInputSync (inputIndex ("Clock A"));
        ASSERT_TRUE (device.isInputOpen());
        peer.sendNow (0, { 0xf2, 0x00, 0x00 });
        ASSERT_TRUE (waitFor ([&] { return ticks() == 0; },
                              30000));

        // The generator takes the pointer at its next step: back near the
        // start of its table, where the second round finds it two seconds on.
        ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() < 1000; },
                              30000));

        for (int i = 0; i < 4; ++i)
            peer.sendNow (0, { 0xf8 });

        ASSERT_TRUE (waitFor ([&] { return ticks() == 3; },
                              30000));

        if (badIndex)
            device.setMidiInputSync (99);
        else
            device.closeMidiInputSync();

        ASSERT_FALSE (device.isInputOpen());
        EXPECT_TRUE (subscriptions.ourPortsSubscribedWith (clockA, AlsaSubscriptions::Direction::fromPort).empty())
            << "a port of ours still listens to Clock A";

        // Two seconds away from the start of its table.
        ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() >= 2000; },
                              30000));
        const int indexBefore = core.thread.index.load();

        // The pointer first: the clocks after it would count again from nothing.
        peer.sendNow (0, { 0xf2, 0x00, 0x00 });

        for (int i = 0; i < 10; ++i)
            peer.sendNow (0, { 0xf8 });

        const int fenceBefore = fenceCount();
        peer.sendNow (1, { 0xf8 });
        ASSERT_TRUE (waitFor ([&] { return fenceCount() == fenceBefore + 1; },
                              30000));

        EXPECT_EQ (ticks(), 3) << "clocks counted";
        EXPECT_GE (core.thread.index.load(), indexBefore) << "the generator restarted";
        EXPECT_TRUE (core.isRunning());
    }
}

//==============================================================================
/** Switches of the sync input made at once, one after the other, with or
        without an output open: the last input chosen must deliver, and only it.
    */
struct SwitchCase
{
    const char* name;
    bool withOutput;
    std::vector<const char*> inputs; // nullptr: an index that names no port
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SyncInputSwitch : public RealPorts, public ::testing::WithParamInterface<SwitchCase>
{
};

TEST_P (SyncInputSwitch, LeavesTheChosenInputDeliveringAndOnlyIt)
{
    const auto& c = GetParam();

    if (c.withOutput)
    {
        device.setMidiOutput (outputIndex ("Probe"));
        core.start();
        ASSERT_FALSE (peer.receive (10000).empty());
    }

    // A first input that has delivered, so that the framework's input side is running.
    device.setMidiInputSync (inputIndex ("Clock A"));
    peer.scheduleClock (0, 120.0, 30);
    ASSERT_TRUE (waitFor ([&] { return device.getInputCallback().getClockTempo().getTickCount() > 3; },
                          30000));
    peer.cancelClock();

    // Start the measurement afresh, so that the next report covers the chosen input's beat only.
    peer.sendNow (0, { 0xf2, 0x00, 0x00 });
    ASSERT_TRUE (waitFor ([&] { return device.getInputCallback().getClockTempo().getTickCount() == 0; },
                          30000));

    for (const auto* input : c.inputs)
        device.setMidiInputSync (input == nullptr ? 99 : inputIndex (input));

    const bool onB = juce::String (c.inputs.back()) == "Clock B";
    ASSERT_TRUE (device.isInputOpen());
    core.thread.clockBeatRate = 0.1;

    // The chosen port at 90 BPM, the other at 150: only 1.5 beats a second may come out.
    peer.scheduleClock (onB ? 1 : 0, 90.0, 24 * 6, 100.0);
    peer.scheduleClock (onB ? 0 : 1, 150.0, 24 * 10, 100.0);

    // The other port's clock would read 2.5, both counted about 4, and one that
    // never arrives leaves 0.1: the bound for a loaded host keeps them apart.
    ASSERT_TRUE (waitFor ([&] { return tempo() != 0.1; },
                          30000))
        << "no tempo from the chosen input";
    EXPECT_NEAR (tempo(), 1.5, realPortsTempoBound * 1.5);
    ASSERT_TRUE (waitForNextReport()) << "only one report";
    EXPECT_NEAR (tempo(), 1.5, realPortsTempoBound * 1.5);
}

INSTANTIATE_TEST_SUITE_P (RealPorts,
                          SyncInputSwitch,
                          ::testing::Values (SwitchCase { "ToAnotherAndBack", true, { "Clock B", "Clock A", "Clock B" } },
                                             SwitchCase { "SameAgain", true, { "Clock A", "Clock A" } },
                                             SwitchCase { "AfterABadIndex", true, { nullptr, "Clock B" } },
                                             SwitchCase { "WithoutOutput", false, { "Clock B", "Clock A", nullptr, "Clock B" } }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
