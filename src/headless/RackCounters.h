#pragma once

#include "headless/RackSettings.h"

#include <array>
#include <atomic>
#include <cstdint>

/** What the rack's generator thread has done, for SIGUSR1's report: counts
    only, each an atomic of its own, written by the generator thread alone
    (no lock, no allocation) and read from any thread.

    The lateness of a step is how much later it began than the pause before
    it asked for; it is counted in a fixed histogram whose buckets grow by a
    tenth each, from 10 microseconds to past 10 seconds, so a percentile read
    off it is within a tenth of the true one.
*/
class RackCounters
{
public:
    static constexpr int maxLfos = RackSettings::maxLfos;
    static constexpr int latenessBuckets = 150;

    /** A copy of every count at one moment (each count read once: a step
        in progress may show in some and not yet in others).
    */
    struct Snapshot
    {
        std::uint64_t steps = 0;
        std::array<std::uint64_t, maxLfos> messages {};
        std::array<std::uint64_t, latenessBuckets> lateness {};
        std::array<double, maxLfos> offsetMs {}; // in external sync: how long after its beat's moment the value left
        std::array<bool, maxLfos> external {};
        double tempoBpm = 0.0; // the beat line's tempo at the last step; 0 before a clock
    };

    //==============================================================================
    // The generator thread's.

    void countStep (double latenessMs) noexcept;
    void countMessages (int lfo, int count) noexcept;
    void setExternal (int lfo, bool external, double offsetMs) noexcept;
    void setTempo (double bpm) noexcept;

    //==============================================================================
    Snapshot read() const noexcept;

    /** The bucket a lateness falls into; below 0 counts as 0, not a number as the last. */
    static int bucketOf (double latenessMs) noexcept;

    /** The lateness below which every one of this bucket falls, in ms. */
    static double bucketTopMs (int bucket) noexcept;

private:
    std::atomic<std::uint64_t> steps { 0 };
    std::array<std::atomic<std::uint64_t>, maxLfos> messages {};
    std::array<std::atomic<std::uint64_t>, latenessBuckets> lateness {};
    std::array<std::atomic<double>, maxLfos> offsetMs {};
    std::array<std::atomic<bool>, maxLfos> external {};
    std::atomic<double> tempoBpm { 0.0 };
};
