#pragma once

#include <vector>

/** How far a saw synced to a MIDI clock is from the clock's beat, measured on
    a recording of what a program sent: the stamps (in milliseconds) of its
    control changes and the values they carried, beside the stamps of the
    clocks as they were due and as they arrived.

    The reference is a follower that takes its phase from the count of clocks:
    n clocks after the first, n / 24 beats, plus the part of the current
    clock's interval that has passed at the length of the one before; one
    cycle per divider beats. It wraps exactly at the arrival of every cycle's
    last clock, the best that a follower that knows the arrivals can do.

    A saw at depth 1 places its phase within 1/128 of a cycle with each
    value: between the reference's phase at the moment a message was sent
    and the phases that its value allows lies how late the program was, to
    within that 1/128. No single message is taken for the moment of the wrap,
    so the 10 ms between messages do not count as lateness: the messages
    around the end of a cycle narrow it down together (each allows a range;
    what most of them allow is the measure), wherever within its step each
    was sent.
*/
namespace BeatOffsets
{
struct Sample
{
    double ms;
    int value;
};

/** The value that a saw at depth 1 around this centre sends at this phase
    (0 to 1 of a cycle): 128 x phase - 63 + centre, whole, within 0..127.
*/
int sawValue (double phase, int centre) noexcept;

/** The reference's beats at this time: none before the second clock. */
double countedBeats (const std::vector<double>& clockArrivalsMs, double ms);

/** One cycle of the beat grid, which ends when clock 24 x divider x number
    was due.
*/
struct Cycle
{
    int number;
    double gridMs;

    /** How late the reference wrapped: the last clock's arrival against when it was due. */
    double idealOffsetMs;

    /** How late the program's saw was against the reference around the end
        of the cycle; NaN where too few messages tell.
    */
    double latenessMs;

    /** How late the program's saw was against the beat. */
    double offsetMs() const noexcept { return idealOffsetMs + latenessMs; }
};

/** Every whole cycle from the first, each measured from the messages within
    half a cycle of its end (values at the ends of the range, where the saw
    is clamped, left out): the lateness that the most of them allow, the
    middle of it where they allow a range. So a message sent late after a
    stall, with an older value, counts for nothing, nor does one of a value
    that the clamp at the end of the range gives.

    clockDueMs holds when each clock was due, clockArrivalsMs when it
    arrived, the first one beat 0; a cycle needs a beat of clocks after its
    end.
*/
std::vector<Cycle> cyclesOf (const std::vector<Sample>& saw, const std::vector<double>& clockDueMs, const std::vector<double>& clockArrivalsMs, int divider, int centre);

struct Figures
{
    int checked = 0; // cycles from fromMs on, outside the settling after a change
    int missing = 0; // of them, those that no messages told

    // Of the lateness against the reference over the checked cycles: the
    // median (signed), the 99th percentile and the largest (unsigned), and
    // how much it grew per minute (a least-squares line).
    double medianMs = 0.0, p99Ms = 0.0, worstMs = 0.0, driftMsPerMinute = 0.0;

    // The medians of the program's and the reference's offset against the beat.
    double offsetMedianMs = 0.0, idealOffsetMedianMs = 0.0;

    // For each change of tempo, the lateness at the first cycle settleMs or
    // more after it (NaN if none), and the largest within those settleMs.
    std::vector<double> afterChangeMs;
    double worstSettlingMs = 0.0;
};

Figures figuresOf (const std::vector<Cycle>& cycles, double fromMs, const std::vector<double>& changesMs, double settleMs);
} // namespace BeatOffsets
