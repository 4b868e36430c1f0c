#include "headless/RackConfig.h"

#include "FuzzBytes.h"

#include <cstdint>
#include <string>
#include <string_view>

/*  Reads any bytes as ondulo-headless's settings file. A file is refused with
    a message that names it, or accepted as a rack whose every value is within
    the range of its option: one to maxLfos LFOs, each with an output, a
    14-bit pair's controller 0 to 31, a sync input wherever an LFO is in
    external sync, and no two LFOs that are on sending the same controller
    of one channel of one port.
*/

namespace
{
void expectWithin (double value, const LfoRanges::Range& range, const char* what)
{
    expectThat (value >= range.minimum && value <= range.maximum,
                [&] { return std::string (what) + " " + std::to_string (value) + " is out of its range"; });
}

bool sendsTo (const RackSettings::Lfo& lfo, int controller)
{
    return controller == lfo.controller || (lfo.cc14 && controller == lfo.controller + 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const auto outcome = RackConfig::parse (text, "fuzz.toml");

    if (! outcome.settings.has_value())
    {
        expect (outcome.error.startsWith ("fuzz.toml:") && outcome.error.length() > 12, "a refusal without its message: " + outcome.error.toStdString());
        return 0;
    }

    expect (outcome.error.isEmpty(), "an acceptance with a message: " + outcome.error.toStdString());
    const auto& rack = *outcome.settings;
    expect (rack.name.isNotEmpty() && rack.name.getNumBytesAsUTF8() <= 63, "a client name that is empty or too long");
    expect (! rack.lfos.empty() && rack.lfos.size() <= (size_t) RackSettings::maxLfos, "a rack of no LFOs or too many");

    for (const auto& lfo : rack.lfos)
    {
        expect (lfo.outputName.isNotEmpty(), "an LFO without an output");
        expectWithin (lfo.rate, LfoRanges::rate, "rate");
        expectWithin (lfo.depth, LfoRanges::depth, "depth");
        expectWithin (lfo.centre, LfoRanges::centre, "centre");
        expectWithin (lfo.channel, LfoRanges::channel, "channel");
        expectWithin (lfo.controller, lfo.cc14 ? LfoRanges::pairedController : LfoRanges::controller, "cc");
        expectWithin (lfo.divider, LfoRanges::divider, "divider");
        expectWithin (lfo.phase, LfoRanges::phase, "phase");
        expect (toIndex (lfo.waveform) >= 0 && toIndex (lfo.waveform) < waveformCount, "a waveform that is none");
        expect (lfo.syncMode == SyncMode::internal || lfo.syncMode == SyncMode::external, "a sync mode that is none");
        expect (lfo.syncMode == SyncMode::internal || rack.syncInputName.isNotEmpty(), "an LFO in external sync without a sync input");

        if (lfo.resendMs.has_value())
            expectWithin (*lfo.resendMs, LfoRanges::resendInterval, "send-on-change");
    }

    for (size_t i = 0; i < rack.lfos.size(); ++i)
        for (size_t j = i + 1; j < rack.lfos.size(); ++j)
        {
            const auto& a = rack.lfos[i];
            const auto& b = rack.lfos[j];
            const bool fight = a.on && b.on && a.outputName == b.outputName && a.channel == b.channel
                               && (sendsTo (b, a.controller) || (a.cc14 && sendsTo (b, a.controller + 32)));
            expect (! fight, "two LFOs that would fight over a controller");
        }

    return 0;
}
