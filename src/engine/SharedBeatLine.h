#pragma once

#include "midi/BeatLine.h"

#include <atomic>
#include <cstdint>

/** The clock follower's beat line, handed from the MIDI input thread to the
    generator: one writer, any number of readers, no lock. A reader never
    waits for the writer: it reads the three values between two readings of
    a sequence number, and again in the rare case that a new line came in
    between (a sequence lock, with every value an atomic of its own).

    Each Song Position Pointer also counts a restart, with its stamp, which a
    generator in internal sync picks up at its next step.
*/
class SharedBeatLine
{
public:
    /** The MIDI input thread's: a new line; with restart, also a restart at the line's origin. */
    void publish (const BeatLine& line, bool restart = false) noexcept;

    BeatLine read() const noexcept;

    std::uint32_t getRestarts() const noexcept { return restarts.load(); }
    double getRestartMs() const noexcept { return restartMs.load(); }

private:
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<double> originMs { 0.0 };
    std::atomic<double> originBeats { 0.0 };
    std::atomic<double> beatsPerMs { 0.0 };

    // The stamp is written before the count, so a reader that sees the count sees the stamp.
    std::atomic<double> restartMs { 0.0 };
    std::atomic<std::uint32_t> restarts { 0 };
};
