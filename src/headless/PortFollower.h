#pragma once

#include "midi/MidiPortSystem.h"

#include <functional>

class MidiDevice;

/** Keeps the output and the sync input chosen by name open through the port
    manager: a name that is not listed yet is waited for, and a port that goes
    away is opened again when a port of that name is listed. Each rescan looks
    at the system's lists once; one line is reported for each wait, connect and
    disconnect, not for every rescan.

    Message thread only.
*/
class PortFollower
{
public:
    using Report = std::function<void (const juce::String& line)>;

    /** An empty name chooses no port on that side. */
    PortFollower (MidiPortSystem& ports, MidiDevice& device, juce::String outputName, juce::String syncInputName, Report report);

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
    };

    void follow (Choice& choice, const juce::StringArray& names, const std::function<bool (int)>& open, const std::function<void()>& close);

    MidiPortSystem& ports;
    MidiDevice& device;
    Report report;
    Choice output, syncInput;
};
