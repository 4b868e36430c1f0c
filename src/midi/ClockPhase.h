#pragma once

#include "midi/BeatLine.h"

#include <array>
#include <cstdint>

/** Follows the beat of a MIDI clock (24 clocks per beat) from the stamps of
    its clock messages, so that an LFO synced to it lands on the beat bar after
    bar, not only at its tempo.

    The count of clocks is the truth: after an anchor, clock n is beat
    anchor + n / 24. Between clocks the position is interpolated along a
    BeatLine, which this draws anew at every clock. The times of the clocks
    are filtered by a second-order delay-locked loop of about 1 Hz, the form
    audio clock followers use: its prediction of the next clock is where each
    line aims, a few clocks ahead, starting from where the previous line is
    at that moment. So the wave never jumps, however early or late a stamp is,
    and its speed changes by little from one clock to the next.

    A stamp far out of line with the tempo (an input thread that stalled, then
    handed over a batch) still counts, but pulls the loop only a little; four
    intervals in a row that are all longer than the loop's period, or all
    shorter, and agree with each other are a real change of tempo, which the
    loop takes at once.

    Anchors: a Song Position Pointer holds the line at beat 0 until the next
    clock, which is then beat 0. The first clock ever, and the first after a
    pause of more than maxIntervalMs, anchor the count where the line is at
    that moment, so nothing jumps; through a pause the line goes on at the
    tempo of before.

    Stamps are milliseconds of the framework's high-resolution counter; a
    pure piece, with no clock, thread or allocation of its own.
*/
class ClockPhase
{
public:
    static constexpr int clocksPerBeat = 24;

    /** The longest interval between two clocks of a running clock (as for the
        tempo measurement: 10 beats per minute).
    */
    static constexpr double maxIntervalMs = 250.0;

    /** The loop's bandwidth in hertz. */
    static constexpr double loopBandwidthHz = 1.0;

    /** Takes the stamp of one clock message; returns the line from it on. */
    const BeatLine& clock (double stampMs) noexcept;

    /** A Song Position Pointer at this stamp: the line holds at beat 0 until
        the next clock, which is beat 0.
    */
    const BeatLine& songPosition (double stampMs) noexcept;

    const BeatLine& getLine() const noexcept { return line; }

    /** The loop's estimate of the time between two clocks; 0 before one is known. */
    double getClockPeriodMs() const noexcept { return locked ? periodMs : 0.0; }

    /** Clocks counted since the last anchor. */
    std::int64_t getCount() const noexcept { return count; }

private:
    void anchorAt (double stampMs) noexcept;
    void follow (double stampMs) noexcept;
    void remember (double stampMs) noexcept;
    bool tookTempoChange() noexcept;
    void aimFrom (double stampMs) noexcept;

    BeatLine line;

    bool anchored = false;
    double anchorBeats = 0.0;
    std::int64_t count = 0;
    double lastStampMs = 0.0;

    // The loop: the predicted time of the next clock, and the clock period;
    // the stamp and count of the clock that first told the period.
    bool locked = false;
    double nextClockMs = 0.0;
    double periodMs = 0.0;
    double lockMs = 0.0;
    std::int64_t lockCount = 0;
    bool warmingUp = false;

    // The stamps of the last few clocks since the anchor, oldest first, to
    // tell a change of tempo from a stall.
    std::array<double, 5> recentStamps {};
    int recentCount = 0;
};
