#pragma once

#include "headless/RackCounters.h"
#include "headless/RackGenerator.h"

#include <juce_core/juce_core.h>

#include <deque>

/** The message thread's reading of the rack's counters for SIGUSR1's
    report: it keeps a snapshot a second (sample) and turns the last ten
    seconds of them into figures and lines. A pure piece: it reads nothing
    but what it is given, and prints nothing.
*/
class RackReport
{
public:
    static constexpr double windowMs = 10000.0;

    struct Figures
    {
        std::array<double, RackCounters::maxLfos> messagesPerSecond {}; // by LFO slot
        double latenessP50Ms = 0.0, latenessP99Ms = 0.0;
        std::uint64_t steps = 0; // in the window
        double seconds = 0.0; // the window's length: less than 10 s in the first ten
    };

    /** Keeps this snapshot, taken at nowMs, and forgets those older than the window needs. */
    void sample (double nowMs, const RackCounters::Snapshot& snapshot);

    /** The figures between the oldest snapshot kept within the window and the last. */
    Figures figures() const;

    /** The counts' percentile (0..1) of a histogram of lateness, as the top of its bucket. */
    static double percentileMs (const std::array<std::uint64_t, RackCounters::latenessBuckets>& histogram, double fraction) noexcept;

    /** One line per LFO of the rack, in its order, e.g.
        "lfo 1 (Synth A, channel 1, cc 74): port connected, 100.0 messages/s,
        step lateness p50 0.08 ms p99 0.41 ms, clock 120.0 bpm, 1.20 ms
        behind the beat"; an LFO that is off says so.
    */
    juce::StringArray lines (const RackSettings& rack,
                             const RackGenerator::Layout& layout,
                             const std::array<bool, RackGenerator::maxPorts>& portConnected) const;

private:
    struct Sample
    {
        double ms;
        RackCounters::Snapshot snapshot;
    };

    std::deque<Sample> samples;
};
