#pragma once

#include "headless/RackSettings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

/** The settings file of ondulo-headless: TOML, one [[lfo]] table per LFO with
    the keys of the command line's options, and top-level keys for what the
    LFOs share. Each value is checked against the same ranges as the command
    line's. A pure piece: it prints nothing and opens no port.
*/
class RackConfig
{
public:
    struct Outcome
    {
        std::optional<RackSettings> settings; // none where the file is refused
        juce::String error; // "FILE:LINE:COLUMN: what is wrong (the allowed range)"
    };

    /** Reads settings from the text of a file; fileName is for the messages.
        An LFO in external sync needs the file's sync input, unless
        syncInputBeside: the command line names one.
    */
    static Outcome parse (std::string_view text, const juce::String& fileName, bool syncInputBeside = false);

    /** Reads the file; one that cannot be read is refused with why. */
    static Outcome load (const juce::File& file, bool syncInputBeside = false);
};
