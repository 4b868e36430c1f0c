#include "PanelFixture.h"
#include "WaitFor.h"

#include "midi/MidiDevice.h"

#include <functional>

namespace
{
/*  Ports that come and go under the panel's two lists: a pick opens the port
    its list showed at the last rescan, a list shows a port only while that
    port is open, and a rescan reopens a chosen port that came back.
*/
class PanelPorts : public PanelFixture
{
protected:
    PanelPorts()
        : PanelFixture ({ "Clock A", "Clock B", "Clock C" }, { "Synth A", "Synth B", "Synth C" })
    {
        deliverPostedMessages(); // the start-up rescan
        ports.clearEvents();
    }

    static juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& name)
    {
        for (const auto& port : ports)
            if (port.name == name)
                return port.identifier;

        return {};
    }

    juce::String outputId (const juce::String& name) { return identifierOf (ports.getOutputs(), name); }
    juce::String inputId (const juce::String& name) { return identifierOf (ports.getInputs(), name); }

    /** Picks the item with this text, as the user does. */
    static void pick (juce::ComboBox& list, const juce::String& text)
    {
        for (int i = 0; i < list.getNumItems(); ++i)
        {
            if (list.getItemText (i) == text)
            {
                list.setSelectedItemIndex (i, juce::sendNotificationSync);
                return;
            }
        }

        ADD_FAILURE() << "no item " << text << " in " << list.getName();
    }

    /** The identifiers of the ports that the generator's next messages reach. */
    juce::StringArray reachedBySends()
    {
        ports.clearSent();
        EXPECT_TRUE (waitFor ([this] { return ports.getSentCount() >= 3; }));
        juce::StringArray reached;

        for (const auto& sent : ports.getSent())
            reached.addIfNotAlreadyThere (sent.identifier);

        return reached;
    }

    MidiDevice& midiDevice() { return *core().midiDevice.load(); }

    static void expectNothingSelected (const juce::ComboBox& list)
    {
        EXPECT_EQ (list.getSelectedId(), 0) << list.getName();
        EXPECT_EQ (list.getSelectedItemIndex(), -1) << list.getName();
        EXPECT_EQ (list.getText(), juce::String()) << list.getName();
    }
};

TEST_F (PanelPorts, APickOpensThePortTheListShowsWhateverTheSystemListsNow)
{
    const auto synthB = outputId ("Synth B");
    const auto clockB = inputId ("Clock B");

    // The first ports close after the rescan: position 1 now names the C ports.
    ports.setOutputNames ({ "Synth B", "Synth C" });
    ports.setInputNames ({ "Clock B", "Clock C" });

    pick (midiOutputCombo(), "Synth B");
    pick (midiInputCombo(), "Clock B");

    EXPECT_EQ (ports.takeEvents(),
               juce::StringArray ({ "open output Synth B", "start output thread Synth B", "open input Clock B", "start input Clock B" }));
    EXPECT_EQ (midiOutputCombo().getText(), "Synth B");
    EXPECT_EQ (midiInputCombo().getText(), "Clock B");
    EXPECT_EQ (reachedBySends(), juce::StringArray (synthB));
    EXPECT_EQ (ports.deliver ("Clock B", juce::MidiMessage::midiClock()), 1);
    EXPECT_EQ (identifierOf (ports.getInputs(), "Clock B"), clockB);
}

struct FailedPick
{
    const char* what;
    bool anotherOpen; // another port of each list was open before
    bool vanish; // the picked port goes after the rescan; otherwise it refuses
};

void PrintTo (const FailedPick& c, std::ostream* os)
{
    *os << c.what;
}

class PanelFailedPick : public PanelPorts,
                        public ::testing::WithParamInterface<FailedPick>
{
};

TEST_P (PanelFailedPick, ShowsTheListAsBeforeAnyPickAndLeavesNothingOpen)
{
    const auto& c = GetParam();

    if (c.anotherOpen)
    {
        pick (midiOutputCombo(), "Synth A");
        pick (midiInputCombo(), "Clock A");
        ASSERT_EQ (ports.getOpenOutputCount(), 1);
        ASSERT_EQ (ports.getOpenInputCount(), 1);
    }

    if (c.vanish)
    {
        ports.setOutputNames ({ "Synth A", "Synth B" });
        ports.setInputNames ({ "Clock A", "Clock B" });
    }
    else
    {
        ports.setRefusing (outputId ("Synth C"), true);
        ports.setRefusing (inputId ("Clock C"), true);
    }

    pick (midiOutputCombo(), "Synth C");
    pick (midiInputCombo(), "Clock C");

    expectNothingSelected (midiOutputCombo());
    expectNothingSelected (midiInputCombo());
    EXPECT_EQ (ports.getOpenOutputCount(), 0);
    EXPECT_EQ (ports.getOpenInputCount(), 0);

    // A later pick of a port that is there opens normally.
    pick (midiOutputCombo(), "Synth B");
    pick (midiInputCombo(), "Clock B");
    EXPECT_EQ (midiOutputCombo().getText(), "Synth B");
    EXPECT_EQ (midiInputCombo().getText(), "Clock B");
    EXPECT_EQ (reachedBySends(), juce::StringArray (outputId ("Synth B")));
    EXPECT_EQ (ports.deliver ("Clock B", juce::MidiMessage::midiClock()), 1);
}

