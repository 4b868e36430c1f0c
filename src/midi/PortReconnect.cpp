/*
 * Chooses what to do for a port that was picked by name, using only the listed ports and what is
 * known of the open one.
 */
#include "midi/PortReconnect.h"

PortReconnect::Decision PortReconnect::decide (const juce::String& chosenName,
                                               const OpenPort& open,
                                               const juce::Array<juce::MidiDeviceInfo>& listed)
{
    // An empty name gives the default decision: nothingSelected at -1.
    if (chosenName.isEmpty())
        return {};

    Decision decision;

    for (int i = 0; i < listed.size(); ++i)
    {
        if (listed[i].name != chosenName)
            continue;

        // The open port, still reached, wins over any namesake.
        if (open.connected && open.identifier.isNotEmpty() && listed[i].identifier == open.identifier)
            return { Action::keep, i, listed[i] };

        // A later namesake overwrites an earlier one, so the last one wins. A kept match returns
        // at once, wherever it lies in the list.
        decision = { Action::reopen, i, listed[i] };
    }

    return decision;
}
