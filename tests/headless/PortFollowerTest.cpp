/*
 * Tests how a follower watches port names on an in-memory MIDI port system: at each rescan it
 * opens ports whose names appear, reopens ones that vanish or restart, and reports each change as
 * one line through a callback. One fixture builds it around a LinkedEngine's device with one
 * output and one sync input. The other builds it bare and registers outputs through followOutput,
 * each backed by a HeldOutput. Lines and the system's recorded events (open, start, stop, release)
 * are drained after each step, so every test checks both what was said and what was done. Many
 * tests rescan twice to show that a state is reported only once.
 */
#include "headless/PortFollower.h"
#include "engine/LinkedEngine.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// Output name "Synth" and sync input name "Clock Box"; the system starts listing only "Midi
// Through Port-0" on each side, so neither followed name is present at first.
class FollowingByName : public ::testing::Test
{
protected:
    // Returns the lines since the last call and empties the list, so a check sees only lines from
    // the steps after it; calling it unchecked simply discards earlier lines.
    juce::StringArray linesReported()
    {
        auto result = lines;
        lines.clear();
        return result;
    }

    // Members are built in declaration order: the engine needs memory, and the follower needs
    // memory, the engine's device and lines, so moving follower above them would hand it unbuilt
    // members.
    InMemoryMidiPortSystem memory { { "Midi Through Port-0" }, { "Midi Through Port-0" } };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    PortFollower follower { memory, engine.getMidiDevice(), "Synth", "Clock Box", [this] (const juce::String& line) { lines.add (line); } };
};
} // namespace

// Two rescans give one line per name: waiting is said once and repeated rescans stay silent, and
// with nothing opened the system records no events.
TEST_F (FollowingByName, WaitsForNamesThatAreNotListedSayingSoOnce)
{
    follower.rescan();
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "waiting for output port 'Synth'", "waiting for sync input port 'Clock Box'" }));
    EXPECT_TRUE (memory.takeEvents().isEmpty());
    EXPECT_FALSE (follower.isOutputConnected());
}

// The expected events show the output opened before its thread starts and then the input opened
// and started; later changes to other names record nothing, since only followed names matter.
TEST_F (FollowingByName, OpensANameWhenItAppearsAndLeavesItAlone)
{
    follower.rescan();
    linesReported();

    memory.setOutputNames ({ "Midi Through Port-0", "Synth" });
    memory.setInputNames ({ "Clock Box", "Midi Through Port-0" });
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth'", "connected to sync input port 'Clock Box'" }));
    EXPECT_EQ (memory.takeEvents(), juce::StringArray ({ "open output Synth", "start output thread Synth", "open input Clock Box", "start input Clock Box" }));
    EXPECT_TRUE (follower.isOutputConnected());
    EXPECT_TRUE (follower.isSyncInputConnected());

    // Other ports come and go: the open ones are not touched.
    memory.setOutputNames ({ "Synth", "Drum Machine" });
    follower.rescan();
    follower.rescan();
    EXPECT_TRUE (memory.takeEvents().isEmpty());
    EXPECT_TRUE (linesReported().isEmpty());

    // A message sent through the engine's device reaching the in-memory port shows the engine now
    // writes to the port the follower opened.
    engine.getMidiDevice().sendMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 1));
    EXPECT_EQ (memory.getSentCount(), 1u);
}

// The gone state is also said once over two rescans; when "Synth" returns among other names it is
// found by name, and the sent message lands on "Synth".
TEST_F (FollowingByName, APortThatGoesAndReturnsUnderItsNameIsOpenedAgain)
{
    memory.setOutputNames ({ "Synth" });
    follower.rescan();
    linesReported();
    // Drops the first opening events so the later contains check sees only the reopen.
    memory.clearEvents();

    memory.setOutputNames ({});
    follower.rescan();
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "output port 'Synth' has gone; waiting for it to return" }));
    EXPECT_FALSE (follower.isOutputConnected());

    memory.setOutputNames ({ "Other", "Synth" });
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth'" }));
    EXPECT_TRUE (memory.takeEvents().contains ("open output Synth"));

    engine.getMidiDevice().sendMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 1));
    ASSERT_EQ (memory.getSentCount(), 1u);
    EXPECT_EQ (memory.getSent()[0].port, "Synth");
}

