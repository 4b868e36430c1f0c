#pragma once

#include "engine/LfoRanges.h"
#include "engine/SyncMode.h"
#include "engine/Waveform.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The settings of a rack of LFOs in ondulo-headless: what its LFOs share
    (the sequencer client's name, the sync input and whether MIDI Start
    restarts the waves) and each LFO's own. The command line makes a rack of
    one; a settings file makes any number up to maxLfos. The defaults are the
    window's start values (LfoRanges).
*/
struct RackSettings
{
    /** The most LFOs one rack runs. */
    static constexpr int maxLfos = 32;

    /** The sequencer client's name when none is given. */
    static constexpr const char* defaultName = "ondulo-headless";

    struct Lfo
    {
        juce::String outputName;
        Waveform waveform = Waveform::sine;
        double rate = LfoRanges::rate.start;
        double depth = LfoRanges::depth.start;
        int centre = (int) LfoRanges::centre.start;
        int channel = (int) LfoRanges::channel.start;
        int controller = (int) LfoRanges::controller.start;
        SyncMode syncMode = SyncMode::internal;
        int divider = (int) LfoRanges::divider.start;
        std::optional<int> resendMs; // values sent only on a change, and at least this often
        double phase = LfoRanges::phase.start; // 0 to 1 of a cycle, ahead of an LFO at 0
        bool on = true;
        bool cc14 = false; // a 14-bit pair: controller (0-31) and controller + 32

        bool operator== (const Lfo& other) const noexcept
        {
            return outputName == other.outputName && waveform == other.waveform && rate == other.rate && depth == other.depth
                   && centre == other.centre && channel == other.channel && controller == other.controller && syncMode == other.syncMode
                   && divider == other.divider && resendMs == other.resendMs && phase == other.phase && on == other.on && cc14 == other.cc14;
        }

        bool operator!= (const Lfo& other) const noexcept { return ! operator== (other); }
    };

    juce::String name { defaultName };
    juce::String syncInputName;
    bool restartOnStart = false;
    bool waitForPorts = true;
    std::vector<Lfo> lfos;
};
