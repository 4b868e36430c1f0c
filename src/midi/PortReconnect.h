#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Keeps a port chosen by its name across rescans of the system's ports.

    After a rescan the chosen name either still stands for the port that is
    open (touch nothing: no gap in the stream, no reset of the tempo
    measurement), or it now stands for another port, for instance a synth that
    was restarted and came back under the same name (open that one), or it is
    no longer listed (nothing is selected, and nothing is opened or closed).

    A port system can give a returning port the identifier of the one that
    went, so "the same port" means the identifier of the open port is listed
    under the chosen name and the open port still reaches it.

    Pure: it looks at the lists it is given and touches no port.
*/
class PortReconnect
{
public:
    enum class Action
    {
        nothingSelected, // the name is not listed, or none was chosen
        keep, // the open port is still the one listed: leave it open
        reopen // open `port`, which the name stands for now
    };

    /** The port open for the choice, as the port manager knows it. */
    struct OpenPort
    {
        juce::String identifier; // empty while none is open
        bool connected = false; // the open port still reaches the port it was opened on
    };

    struct Decision
    {
        Action action = Action::nothingSelected;
        int position = -1; // in the listed ports; -1 with nothingSelected
        juce::MidiDeviceInfo port; // the listed port at that position
    };

    /** What to do for the port chosen by this name, given the ports listed now.

        When several listed ports bear the name, the open one is kept if it is
        among them and still connected; otherwise the last of them is taken.
    */
    static Decision decide (const juce::String& chosenName,
                            const OpenPort& open,
                            const juce::Array<juce::MidiDeviceInfo>& listed);
};
