#pragma once

/** Where the beat is, as a straight line through time: the number of beats
    since the clock's origin at originMs, moving on at beatsPerMs. The clock
    follower draws a new line at each clock; between clocks, and through a
    pause of the clock, the generator reads its position off the last one.

    Times are in milliseconds of the framework's high-resolution counter, the
    clock the generator steps by.
*/
struct BeatLine
{
    double originMs = 0.0;
    double originBeats = 0.0;
    double beatsPerMs = 0.0;

    double beatsAt (double ms) const noexcept { return originBeats + (ms - originMs) * beatsPerMs; }
};