// The identifier is still listed after the restart, yet the single rescan both says the port has
// gone and reconnects, so a listed identifier alone does not keep an old, dead port.
TEST_F (FollowingByName, ASynthRestartedUnderTheSameIdentifierIsOpenedAgain)
{
    memory.setOutputNames ({ "Synth" });
    follower.rescan();
    const auto identifier = engine.getMidiDevice().getOutputIdentifier();
    ASSERT_TRUE (identifier.isNotEmpty());
    linesReported();

    // Gone and back between two rescans, as a restarted ALSA client often is.
    memory.restartPort (identifier);
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "output port 'Synth' has gone; waiting for it to return", "connected to output port 'Synth'" }));
    EXPECT_TRUE (engine.getMidiDevice().isOutputConnected());
    // Clears earlier sends so the count covers only the message sent after reopening.
    memory.clearSent();
    engine.getMidiDevice().sendMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 1));
    EXPECT_EQ (memory.getSentCount(), 1u);
}

// Each case restarts one side and expects close-and-reopen events only for that side: for the
// input, stop, release, open, start; for the output, stop thread, release, open, start thread.
// Both sides still being connected afterwards shows the other side was left alone.
TEST_F (FollowingByName, OnlyThePortRestartedIsOpenedAgainAndSaidSo)
{
    struct Case
    {
        const char* what;
        bool input; // the side restarted
        juce::StringArray lines, events;
    };

    const Case cases[] = {
        { "the sync input",
          true,
          { "sync input port 'Clock Box' has gone; waiting for it to return", "connected to sync input port 'Clock Box'" },
          { "stop input Clock Box", "release input Clock Box", "open input Clock Box", "start input Clock Box" } },
        { "the output",
          false,
          { "output port 'Synth' has gone; waiting for it to return", "connected to output port 'Synth'" },
          { "stop output thread Synth", "release output Synth", "open output Synth", "start output thread Synth" } },
    };

    memory.setOutputNames ({ "Synth" });
    memory.setInputNames ({ "Clock Box" });
    follower.rescan();
    ASSERT_TRUE (follower.isOutputConnected() && follower.isSyncInputConnected());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Drains lines and events left from setup or the previous case, so each case checks only
        // its own.
        linesReported();
        memory.clearEvents();

        // Index 0 is the only port listed on each side, "Clock Box" or "Synth", set just above.
        memory.restartPort (c.input ? memory.getInputs()[0].identifier : memory.getOutputs()[0].identifier);
        follower.rescan();

        EXPECT_EQ (linesReported(), c.lines);
        EXPECT_EQ (memory.takeEvents(), c.events);
        EXPECT_TRUE (follower.isOutputConnected());
        EXPECT_TRUE (follower.isSyncInputConnected());
    }
}

// The first rescan says the port has gone and then that it cannot be opened; the second adds
// nothing, so the refusal is said once although the open is retried. An open count of 0 shows no
// half-open port remains.
TEST_F (FollowingByName, APortRestartedThatThenRefusesIsSaidToHaveGoneAndNotToOpen)
{
    memory.setOutputNames ({ "Synth" });
    follower.rescan();
    linesReported();
    const auto identifier = memory.getOutputs()[0].identifier;

    memory.restartPort (identifier);
    memory.setRefusing (identifier, true);
    follower.rescan();
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "output port 'Synth' has gone; waiting for it to return", "cannot open output port 'Synth'; trying again" }));
    EXPECT_FALSE (follower.isOutputConnected());
    EXPECT_EQ (memory.getOpenOutputCount(), 0);

    memory.setRefusing (identifier, false);
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth'" }));
}

// A refusal from the start is said once over two rescans, alongside the sync input's waiting line,
// with the output's line first; once the port accepts, the next rescan connects.
TEST_F (FollowingByName, APortThatRefusesIsTriedAgainAtEachRescanSayingSoOnce)
{
    memory.setOutputNames ({ "Synth" });
    const auto identifier = memory.getOutputs()[0].identifier;
    memory.setRefusing (identifier, true);
    follower.rescan();
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "cannot open output port 'Synth'; trying again", "waiting for sync input port 'Clock Box'" }));
    EXPECT_FALSE (follower.isOutputConnected());

    memory.setRefusing (identifier, false);
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth'" }));
    EXPECT_TRUE (follower.isOutputConnected());
}

