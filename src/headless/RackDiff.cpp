/*
 * Compares a running rack with a new one. LFOs are paired greedily by port, channel and
 * controller: each new LFO claims the first unclaimed old one with that destination. Each pair is
 * then marked unchanged or changed by full equality, unpaired new LFOs are marked added, and
 * unclaimed old ones removed. Ports are diffed as sets of names, and the sync input,
 * restart-on-start and name are compared as flags.
 */
#include "headless/RackDiff.h"

#include <algorithm>

namespace
{
bool sameDestination (const RackSettings::Lfo& a, const RackSettings::Lfo& b) noexcept
{
    return a.outputName == b.outputName && a.channel == b.channel && a.controller == b.controller;
}
} // namespace

bool RackDiff::isEmpty() const noexcept
{
    return portsToClose.isEmpty() && portsToOpen.isEmpty() && ! syncInputChanged && ! restartOnStartChanged && ! nameChanged
           && std::all_of (lfos.begin(), lfos.end(), [] (const Lfo& lfo) { return lfo.change == Change::unchanged; });
}

RackDiff RackDiff::between (const RackSettings& before, const RackSettings& after)
{
    const auto oldCount = (int) before.lfos.size();
    const auto newCount = (int) after.lfos.size();

    // For each new LFO, the old one it continues, as the generator pairs them.
    std::vector<int> pairedWith ((size_t) newCount, -1);
    std::vector<bool> oldTaken ((size_t) oldCount, false);

    for (int n = 0; n < newCount; ++n)
    {
        for (int o = 0; o < oldCount; ++o)
        {
            // oldTaken lets an old LFO pair at most once, so repeated destinations pair in their
            // order of appearance.
            if (! oldTaken[(size_t) o] && sameDestination (before.lfos[(size_t) o], after.lfos[(size_t) n]))
            {
                pairedWith[(size_t) n] = o;
                oldTaken[(size_t) o] = true;
                break;
            }
        }
    }

    RackDiff diff;

    for (int n = 0; n < newCount; ++n)
    {
        const auto o = pairedWith[(size_t) n];

        if (o < 0)
            diff.lfos.push_back ({ Change::added, -1, n });
        else
            diff.lfos.push_back ({ before.lfos[(size_t) o] == after.lfos[(size_t) n] ? Change::unchanged : Change::changed, o, n });
    }

    // For example, old [A, B] and new [B, C] give lfos [B (before 1, after 0), C added (after 1),
    // A removed (before 0)].
    for (int o = 0; o < oldCount; ++o)
        if (! oldTaken[(size_t) o])
            diff.lfos.push_back ({ Change::removed, o, -1 });

    const auto oldPorts = outputsOf (before);
    const auto newPorts = outputsOf (after);

    for (const auto& port : oldPorts)
        if (! newPorts.contains (port))
            diff.portsToClose.add (port);

    for (const auto& port : newPorts)
        if (! oldPorts.contains (port))
            diff.portsToOpen.add (port);

    diff.syncInputChanged = before.syncInputName != after.syncInputName;
    diff.restartOnStartChanged = before.restartOnStart != after.restartOnStart;
    diff.nameChanged = before.name != after.name;
    return diff;
}

juce::StringArray RackDiff::outputsOf (const RackSettings& rack)
{
    juce::StringArray names;

    for (const auto& lfo : rack.lfos)
        if (lfo.outputName.isNotEmpty())
            names.addIfNotAlreadyThere (lfo.outputName);

    return names;
}