INSTANTIATE_TEST_SUITE_P (Panel,
                          PanelFailedPick,
                          ::testing::Values (FailedPick { "gone since the rescan", false, true },
                                             FailedPick { "refused", false, false },
                                             FailedPick { "gone, with another port open", true, true },
                                             FailedPick { "refused, with another port open", true, false }),
                          [] (const auto& paramInfo) { return "Case" + std::to_string (paramInfo.index); });

//==============================================================================
/*  A rescan after the chosen ports (Synth B, Clock B) changed in one of these
    ways, to both lists at once.
*/
enum class Change
{
    none, // still there, same port
    moved, // still there, at another position
    gone, // name no longer listed
    restartedSameId, // went and came back at once, under the same identifier
    returnedNewId, // went and came back under a new identifier
    returnedRefusing, // came back under a new identifier, but refuses to open
    namesakeAdded, // still there, and a second port of that name came later in the list
    goneNamesakeTwice, // went; two new ports bear its name
};

struct RescanChange
{
    const char* what;
    Change change;
    bool reopened;
    int selectedAfter; // -1: nothing selected
};

void PrintTo (const RescanChange& c, std::ostream* os)
{
    *os << c.what;
}

class PanelRescan : public PanelPorts,
                    public ::testing::WithParamInterface<RescanChange>
{
protected:
    void change (Change what)
    {
        struct List
        {
            const char* prefix;
            std::function<void (juce::StringArray)> setNames;
            std::function<juce::Array<juce::MidiDeviceInfo>()> get;
            std::function<void (juce::Array<juce::MidiDeviceInfo>)> set;
        };

        const List lists[] = {
            { "Synth", [this] (auto n) { ports.setOutputNames (n); }, [this] { return ports.getOutputs(); }, [this] (auto p) { ports.setOutputs (p); } },
            { "Clock", [this] (auto n) { ports.setInputNames (n); }, [this] { return ports.getInputs(); }, [this] (auto p) { ports.setInputs (p); } },
        };

        for (const auto& list : lists)
        {
            const juce::String p (list.prefix);
            const auto a = p + " A", b = p + " B", c = p + " C";

            switch (what)
            {
                case Change::none:
                    break;
                case Change::moved:
                    list.setNames ({ c, a, "New", b });
                    break;
                case Change::gone:
                    list.setNames ({ a, c });
                    break;
                case Change::restartedSameId:
                    ports.restartPort (identifierOf (list.get(), b));
                    break;
                case Change::returnedNewId:
                case Change::returnedRefusing:
                    list.setNames ({ a, c });
                    list.setNames ({ a, c, b });

                    if (what == Change::returnedRefusing)
                        ports.setRefusing (identifierOf (list.get(), b), true);
                    break;
                case Change::namesakeAdded:
                {
                    auto listed = list.get();
                    listed.add (juce::MidiDeviceInfo { b, p + "-namesake" });
                    list.set (listed);
                    break;
                }
                case Change::goneNamesakeTwice:
                {
                    using Port = juce::MidiDeviceInfo;
                    const auto listed = list.get();
                    list.set ({ Port { a, identifierOf (listed, a) }, Port { b, p + "-new-1" }, Port { c, identifierOf (listed, c) }, Port { b, p + "-new-2" } });
                }
                break;
            }
        }
    }
};