// Lower case, a suffix and a leading space all fail to match "Synth", so no output is opened for
// near matches.
TEST_F (FollowingByName, NamesMustMatchExactly)
{
    memory.setOutputNames ({ "synth", "Synth 2", " Synth" });
    follower.rescan();
    EXPECT_FALSE (follower.isOutputConnected());
    EXPECT_EQ (memory.getOpenOutputCount(), 0);
}

// An empty sync input name follows no input: no waiting line for it, and "Clock Box" (the first
// list is inputs) is not opened though listed.
TEST (FollowingNoName, AnEmptyNameChoosesNothing)
{
    InMemoryMidiPortSystem memory { { "Clock Box" }, { "Synth" } };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    PortFollower follower { memory, engine.getMidiDevice(), "Synth", "", [&lines] (const juce::String& line) { lines.add (line); } };
    follower.rescan();

    EXPECT_EQ (lines, juce::StringArray ({ "connected to output port 'Synth'" }));
    EXPECT_EQ (memory.getOpenInputCount(), 0);
}

// The extra callback gives a reason a name cannot serve, by name and side. Trace: empty reason
// gives plain waiting; a set reason is put before the waiting line once over two rescans; clearing
// it brings plain waiting back; listing the name connects. A line comes when the reason text
// changes, not only the state.
TEST (FollowingAPortThatCannotServe, SaysWhyWhileItWaitsAndAgainWhenTheReasonChanges)
{
    InMemoryMidiPortSystem memory { {}, {} };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    juce::String reason;
    PortFollower follower {
        memory, engine.getMidiDevice(), "Synth", "", [&lines] (const juce::String& line) { lines.add (line); }, [&reason] (const juce::String& name, bool asOutput) { return asOutput && name == "Synth" ? reason : juce::String(); }
    };

    follower.rescan();
    reason = "'Synth' refuses a connection";
    follower.rescan();
    follower.rescan();
    reason = {};
    follower.rescan();

    memory.setOutputNames ({ "Synth" });
    follower.rescan();

    EXPECT_EQ (lines, juce::StringArray ({ "waiting for output port 'Synth'", "'Synth' refuses a connection; waiting for output port 'Synth'", "waiting for output port 'Synth'", "connected to output port 'Synth'" }));
}

namespace
{
// One output of a rack as the follower sees it: a port opened straight from the system.
struct HeldOutput
{
    // The first callable reports the identifier held and whether that port is still connected; the
    // second opens a given identifier and says whether it worked.
    PortFollower::Holder holder (MidiPortSystem& ports)
    {
        return { [this]() -> PortReconnect::OpenPort { return { identifier, port != nullptr && port->isConnected() }; },
                 [this, &ports] (const juce::String& identifierToOpen) {
            // Releasing the old port first, and clearing the identifier, means a failed open
            // leaves nothing reported as open; it is also why "release output" comes before "open
            // output" in the events below.
            port = nullptr;
            identifier = {};
            port = ports.openOutput (identifierToOpen);

            if (port != nullptr)
                identifier = identifierToOpen;

            return port != nullptr;
                } };
    }

    // Sends one controller message straight to the held port, doing nothing when none is open;
    // tests read the sent list to see which ports received.
    void send() const
    {
        if (port != nullptr)
            port->sendMessageNow (juce::MidiMessage::controllerEvent (1, 1, 1));
    }

    // Owned here, not by the follower: the holder's callables capture this and reach the port only
    // through this object.
    std::unique_ptr<MidiPortSystem::Output> port;
    juce::String identifier;
};

// No engine: the follower gets only the port system and the line callback, and the empty system
// leaves both registered outputs waiting.
class FollowingSeveralOutputs : public ::testing::Test
{
protected:
    // Registration order is the order their lines are reported, A before B.
    FollowingSeveralOutputs()
    {
        follower.followOutput ("Synth A", synthA.holder (memory));
        follower.followOutput ("Synth B", synthB.holder (memory));
    }

    juce::StringArray linesReported()
    {
        auto result = lines;
        lines.clear();
        return result;
    }

    // Names of ports written to since the last call, in send order, then cleared.
    juce::StringArray portsSentTo()
    {
        juce::StringArray ports;

        for (const auto& sent : memory.getSent())
            ports.add (sent.port);

        memory.clearSent();
        return ports;
    }

    InMemoryMidiPortSystem memory;
    juce::StringArray lines;
    PortFollower follower { memory, [this] (const juce::String& line) { lines.add (line); } };
    HeldOutput synthA, synthB;
};
} // namespace

