/*
 * Records what the generator thread did: step lateness, per-LFO message counts, external-sync
 * offsets and the tempo, each in its own relaxed atomic, and read copies them all into a Snapshot.
 * Since a single thread writes, each update is a load followed by a store rather than an atomic
 * increment. Lateness lands in a log-spaced histogram through bucketOf, and bucketTopMs gives each
 * bucket's upper edge.
 */
#include "headless/RackCounters.h"

#include <algorithm>
#include <cmath>

namespace
{
// The upper edge of bucket 0, in ms; each later edge is the previous one times growth.
constexpr double firstTopMs = 0.01;
constexpr double growth = 1.1;
} // namespace

void RackCounters::countStep (double latenessMs) noexcept
{
    // One writer: a load and a store, no read-modify-write needed.
    auto& bucket = lateness[(size_t) bucketOf (latenessMs)];
    bucket.store (bucket.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    steps.store (steps.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void RackCounters::countMessages (int lfo, int count) noexcept
{
    // An LFO index outside 0..maxLfos-1 is dropped silently, not counted.
    if (! juce::isPositiveAndBelow (lfo, maxLfos))
        return;

    auto& n = messages[(size_t) lfo];
    n.store (n.load (std::memory_order_relaxed) + (std::uint64_t) count, std::memory_order_relaxed);
}

void RackCounters::setExternal (int lfo, bool isExternal, double offset) noexcept
{
    if (! juce::isPositiveAndBelow (lfo, maxLfos))
        return;

    external[(size_t) lfo].store (isExternal, std::memory_order_relaxed);
    offsetMs[(size_t) lfo].store (offset, std::memory_order_relaxed);
}

void RackCounters::setTempo (double bpm) noexcept
{
    tempoBpm.store (bpm, std::memory_order_relaxed);
}

RackCounters::Snapshot RackCounters::read() const noexcept
{
    Snapshot s;
    s.steps = steps.load (std::memory_order_relaxed);

    for (size_t i = 0; i < (size_t) maxLfos; ++i)
    {
        s.messages[i] = messages[i].load (std::memory_order_relaxed);
        s.offsetMs[i] = offsetMs[i].load (std::memory_order_relaxed);
        s.external[i] = external[i].load (std::memory_order_relaxed);
    }

    for (size_t b = 0; b < (size_t) latenessBuckets; ++b)
        s.lateness[b] = lateness[b].load (std::memory_order_relaxed);

    s.tempoBpm = tempoBpm.load (std::memory_order_relaxed);
    return s;
}

int RackCounters::bucketOf (double latenessMs) noexcept
{
    // NaN fails every comparison, so it is caught first and counted in the last bucket.
    if (std::isnan (latenessMs))
        return latenessBuckets - 1;

    // Zero and negative lateness also fall here, into bucket 0.
    if (latenessMs < firstTopMs)
        return 0;

    // Bucket b holds [top (b - 1), top (b)).
    const double b = std::floor (std::log (latenessMs / firstTopMs) / std::log (growth)) + 1.0;
    // Clamps anything past the last edge, infinity included, into the last bucket.
    return (int) std::min ((double) latenessBuckets - 1, b);
}

double RackCounters::bucketTopMs (int bucket) noexcept
{
    return firstTopMs * std::pow (growth, (double) bucket);
}