TEST_P (PanelRescan, KeepsTheSamePortReopensAReturnedOneAndShowsOnlyWhatIsOpen)
{
    const auto& c = GetParam();
    pick (midiOutputCombo(), "Synth B");
    pick (midiInputCombo(), "Clock B");
    ASSERT_EQ (ports.takeEvents().size(), 4);

    // A measurement under way, which a port left alone keeps.
    for (int i = 0; i < 5; ++i)
        ports.deliver ("Clock B", juce::MidiMessage::midiClock());

    const auto& follower = midiDevice().getInputCallback().getClockTempo();
    const auto countBefore = follower.getTickCount();

    change (c.change);
    click (rescanButton());
    const auto events = ports.takeEvents();

    for (auto* list : { &midiOutputCombo(), &midiInputCombo() })
    {
        SCOPED_TRACE (list->getName());
        EXPECT_EQ (list->getSelectedItemIndex(), c.selectedAfter);
        EXPECT_EQ (list->getText(), c.selectedAfter >= 0 ? list->getItemText (c.selectedAfter) : juce::String());
    }

    if (c.reopened)
    {
        const auto output = ports.getOutputs()[c.selectedAfter];
        const auto input = ports.getInputs()[c.selectedAfter];
        EXPECT_EQ (events,
                   juce::StringArray ({ "stop input Clock B",
                                        "release input Clock B",
                                        "open input Clock B",
                                        "start input Clock B",
                                        "stop output thread Synth B",
                                        "release output Synth B",
                                        "open output Synth B",
                                        "start output thread Synth B" }));
        EXPECT_EQ (reachedBySends(), juce::StringArray (output.identifier));
        EXPECT_TRUE (midiDevice().isInputConnected());
        EXPECT_EQ (midiDevice().getInputIdentifier(), input.identifier);
    }
    else if (c.change == Change::returnedRefusing)
    {
        // The dead ports are closed, and the refusing ones are not shown.
        EXPECT_EQ (ports.getOpenOutputCount(), 0);
        EXPECT_EQ (ports.getOpenInputCount(), 0);
    }
    else
    {
        // Untouched: no gap in the stream, the tempo measurement goes on.
        EXPECT_TRUE (events.isEmpty()) << events.joinIntoString (", ");
        EXPECT_EQ (follower.getTickCount(), countBefore);
        EXPECT_EQ (ports.getOpenOutputCount(), 1);
        EXPECT_EQ (ports.getOpenInputCount(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Panel,
                          PanelRescan,
                          ::testing::Values (RescanChange { "the same port", Change::none, false, 1 },
                                             RescanChange { "the same port elsewhere", Change::moved, false, 3 },
                                             RescanChange { "gone", Change::gone, false, -1 },
                                             RescanChange { "restarted under the same identifier", Change::restartedSameId, true, 1 },
                                             RescanChange { "returned under a new identifier", Change::returnedNewId, true, 2 },
                                             RescanChange { "returned but refusing", Change::returnedRefusing, false, -1 },
                                             RescanChange { "the same port, and a namesake after it", Change::namesakeAdded, false, 1 },
                                             RescanChange { "gone, two namesakes came: the last", Change::goneNamesakeTwice, true, 3 }),
                          [] (const auto& paramInfo) { return "Case" + std::to_string (paramInfo.index); });

//==============================================================================
/*  A rescan after only one of the chosen ports was restarted under its
    identifier: that port alone is reopened, the other is left as it is.
*/
struct OneSideRestarted
{
    const char* what;
    bool input; // the side restarted
    juce::StringArray events; // of the rescan
};

void PrintTo (const OneSideRestarted& c, std::ostream* os)
{
    *os << c.what;
}

class PanelRescanOneSide : public PanelPorts,
                           public ::testing::WithParamInterface<OneSideRestarted>
{
};

TEST_P (PanelRescanOneSide, ReopensOnlyThePortThatWasRestarted)
{
    const auto& c = GetParam();
    pick (midiOutputCombo(), "Synth B");
    pick (midiInputCombo(), "Clock B");
    ports.clearEvents();

    ports.restartPort (c.input ? inputId ("Clock B") : outputId ("Synth B"));
    click (rescanButton());

    EXPECT_EQ (ports.takeEvents(), c.events);
    EXPECT_TRUE (midiDevice().isInputConnected());
    EXPECT_TRUE (midiDevice().isOutputConnected());
    EXPECT_EQ (midiInputCombo().getText(), "Clock B");
    EXPECT_EQ (midiOutputCombo().getText(), "Synth B");
}

INSTANTIATE_TEST_SUITE_P (Panel,
                          PanelRescanOneSide,
                          ::testing::Values (OneSideRestarted { "the sync input", true, { "stop input Clock B", "release input Clock B", "open input Clock B", "start input Clock B" } },
                                             OneSideRestarted { "the output", false, { "stop output thread Synth B", "release output Synth B", "open output Synth B", "start output thread Synth B" } }),
                          [] (const auto& paramInfo) { return paramInfo.param.input ? "SyncInput" : "Output"; });
} // namespace
