#pragma once

#include <optional>

/** Turns times of a sequencer queue into times of the framework's
    high-resolution counter, both in milliseconds.

    The two clocks cannot be read at once: a reading is the counter before,
    the queue's time, and the counter after. The queue's real time runs with
    the counter's, but now and then lags it, by up to a few milliseconds on a
    busy machine (its timer's tick is taken late; it never runs ahead). So
    each reading bounds the offset between the clocks from above, by the
    counter after it minus the queue's time, and most readings bound it
    within microseconds; a reading of a lagging queue, or one interrupted
    after the queue was read, bounds it loosely.

    The base keeps the tightest bound it has seen, and uses it as the offset.
    A kept bound loosens as it ages, by driftAllowance for each millisecond
    since it was taken, since the queue's timer and the counter may run at
    slightly different rates; a new reading replaces it when its bound is at
    least as tight. So a loose reading never moves the offset, while the
    offset follows any drift between the clocks over hours: a reading as
    tight as the usual ones replaces the kept one within a fraction of a
    second.

    Pure: no clock, thread or allocation of its own; one thread's.
*/
class QueueTimeBase
{
public:
    /** How fast a kept bound loosens: 10 microseconds per second, above the
        rate difference of any two clocks of one machine.
    */
    static constexpr double driftAllowance = 1.0e-5;

    /** Offers a reading: the counter before, the queue's time, the counter
        after. Returns whether it was taken.
    */
    bool take (double counterBeforeMs, double queueMs, double counterAfterMs) noexcept;

    /** The counter's time at this queue time; nothing before the first reading. */
    std::optional<double> counterMsOf (double queueMs) const noexcept;

private:
    bool known = false;
    double offsetMs = 0.0; // the kept bound: counter minus queue
    double takenAtMs = 0.0;
};
