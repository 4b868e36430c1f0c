/*
 * Checks PortReconnect::decide against one fixed port list. A chosen name, the port opened before
 * and whether its connection lives together give an action and a list position. Each case row is
 * traced by its description. Where a position is expected, the returned port must carry that
 * listed identifier and the chosen name. A second test shows that an empty list gives
 * nothingSelected at -1 even when a name was chosen.
 */
#include "midi/PortReconnect.h"

#include <gtest/gtest.h>

namespace
{
using Action = PortReconnect::Action;

TEST (PortReconnect, KeepsTheSamePortReopensAnotherUnderTheNameAndForgetsAGoneName)
{
    using Port = juce::MidiDeviceInfo;
    // Two ports share the name Synth, at positions 1 and 3, so the namesake rows can tell which of
    // them decide returns.
    const juce::Array<Port> listed { Port { "Through", "14-0" }, Port { "Synth", "128-0" }, Port { "Keys", "20-0" }, Port { "Synth", "131-0" } };

    struct Case
    {
        const char* what;
        juce::String chosen;
        PortReconnect::OpenPort open;
        Action action;
        int position;
    };

    // The open port is kept when its identifier is listed under the chosen name and it still
    // lives. Otherwise the later port of that name is reopened. A name that matches no entry
    // exactly, case included, gives nothingSelected at -1.
    const Case cases[] = {
        { "the open port, still connected", "Keys", { "20-0", true }, Action::keep, 2 },
        { "same identifier, connection dead (restarted)", "Keys", { "20-0", false }, Action::reopen, 2 },
        { "the name now under another identifier", "Keys", { "21-0", true }, Action::reopen, 2 },
        { "chosen but nothing open", "Keys", { {}, false }, Action::reopen, 2 },
        { "the name gone", "Drums", { "30-0", true }, Action::nothingSelected, -1 },
        { "nothing chosen", {}, { "20-0", true }, Action::nothingSelected, -1 },
        { "names compare whole and by case", "synth", { "128-0", true }, Action::nothingSelected, -1 },
        { "namesakes: the open one is kept", "Synth", { "128-0", true }, Action::keep, 1 },
        { "namesakes: the later one when the open one is not listed", "Synth", { "129-0", true }, Action::reopen, 3 },
        { "namesakes: the later one when the open one is dead", "Synth", { "128-0", false }, Action::reopen, 3 },
        { "an identifier listed under another name is not the port", "Keys", { "128-0", true }, Action::reopen, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto decision = PortReconnect::decide (c.chosen, c.open, listed);
        EXPECT_EQ (decision.action, c.action);
        EXPECT_EQ (decision.position, c.position);

        if (c.position >= 0)
        {
            EXPECT_EQ (decision.port.identifier, listed[c.position].identifier);
            EXPECT_EQ (decision.port.name, c.chosen);
        }
    }
}

TEST (PortReconnect, NothingIsListed)
{
    const auto decision = PortReconnect::decide ("Synth", { "128-0", true }, {});
    EXPECT_EQ (decision.action, Action::nothingSelected);
    EXPECT_EQ (decision.position, -1);
}
} // namespace
