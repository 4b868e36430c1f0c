#include "headless/PortFollower.h"
#include "engine/LinkedEngine.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

namespace
{
class FollowingByName : public ::testing::Test
{
protected:
    juce::StringArray linesReported()
    {
        auto result = lines;
        lines.clear();
        return result;
    }

    InMemoryMidiPortSystem memory { { "Midi Through Port-0" }, { "Midi Through Port-0" } };
    LinkedEngine engine { memory };
    juce::StringArray lines;
    PortFollower follower { memory, engine.getMidiDevice(), "Synth", "Clock Box", [this] (const juce::String& line) { lines.add (line); } };
};
} // namespace

TEST_F (FollowingByName, WaitsForNamesThatAreNotListedSayingSoOnce)
{
    follower.rescan();
    follower.rescan();

    EXPECT_EQ (linesReported(), juce::StringArray ({ "waiting for output port 'Synth'", "waiting for sync input port 'Clock Box'" }));
    EXPECT_TRUE (memory.takeEvents().isEmpty());
    EXPECT_FALSE (follower.isOutputConnected());
}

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

    engine.getMidiDevice().sendMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 1));
    EXPECT_EQ (memory.getSentCount(), 1u);
}

TEST_F (FollowingByName, APortThatGoesAndReturnsUnderItsNameIsOpenedAgain)
{
    memory.setOutputNames ({ "Synth" });
    follower.rescan();
    linesReported();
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
    memory.clearSent();
    engine.getMidiDevice().sendMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 1));
    EXPECT_EQ (memory.getSentCount(), 1u);
}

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
        linesReported();
        memory.clearEvents();

        memory.restartPort (c.input ? memory.getInputs()[0].identifier : memory.getOutputs()[0].identifier);
        follower.rescan();

        EXPECT_EQ (linesReported(), c.lines);
        EXPECT_EQ (memory.takeEvents(), c.events);
        EXPECT_TRUE (follower.isOutputConnected());
        EXPECT_TRUE (follower.isSyncInputConnected());
    }
}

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

TEST_F (FollowingByName, NamesMustMatchExactly)
{
    memory.setOutputNames ({ "synth", "Synth 2", " Synth" });
    follower.rescan();
    EXPECT_FALSE (follower.isOutputConnected());
    EXPECT_EQ (memory.getOpenOutputCount(), 0);
}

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
