#pragma once

#include <cstdint>
#include <optional>

/** Measures the tempo of a MIDI clock (24 clocks per beat) from the stamps of
    its clock messages, in whole milliseconds modulo 2^32.

    Every report covers the 24 intervals of one beat: the first clock after a
    reset only sets the starting stamp. The clock after the 24th counted
    interval reports and starts the next measurement, so reports come every
    25 clocks, each covering the beat up to the clock before it.

    A gap of more than maxIntervalMs between two clocks means the clock had
    stopped: the measurement under way is dropped and the clock after the gap
    starts a new one, as after a reset, so that no report counts the pause.
*/
class ClockTempo
{
public:
    /** The longest interval between two clocks of a running clock: 250 ms is
        10 beats per minute, below the range of any sequencer.
    */
    static constexpr std::uint32_t maxIntervalMs = 250;

    /** Takes the stamp of one clock message; returns the tempo in beats per
        second when this clock completes a measurement whose length is not 0.
    */
    std::optional<double> clock (std::uint32_t stampMs) noexcept;

    /** Drops the measurement under way (on a Song Position Pointer). */
    void reset() noexcept;

    int getTickCount() const noexcept { return tickCount; }
    std::uint32_t getIntervalSumMs() const noexcept { return intervalSumMs; }

private:
    std::uint32_t previousTickMs = 0;
    std::uint32_t lastTickMs = 0;
    std::uint32_t intervalSumMs = 0;
    int tickCount = 0;
    bool skipNextInterval = true;
};
