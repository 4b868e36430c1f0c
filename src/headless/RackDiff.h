#pragma once

#include "headless/RackSettings.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What a reload changes: the difference between the rack that runs and the
    one a settings file now describes, so that only what changed is touched.

    An LFO of the new rack is the same LFO as one of the old when both send
    to the same port, channel and controller (no two LFOs of a rack may), as
    RackGenerator::apply pairs them: one that now sends elsewhere is another
    LFO, removed and added (in internal sync the added one starts at its
    place on the rack's time base, so it is in phase all the same). A port is
    closed when no LFO of the new rack uses it, and opened when no LFO of the
    old one did.

    A pure piece: it compares settings and touches nothing.
*/
class RackDiff
{
public:
    enum class Change
    {
        unchanged, // leave it running as it is
        changed, // the same LFO with new settings: apply them in place, at its phase
        added, // start it
        removed // stop it
    };

    struct Lfo
    {
        Change change = Change::unchanged;
        int before = -1; // in the old rack's lfos; -1 for an added one
        int after = -1; // in the new rack's lfos; -1 for a removed one
    };

    /** Every LFO of both racks: those of the new one in its order, then the removed in the old one's. */
    std::vector<Lfo> lfos;

    juce::StringArray portsToClose; // in the old rack's order
    juce::StringArray portsToOpen; // in the new rack's order

    bool syncInputChanged = false;
    bool restartOnStartChanged = false;
    bool nameChanged = false;

    /** Whether nothing at all differs. */
    bool isEmpty() const noexcept;

    static RackDiff between (const RackSettings& before, const RackSettings& after);

    /** The distinct outputs of a rack's LFOs, in the order they first appear. */
    static juce::StringArray outputsOf (const RackSettings& rack);
};
