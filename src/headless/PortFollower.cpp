/*
 * Keeps each named output and the one sync input open as the system's port lists change. Each
 * rescan fetches each side's list once. For each followed Choice it asks PortReconnect::decide
 * whether to keep the open port, wait, or reopen through that Choice's Holder. The connected,
 * reported and waitReported fields let each wait, connect, failure and loss be reported once, not
 * on every rescan. Outputs stay in the order they were first followed; the sync input is a single
 * Choice, and an empty name there means none.
 */
#include "headless/PortFollower.h"

#include "midi/MidiDevice.h"

#include <algorithm>

// An empty output name follows no output, but the sync input is always set; when its name is
// empty, rescan skips it.
PortFollower::PortFollower (MidiPortSystem& portsToUse, MidiDevice& device, juce::String outputName, juce::String syncInputName, Report reportToUse, Explain explainToUse)
    : PortFollower (portsToUse, std::move (reportToUse), std::move (explainToUse))
{
    if (outputName.isNotEmpty())
        followOutput (outputName, outputOf (device));

    followSyncInput (syncInputName, syncInputOf (device));
}

PortFollower::PortFollower (MidiPortSystem& portsToUse, Report reportToUse, Explain explainToUse)
    : ports (portsToUse), report (std::move (reportToUse)), explain (std::move (explainToUse))
{
    // Outputs get their label in followOutput; the sync input's label is set once here and stays
    // across followSyncInput.
    syncInput.what = "sync input";
}

void PortFollower::followOutput (const juce::String& name, Holder holder)
{
    // A name that is already followed is left alone, so it keeps its first holder and its state.
    if (name.isEmpty() || getOutputNames().contains (name))
        return;

    Choice choice;
    choice.name = name;
    choice.what = "output";
    choice.holder = std::move (holder);
    outputs.push_back (std::move (choice));
}

void PortFollower::forgetOutput (const juce::String& name)
{
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [&name] (const Choice& choice) { return choice.name == name; }), outputs.end());
}

void PortFollower::followSyncInput (const juce::String& name, Holder holder)
{
    syncInput.name = name;
    syncInput.holder = std::move (holder);
    // These are reset so the next rescan reports afresh: even a holder already open on this name
    // gets its "connected" line through the keep branch.
    syncInput.connected = false;
    syncInput.reported = false;
    syncInput.waitReported = {};
}

void PortFollower::rescan()
{
    if (! outputs.empty())
    {
        const auto listed = ports.getOutputs();

        for (auto& output : outputs)
            follow (output, listed);
    }

    if (syncInput.name.isNotEmpty())
        follow (syncInput, ports.getInputs());
}

bool PortFollower::isOutputConnected() const noexcept
{
    // When no outputs are followed, the result is not connected.
    return ! outputs.empty() && std::all_of (outputs.begin(), outputs.end(), [] (const Choice& choice) { return choice.connected; });
}

bool PortFollower::isOutputConnected (const juce::String& name) const noexcept
{
    return std::any_of (outputs.begin(), outputs.end(), [&name] (const Choice& choice) { return choice.name == name && choice.connected; });
}

juce::StringArray PortFollower::getOutputNames() const
{
    juce::StringArray names;

    for (const auto& output : outputs)
        names.add (output.name);

    return names;
}

PortFollower::Holder PortFollower::outputOf (MidiDevice& device)
{
    return { [&device]() -> PortReconnect::OpenPort { return { device.getOutputIdentifier(), device.isOutputConnected() }; },
             [&device] (const juce::String& identifier) { return device.openMidiOutput (identifier); } };
}

PortFollower::Holder PortFollower::syncInputOf (MidiDevice& device)
{
    return { [&device]() -> PortReconnect::OpenPort { return { device.getInputIdentifier(), device.isInputConnected() }; },
             [&device] (const juce::String& identifier) { return device.openMidiInputSync (identifier); } };
}

void PortFollower::follow (Choice& choice, const juce::Array<juce::MidiDeviceInfo>& listed)
{
    const auto quotedName = choice.what + " port '" + choice.name + "'";
    // The decision weighs the name against the port the holder has open now and the ports listed.
    const auto decision = PortReconnect::decide (choice.name, choice.holder.openPort(), listed);

    if (decision.action == PortReconnect::Action::keep)
    {
        // A holder that had the port open already, as one of a reloaded rack may.
        if (! choice.connected)
        {
            choice.connected = true;
            choice.reported = false;
            report ("connected to " + quotedName);
        }

        return;
    }

    const juce::String waiting = "waiting for " + quotedName;

    if (choice.connected)
    {
        // Gone, or restarted under its name: the port that was connected no longer is.
        choice.connected = false;
        // On a plain wait, the bare wait line counts as reported, so the loss line stands in for
        // it unless explain adds a reason. After a restart under the same name, reported stays
        // false so that a failed reopen is told.
        choice.reported = decision.action == PortReconnect::Action::nothingSelected;
        choice.waitReported = choice.reported ? waiting : juce::String();
        report (quotedName + " has gone; waiting for it to return");
    }

    if (decision.action == PortReconnect::Action::nothingSelected)
    {
        // A port of the name that is there but cannot serve says why.
        const bool asOutput = &choice != &syncInput;
        const auto reason = explain != nullptr ? explain (choice.name, asOutput) : juce::String();
        const auto line = reason.isEmpty() ? waiting : reason + "; " + waiting;

        // For example, "waiting for output port 'X'" is reported once and later rescans with the
        // same line say nothing. If explain starts to give a reason, the changed line is reported.
        if (! choice.reported || line != choice.waitReported)
            report (line);

        choice.reported = true;
        choice.waitReported = line;
        return;
    }

    if (! choice.holder.reopen (decision.port.identifier))
    {
        // The failure is told once: failed retries on later rescans stay quiet until a connect
        // clears reported.
        if (! choice.reported)
            report ("cannot open " + quotedName + "; trying again");

        choice.reported = true;
        return;
    }

    choice.connected = true;
    choice.reported = false;
    report ("connected to " + quotedName);
}
