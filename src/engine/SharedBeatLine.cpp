/*
 * Implements the sequence lock. The writer makes the count odd, stores the three values, then
 * makes the count even. A reader retries until it sees the same even count on both sides of its
 * loads.
 */
#include "engine/SharedBeatLine.h"

void SharedBeatLine::publish (const BeatLine& line, bool restart) noexcept
{
    // Odd while the values change.
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    originMs.store (line.originMs, std::memory_order_relaxed);
    originBeats.store (line.originBeats, std::memory_order_relaxed);
    beatsPerMs.store (line.beatsPerMs, std::memory_order_relaxed);

    // The release store means a reader that sees s + 2 also sees the three new values.
    sequence.store (s + 2, std::memory_order_release);

    if (restart)
    {
        restartMs = line.originMs;
        restarts = restarts.load() + 1;
    }
}

BeatLine SharedBeatLine::read() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        BeatLine line;
        line.originMs = originMs.load (std::memory_order_relaxed);
        line.originBeats = originBeats.load (std::memory_order_relaxed);
        line.beatsPerMs = beatsPerMs.load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);

        // An odd count, or one that has moved, means a write overlapped these loads, so the loop
        // reads again.
        if ((before & 1u) == 0 && sequence.load (std::memory_order_relaxed) == before)
            return line;
    }
}
