/*
 * Tests UnlistedPort::why, which takes a name, a side (output or sync input) and the sequencer's
 * ports. It returns why no port of that exact name can serve on that side, or an empty string when
 * one can or none has the name.
 */
#include "headless/UnlistedPort.h"

#include <gtest/gtest.h>

namespace
{
using Side = UnlistedPort::Side;
using Port = SequencerPorts::Port;

// What a port lets others do, as aconnect's capabilities.
Port synthInput (const char* name) { return { name, false, true, false, true }; }
// The two private ports differ from their open counterparts only by clearing the flag that lets
// others connect.
Port clockOutput (const char* name) { return { name, true, false, true, false }; }
Port privateInput (const char* name) { return { name, false, true, false, false }; }
Port privateOutput (const char* name) { return { name, true, false, false, false }; }

TEST (UnlistedPort, TellsWhyAPortOfTheNameCannotServe)
{
    struct Case
    {
        const char* what;
        Side side;
        std::vector<Port> ports;
        juce::String reason;
    };

    // One usable port among its namesakes is enough for an empty reason. A port that refuses
    // connections is reported ahead of one facing the wrong way. Names must match exactly, so case
    // and a trailing space both count.
    const Case cases[] = {
        { "no port of the name", Side::output, { synthInput ("Other") }, "" },
        { "one that can serve", Side::output, { synthInput ("X") }, "" },
        { "an output that lets none connect", Side::output, { privateInput ("X") }, "'X' refuses a connection" },
        { "a source named as the output", Side::output, { clockOutput ("X") }, "'X' cannot receive, so it cannot be an output" },
        { "a sink named as the sync input", Side::syncInput, { synthInput ("X") }, "'X' cannot send, so it cannot be a sync input" },
        { "a sync input that lets none connect", Side::syncInput, { privateOutput ("X") }, "'X' refuses a connection" },
        { "one that can serve among namesakes", Side::syncInput, { synthInput ("X"), privateOutput ("X"), clockOutput ("X") }, "" },
        { "refusing before going the other way", Side::output, { clockOutput ("X"), privateInput ("X") }, "'X' refuses a connection" },
        { "names match exactly", Side::output, { privateInput ("x"), privateInput ("X ") }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (UnlistedPort::why ("X", c.side, c.ports), c.reason);
    }
}
} // namespace
