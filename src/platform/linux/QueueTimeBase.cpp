/*
 * Keeps the tightest upper bound seen on counter minus queue time, and maps queue times through it
 * once a first reading is taken.
 */
#include "platform/linux/QueueTimeBase.h"

#include <cmath>

bool QueueTimeBase::take (double counterBeforeMs, double queueMs, double counterAfterMs) noexcept
{
    if (! (std::isfinite (counterBeforeMs) && std::isfinite (queueMs) && std::isfinite (counterAfterMs)))
        return false;

    // The counter never runs backwards: a reading that says so is not one.
    if (counterAfterMs < counterBeforeMs)
        return false;

    const double bound = counterAfterMs - queueMs;

    // E.g. a kept bound of 100.000 ms taken 1000 ms ago admits new bounds up to 100.010 ms; looser
    // ones are refused.
    if (known && bound > offsetMs + driftAllowance * std::abs (counterAfterMs - takenAtMs))
        return false;

    known = true;
    offsetMs = bound;
    takenAtMs = counterAfterMs;
    return true;
}

std::optional<double> QueueTimeBase::counterMsOf (double queueMs) const noexcept
{
    if (! known)
        return std::nullopt;

    return queueMs + offsetMs;
}