// The unnamed isOutputConnected is false while only B is open and true once both are; the named
// form answers for one output.
TEST_F (FollowingSeveralOutputs, EachOutputIsWaitedForAndConnectedOnItsOwn)
{
    follower.rescan();
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "waiting for output port 'Synth A'", "waiting for output port 'Synth B'" }));

    memory.setOutputNames ({ "Synth B" });
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth B'" }));
    EXPECT_FALSE (follower.isOutputConnected());
    EXPECT_TRUE (follower.isOutputConnected ("Synth B"));

    memory.setOutputNames ({ "Synth B", "Synth A" });
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth A'" }));
    EXPECT_TRUE (follower.isOutputConnected());
    // Only open events appear, with no thread starts as for the engine's output, since HeldOutput
    // opens straight from the system.
    EXPECT_EQ (memory.takeEvents(), juce::StringArray ({ "open output Synth B", "open output Synth A" }));

    synthA.send();
    synthB.send();
    EXPECT_EQ (portsSentTo(), juce::StringArray ({ "Synth A", "Synth B" }));
}

// Two ways for A to vanish and return give the same lines and events, and B's port object is never
// replaced.
TEST_F (FollowingSeveralOutputs, OneSynthRestartingLeavesTheOtherAlone)
{
    struct Case
    {
        const char* what;
        std::function<void (InMemoryMidiPortSystem&)> change;
        juce::StringArray lines;
    };

    const Case cases[] = {
        { "restarted under its identifier",
          [] (InMemoryMidiPortSystem& m) { m.restartPort (m.getOutputs()[0].identifier); },
          { "output port 'Synth A' has gone; waiting for it to return", "connected to output port 'Synth A'" } },
        { "gone and back under a new identifier",
          [] (InMemoryMidiPortSystem& m) {
        // A is unlisted and listed again between two rescans, which the case name calls a new
        // identifier.
        m.setOutputNames ({ "Synth B" });
        m.setOutputNames ({ "Synth B", "Synth A" });
         },
          { "output port 'Synth A' has gone; waiting for it to return", "connected to output port 'Synth A'" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from both names listed and connected, so the second case does not
        // depend on the first's end state.
        memory.setOutputNames ({ "Synth A", "Synth B" });
        follower.rescan();
        ASSERT_TRUE (follower.isOutputConnected());
        linesReported();
        memory.clearEvents();
        // Kept to compare after the rescan and prove B's port object was not reopened.
        const auto synthBPort = synthB.port.get();

        c.change (memory);
        // Sending to B before the rescan, and A after, gives the expected send order B then A.
        synthB.send();
        follower.rescan();

        EXPECT_EQ (linesReported(), c.lines);
        EXPECT_EQ (synthB.port.get(), synthBPort) << "the other output is not reopened";
        EXPECT_EQ (memory.takeEvents(), juce::StringArray ({ "release output Synth A", "open output Synth A" }));
        synthA.send();
        EXPECT_EQ (portsSentTo(), juce::StringArray ({ "Synth B", "Synth A" }));
    }
}

// B is forgotten, so its leaving the listing brings no "has gone" line; C is added after A in the
// followed names.
TEST_F (FollowingSeveralOutputs, AnOutputForgottenIsNoLongerLookedAtAndANewOneIsFollowed)
{
    memory.setOutputNames ({ "Synth A", "Synth B" });
    follower.rescan();
    linesReported();

    follower.forgetOutput ("Synth B");
    // The follower does not close B's port, so the test does it as B's holder would.
    synthB.port = nullptr; // its holder closes it
    HeldOutput synthC;
    follower.followOutput ("Synth C", synthC.holder (memory));
    memory.setOutputNames ({ "Synth A" });
    follower.rescan();

    EXPECT_EQ (follower.getOutputNames(), juce::StringArray ({ "Synth A", "Synth C" }));
    EXPECT_EQ (linesReported(), juce::StringArray ({ "waiting for output port 'Synth C'" }));

    memory.setOutputNames ({ "Synth A", "Synth C" });
    follower.rescan();
    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth C'" }));
    EXPECT_TRUE (follower.isOutputConnected());
}

// The same holder, still open, is followed again: the rescan reports connected but records no
// events, so the open port is taken over rather than reopened.
TEST_F (FollowingSeveralOutputs, AnOutputFollowedAgainWhileItsPortIsOpenIsKept)
{
    memory.setOutputNames ({ "Synth A", "Synth B" });
    follower.rescan();
    linesReported();
    memory.clearEvents();

    follower.forgetOutput ("Synth A");
    follower.followOutput ("Synth A", synthA.holder (memory));
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "connected to output port 'Synth A'" }));
    EXPECT_TRUE (memory.takeEvents().isEmpty());
    EXPECT_TRUE (follower.isOutputConnected());
}

