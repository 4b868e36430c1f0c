#include "headless/PortFollower.h"

#include "midi/MidiDevice.h"

PortFollower::PortFollower (MidiPortSystem& portsToUse, MidiDevice& deviceToUse, juce::String outputName, juce::String syncInputName, Report reportToUse, Explain explainToUse)
    : ports (portsToUse), device (deviceToUse), report (std::move (reportToUse)), explain (std::move (explainToUse))
{
    output.name = std::move (outputName);
    output.what = "output";
    syncInput.name = std::move (syncInputName);
    syncInput.what = "sync input";
}

void PortFollower::rescan()
{
    follow (output,
            ports.getOutputs(),
            { device.getOutputIdentifier(), device.isOutputConnected() },
            [this] (const juce::String& identifier) { return device.openMidiOutput (identifier); });

    follow (syncInput,
            ports.getInputs(),
            { device.getInputIdentifier(), device.isInputConnected() },
            [this] (const juce::String& identifier) { return device.openMidiInputSync (identifier); });
}

void PortFollower::follow (Choice& choice,
                           const juce::Array<juce::MidiDeviceInfo>& listed,
                           const PortReconnect::OpenPort& open,
                           const std::function<bool (const juce::String& identifier)>& reopen)
{
    if (choice.name.isEmpty())
        return;

    const auto quotedName = choice.what + " port '" + choice.name + "'";
    const auto decision = PortReconnect::decide (choice.name, open, listed);

    if (decision.action == PortReconnect::Action::keep)
        return;

    const juce::String waiting = "waiting for " + quotedName;

    if (choice.connected)
    {
        // Gone, or restarted under its name: the port that was connected no longer is.
        choice.connected = false;
        choice.reported = decision.action == PortReconnect::Action::nothingSelected;
        choice.waitReported = choice.reported ? waiting : juce::String();
        report (quotedName + " has gone; waiting for it to return");
    }

    if (decision.action == PortReconnect::Action::nothingSelected)
    {
        // A port of the name that is there but cannot serve says why.
        const auto reason = explain != nullptr ? explain (choice.name, &choice == &output) : juce::String();
        const auto line = reason.isEmpty() ? waiting : reason + "; " + waiting;

        if (! choice.reported || line != choice.waitReported)
            report (line);

        choice.reported = true;
        choice.waitReported = line;
        return;
    }

    if (! reopen (decision.port.identifier))
    {
        if (! choice.reported)
            report ("cannot open " + quotedName + "; trying again");

        choice.reported = true;
        return;
    }

    choice.connected = true;
    choice.reported = false;
    report ("connected to " + quotedName);
}
