#pragma once

#include "midi/MidiPortSystem.h"
#include "midi/PortReconnect.h"

#include <functional>
#include <vector>

class MidiDevice;

/** Keeps the outputs and the sync input chosen by name open, by the reconnect
    rule of the window's rescan: while a name stands for its open port,
    nothing is touched; when it stands for another port (a synth that was
    restarted), that one is opened; a name that is not listed is waited for.
    Each port is followed on its own, so a rack whose one synth has gone
    keeps sending to the others. Each rescan looks at the system's lists
    once; one line is reported for each wait, connect and disconnect, not for
    every rescan.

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

    /** Where a followed port is held open: the port manager's output or sync
        input, or one output of a rack.
    */
    struct Holder
    {
        std::function<PortReconnect::OpenPort()> openPort; // the port open now, if any
        std::function<bool (const juce::String& identifier)> reopen; // closes the open one, opens this one; whether it opened
    };

    /** The port manager's output and sync input; an empty name chooses no
        port on that side. While a name is waited for, the wait's line gives
        the reason `explain` finds for that port, and a new line is reported
        when that reason changes.
    */
    PortFollower (MidiPortSystem& ports, MidiDevice& device, juce::String outputName, juce::String syncInputName, Report report, Explain explain = {});

    /** Follows nothing until told to; each output and the sync input waited
        for is explained as above.
    */
    PortFollower (MidiPortSystem& ports, Report report, Explain explain = {});

    /** From the next rescan, follows the output of this name, held by holder;
        one followed already keeps its holder. Outputs are looked at in the
        order they were first followed.
    */
    void followOutput (const juce::String& name, Holder holder);

    /** Stops following this output; closing its port is its holder's. */
    void forgetOutput (const juce::String& name);

    /** From the next rescan, follows the sync input of this name (an empty
        one: none) in place of the one before.
    */
    void followSyncInput (const juce::String& name, Holder holder);

    void rescan();

    /** Whether every output followed is connected (none followed: false). */
    bool isOutputConnected() const noexcept;
    bool isOutputConnected (const juce::String& name) const noexcept;
    bool isSyncInputConnected() const noexcept { return syncInput.connected; }

    /** The outputs followed, in order. */
    juce::StringArray getOutputNames() const;

    static Holder outputOf (MidiDevice& device);
    static Holder syncInputOf (MidiDevice& device);

private:
    struct Choice
    {
        juce::String name;
        juce::String what; // "output" or "sync input"
        Holder holder;
        bool connected = false;
        bool reported = false; // the present wait or failure has been reported
        juce::String waitReported; // the present wait's line, once reported
    };

    void follow (Choice& choice, const juce::Array<juce::MidiDeviceInfo>& listed);

    MidiPortSystem& ports;
    Report report;
    Explain explain;
    std::vector<Choice> outputs;
    Choice syncInput;
};