// A second followOutput for "Synth A" is ignored: the names stay A and B, and only the first
// holder gets a port.
TEST_F (FollowingSeveralOutputs, AnOutputNamedTwiceIsFollowedOnce)
{
    HeldOutput other;
    follower.followOutput ("Synth A", other.holder (memory));
    memory.setOutputNames ({ "Synth A" });
    follower.rescan();

    EXPECT_EQ (follower.getOutputNames(), juce::StringArray ({ "Synth A", "Synth B" }));
    EXPECT_NE (synthA.port, nullptr);
    EXPECT_EQ (other.port, nullptr);
}

// A new sync input name replaces the old in one rescan: the old input is stopped and released
// before the new one is opened and started.
TEST (FollowingASyncInput, ANewNameIsFollowedInPlaceOfTheOld)
{
    InMemoryMidiPortSystem memory { { "Clock Box", "Other Clock" }, {} };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    PortFollower follower { memory, [&lines] (const juce::String& line) { lines.add (line); } };
    follower.followSyncInput ("Clock Box", PortFollower::syncInputOf (engine.getMidiDevice()));
    follower.rescan();
    memory.clearEvents();

    follower.followSyncInput ("Other Clock", PortFollower::syncInputOf (engine.getMidiDevice()));
    follower.rescan();

    EXPECT_EQ (lines, juce::StringArray ({ "connected to sync input port 'Clock Box'", "connected to sync input port 'Other Clock'" }));
    EXPECT_EQ (memory.takeEvents(), juce::StringArray ({ "stop input Clock Box", "release input Clock Box", "open input Other Clock", "start input Other Clock" }));
    EXPECT_TRUE (follower.isSyncInputConnected());
}

// "Clock" has a reason as an output too, but only its input reason is shown, so the sync input is
// asked as an input. B's later reason shows at the next rescan, and A connects once listed
// although its reason is still set.
TEST (FollowingARackThatCannotBeServed, EachOutputAndTheSyncInputSayWhyOnTheirOwn)
{
    InMemoryMidiPortSystem memory { {}, {} };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    // std::map's operator[] inserts an empty string for keys never set, so names without an entry
    // read as having no reason.
    std::map<std::string, juce::String> reasons; // by "output NAME" or "input NAME"
    PortFollower follower { memory, [&lines] (const juce::String& line) { lines.add (line); }, [&reasons] (const juce::String& name, bool asOutput) { return reasons[(asOutput ? "output " : "input ") + name.toStdString()]; } };
    HeldOutput synthA, synthB;
    follower.followOutput ("Synth A", synthA.holder (memory));
    follower.followOutput ("Synth B", synthB.holder (memory));
    follower.followSyncInput ("Clock", PortFollower::syncInputOf (engine.getMidiDevice()));

    reasons["output Synth A"] = "'Synth A' refuses a connection";
    reasons["output Clock"] = "'Clock' cannot receive, so it cannot be an output"; // the sync input's reason, were it taken for an output
    reasons["input Clock"] = "'Clock' cannot send, so it cannot be a sync input";
    follower.rescan();
    follower.rescan();
    EXPECT_EQ (lines,
               juce::StringArray ({ "'Synth A' refuses a connection; waiting for output port 'Synth A'",
                                    "waiting for output port 'Synth B'",
                                    "'Clock' cannot send, so it cannot be a sync input; waiting for sync input port 'Clock'" }));
    lines.clear();

    reasons["output Synth B"] = "'Synth B' cannot receive, so it cannot be an output";
    follower.rescan();
    EXPECT_EQ (lines, juce::StringArray ({ "'Synth B' cannot receive, so it cannot be an output; waiting for output port 'Synth B'" }));
    lines.clear();

    memory.setOutputNames ({ "Synth A" });
    follower.rescan();
    EXPECT_EQ (lines, juce::StringArray ({ "connected to output port 'Synth A'" }));
    EXPECT_TRUE (follower.isOutputConnected ("Synth A"));
    EXPECT_FALSE (follower.isSyncInputConnected());
}
