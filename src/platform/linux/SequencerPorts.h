#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Every port on the ALSA sequencer, as `aconnect -l` shows them, with what
    each lets another program do. The framework lists only the ports that let
    themselves be connected in the direction it asks for; this tells why a
    port of some name is not among them.
*/
class SequencerPorts
{
public:
    struct Port
    {
        juce::String name; // as the sequencer spells it (see SequencerPortName)
        bool sends = false; // can be read from
        bool receives = false; // can be written to
        bool letsReaderConnect = false; // another client may subscribe to read from it
        bool letsWriterConnect = false; // another client may subscribe to write to it
    };

    /** The ports of every client but the sequencer's own (client 0) and
        this process's (which bear the names of the ports they connect to);
        empty when the sequencer cannot be reached.
    */
    static std::vector<Port> list();
};
