#pragma once

/** The range, step and start value of each of the LFO's settings that takes a
    number. The window's controls, the options of ondulo-headless and its help
    read them here, so that the two programs always agree. A setting whose step
    is 1 takes whole numbers only.
*/
struct LfoRanges
{
    struct Range
    {
        double minimum, maximum, interval, start;

        constexpr bool isWhole() const noexcept { return interval == 1.0; }
    };

    /** Cycles a second, in internal sync. */
    static constexpr Range rate { 0.1, 12.0, 0.05, 0.1 };

    /** How far the value swings: 1 spans the whole controller range. */
    static constexpr Range depth { 0.0, 1.0, 0.001, 1.0 };

    /** The controller value the wave swings around. */
    static constexpr Range centre { 0.0, 127.0, 1.0, 63.0 };

    static constexpr Range channel { 1.0, 16.0, 1.0, 1.0 };

    /** The controller number. */
    static constexpr Range controller { 0.0, 127.0, 1.0, 0.0 };

    /** The controller number of a 14-bit pair's first (most significant)
        half; the second is this number + 32, as the MIDI standard pairs them.
    */
    static constexpr Range pairedController { 0.0, 31.0, 1.0, 0.0 };

    /** Beats per cycle, in external sync. */
    static constexpr Range divider { 1.0, 4.0, 1.0, 1.0 };

    /** The longest time, in milliseconds, between two messages when values are
        sent only on a change (ondulo-headless --send-on-change).
    */
    static constexpr Range resendInterval { 1.0, 60000.0, 1.0, 1000.0 };

    /** How far an LFO of a rack is ahead of the others, in cycles
        (ondulo-headless's settings file).
    */
    static constexpr Range phase { 0.0, 1.0, 0.001, 0.0 };
};
