#pragma once

#include "midi/MidiPortSystem.h"
#include "midi/PortReconnect.h"

#include <functional>

class MidiDevice;

/** Keeps the output and the sync input chosen by name open through the port
    manager, by the reconnect rule of the window's rescan: while the name
    stands for the open port, nothing is touched; when it stands for another
    port (a synth that was restarted), that one is opened; a name that is not
    listed is waited for. Each rescan looks at the system's lists once; one
    line is reported for each wait, connect and disconnect, not for every
    rescan.

    Message thread only.
*/
class PortFollower
{
public:
    using Report = std::function<void (const juce::String& line)>;

    /** Why no port of this name is listed as an output (or as an input)
        while the system has one; empty when it has none.
    */
    using Explain = std::function<juce::String (const juce::String& name, bool asOutput)>;

    /** An empty name chooses no port on that side. While a name is waited
        for, the wait's line gives the reason `explain` finds, and a new line
        is reported when that reason changes.
    */
    PortFollower (MidiPortSystem& ports, MidiDevice& device, juce::String outputName, juce::String syncInputName, Report report, Explain explain = {});

    void rescan();

    bool isOutputConnected() const noexcept { return output.connected; }
    bool isSyncInputConnected() const noexcept { return syncInput.connected; }

private:
    struct Choice
    {
        juce::String name;
        juce::String what; // "output" or "sync input"
        bool connected = false;
        bool reported = false; // the present wait or failure has been reported
        juce::String waitReported; // the present wait's line, once reported
    };

    void follow (Choice& choice,
                 const juce::Array<juce::MidiDeviceInfo>& listed,
                 const PortReconnect::OpenPort& open,
                 const std::function<bool (const juce::String& identifier)>& reopen);

    MidiPortSystem& ports;
    MidiDevice& device;
    Report report;
    Explain explain;
    Choice output, syncInput;
};
