#include "headless/PortFollower.h"

#include "midi/MidiDevice.h"

PortFollower::PortFollower (MidiPortSystem& portsToUse, MidiDevice& deviceToUse, juce::String outputName, juce::String syncInputName, Report reportToUse)
    : ports (portsToUse), device (deviceToUse), report (std::move (reportToUse))
{
    output.name = std::move (outputName);
    output.what = "output";
    syncInput.name = std::move (syncInputName);
    syncInput.what = "sync input";
}

void PortFollower::rescan()
{
    follow (
        output, ports.getOutputNames(), [this] (int position)
        {
            device.setMidiOutput (position);
            return device.isOutputOpen(); },
        [this]
        { device.setMidiOutput (-1); });

    follow (
        syncInput, ports.getInputNames(), [this] (int position)
        {
            device.setMidiInputSync (position);
            return device.isInputOpen(); },
        [this]
        { device.closeMidiInputSync(); });
}

void PortFollower::follow (Choice& choice, const juce::StringArray& names, const std::function<bool (int)>& open, const std::function<void()>& close)
{
    if (choice.name.isEmpty())
        return;

    const auto quotedName = choice.what + " port '" + choice.name + "'";
    const int position = names.indexOf (choice.name);

    if (choice.connected)
    {
        if (position >= 0)
            return;

        // The port is gone with its name: release what is left of it.
        close();
        choice.connected = false;
        choice.reported = true;
        report (quotedName + " has gone; waiting for it to return");
        return;
    }

    if (position < 0)
    {
        if (! choice.reported)
            report ("waiting for " + quotedName);

        choice.reported = true;
        return;
    }

    if (! open (position))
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
