#include "ClockPlan.h"

#include <cmath>
#include <sstream>

std::optional<ClockPlan> ClockPlan::parse (const std::string& text)
{
    ClockPlan plan;
    plan.text = text;
    plan.clockMs.push_back (0.0);

    std::istringstream items (text);
    std::string item;

    while (std::getline (items, item, ','))
    {
        // Only the first item may be the pointer.
        if (item == "spp" && ! plan.songPosition && plan.startBpm == 0.0)
        {
            plan.songPosition = true;
            continue;
        }

        std::istringstream fields (item);
        double bpm = 0.0;
        int beats = 0;
        char colon = 0;

        if (! (fields >> bpm >> colon >> beats) || colon != ':' || ! fields.eof() || ! (bpm >= 1.0 && bpm <= 1000.0) || beats < 1)
            return std::nullopt;

        if (plan.startBpm == 0.0)
            plan.startBpm = bpm;
        else
            plan.changes.push_back ({ plan.clockMs.back(), bpm });

        // Each clock from the section's start, not from the clock before, so
        // that no rounding adds up over a long section.
        const double startMs = plan.clockMs.back();
        const double intervalMs = 60000.0 / bpm / 24.0;

        for (int i = 1; i <= 24 * beats; ++i)
            plan.clockMs.push_back (startMs + i * intervalMs);
    }

    if (plan.startBpm == 0.0)
        return std::nullopt;

    return plan;
}
