#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** What must hold of everything the program sends and measures, whatever it
    is fed: the checks that the stress test, the teardown test and the fuzzer share.
*/
namespace invariants
{
/** One three-byte control change with a 7-bit controller number and a value 0..127. */
inline bool isControlChange (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() != 3)
        return false;

    const auto* bytes = message.getRawData();
    return (bytes[0] & 0xf0) == 0xb0 && bytes[1] < 128 && bytes[2] < 128;
}

/** A tempo that the clock follower can report: 1000 / n beats per second for a
    beat of n whole milliseconds, n from 1 to 2^32 - 1, so finite and in (0, 1000].
*/
inline bool isMeasuredTempo (double beatsPerSecond)
{
    if (! std::isfinite (beatsPerSecond) || beatsPerSecond <= 0.0 || beatsPerSecond > 1000.0)
        return false;

    const double beatMs = std::round (1000.0 / beatsPerSecond);
    return beatMs >= 1.0 && beatMs <= 4294967295.0 && 1000.0 / beatMs == beatsPerSecond;
}
} // namespace invariants
