#pragma once

#include "platform/linux/SequencerPorts.h"

/** Why a port chosen by name is not listed while the sequencer has a port of
    that name: it refuses the connection, or it goes the other way (a synth's
    input named as the sync input). What the headless program says while it
    waits for a port of that name that can serve. Pure.
*/
class UnlistedPort
{
public:
    enum class Side
    {
        output, // Ondulo writes to it
        syncInput // Ondulo reads from it
    };

    /** "'X' refuses a connection", "'X' cannot send, so it cannot be a sync
        input" or "'X' cannot receive, so it cannot be an output"; empty when
        no port bears the name (or one that can serve does).
    */
    static juce::String why (const juce::String& name, Side side, const std::vector<SequencerPorts::Port>& ports);
};
