#include "midi/ClockPhase.h"

#include <algorithm>
#include <cmath>

namespace
{
// A clock period below this is not a tempo but a batch of clocks handed over
// at once: a beat of 24 ms is 2500 beats per minute.
constexpr double shortestPeriodMs = 1.0;

// After a cold start the period is the mean of the intervals for this many
// clocks, then the loop follows.
constexpr std::int64_t warmUpClocks = 24;

// Each line aims this many clocks ahead, so that one stamp's error is spread
// over several clocks and the speed changes smoothly.
constexpr int aimClocks = 4;

// How far a line may run faster or slower than the tempo to make up a
// difference between where it is and where the count says it should be.
constexpr double fastest = 2.0, slowest = 0.5;

// An interval this far off the period does not pull the loop much: a stamp
// out of line with the tempo, such as one held back by a stalled thread.
constexpr double inLineLow = 0.5, inLineHigh = 1.5;
constexpr double pullInLine = 0.5, pullOutOfLine = 0.05;

// A new tempo: the intervals since the oldest remembered clock each differ
// from the period by more than eachChange in the same direction, by more than
// meanChange on average, and none is further than agreement from that average.
constexpr double eachChange = 0.05, meanChange = 0.15, agreement = 0.25;

constexpr double pi = 3.14159265358979323846;
} // namespace

const BeatLine& ClockPhase::clock (double stampMs) noexcept
{
    if (! std::isfinite (stampMs))
        return line;

    if (! anchored || stampMs - lastStampMs > maxIntervalMs)
        anchorAt (stampMs);
    else
        follow (stampMs);

    lastStampMs = stampMs;
    return line;
}

const BeatLine& ClockPhase::songPosition (double stampMs) noexcept
{
    if (! std::isfinite (stampMs))
        return line;

    // Held at the start of the wave until the next clock, which is beat 0.
    line = { stampMs, 0.0, 0.0 };
    anchored = false;
    recentCount = 0;
    return line;
}

void ClockPhase::anchorAt (double stampMs) noexcept
{
    // The count starts where the wave is, so the anchor moves nothing.
    anchorBeats = line.beatsAt (stampMs);
    anchored = true;
    count = 0;
    recentCount = 0;
    warmingUp = false;
    remember (stampMs);

    if (! locked)
    {
        // No tempo yet: hold until the next clock tells one.
        line = { stampMs, anchorBeats, 0.0 };
        return;
    }

    // After a pause, the tempo of before, from this clock on.
    nextClockMs = stampMs + periodMs;
    aimFrom (stampMs);
}

void ClockPhase::follow (double stampMs) noexcept
{
    const double interval = std::max (0.0, stampMs - lastStampMs);
    ++count;

    if (! locked)
    {
        if (interval < shortestPeriodMs)
            return;

        locked = true;
        periodMs = interval;
        nextClockMs = stampMs + interval;
        lockMs = lastStampMs;
        lockCount = count - 1;
        warmingUp = true;
        remember (stampMs);
        aimFrom (stampMs);
        return;
    }

    remember (stampMs);

    if (warmingUp)
    {
        warmingUp = count - lockCount < warmUpClocks;
        // The first beat after a cold start: the mean interval since the
        // lock, whose error shrinks with each clock, before the loop, whose
        // 1 Hz would take a second to forget one interval's jitter.
        periodMs = std::clamp ((stampMs - lockMs) / (double) (count - lockCount), shortestPeriodMs, maxIntervalMs);
        nextClockMs = stampMs + periodMs;
        aimFrom (stampMs);
        return;
    }

    if (tookTempoChange())
    {
        aimFrom (stampMs);
        return;
    }

    const bool inLine = interval >= inLineLow * periodMs && interval <= inLineHigh * periodMs;
    const double limit = (inLine ? pullInLine : pullOutOfLine) * periodMs;
    const double error = std::clamp (stampMs - nextClockMs, -limit, limit);

    // The second-order loop, critically damped: the phase moves by b * error,
    // the period by c * error (Adriaensen, "Using a DLL to filter time").
    const double omega = 2.0 * pi * loopBandwidthHz * periodMs / 1000.0;
    nextClockMs += std::sqrt (2.0) * omega * error + periodMs;
    periodMs = std::clamp (periodMs + omega * omega * error, shortestPeriodMs, maxIntervalMs);

    aimFrom (stampMs);
}

void ClockPhase::remember (double stampMs) noexcept
{
    if (recentCount == (int) recentStamps.size())
        std::rotate (recentStamps.begin(), recentStamps.begin() + 1, recentStamps.end());
    else
        ++recentCount;

    recentStamps[(size_t) recentCount - 1] = stampMs;
}

bool ClockPhase::tookTempoChange() noexcept
{
    const int n = (int) recentStamps.size();

    if (recentCount < n)
        return false;

    const double mean = (recentStamps[(size_t) n - 1] - recentStamps[0]) / (double) (n - 1);

    if (mean < shortestPeriodMs || mean > maxIntervalMs || std::abs (mean - periodMs) <= meanChange * periodMs)
        return false;

    const bool slower = mean > periodMs;

    for (int i = 1; i < n; ++i)
    {
        const double interval = recentStamps[(size_t) i] - recentStamps[(size_t) i - 1];

        if (std::abs (interval - mean) > agreement * mean)
            return false;

        if (slower ? interval <= periodMs * (1.0 + eachChange) : interval >= periodMs * (1.0 - eachChange))
            return false;
    }

    // The new period, and the next clock predicted from the centre of the
    // remembered ones, where one stamp's jitter weighs least.
    double centre = 0.0;

    for (const auto stamp : recentStamps)
        centre += stamp;

    centre /= (double) n;
    periodMs = mean;
    nextClockMs = centre + mean * (double) (n + 1) / 2.0;
    recentCount = 0;
    return true;
}

void ClockPhase::aimFrom (double stampMs) noexcept
{
    const double here = line.beatsAt (stampMs);
    const double tempo = 1.0 / ((double) clocksPerBeat * periodMs);

    // Where the count puts the clock aimClocks ahead, and when the loop
    // expects it; a prediction already passed counts from half a period on.
    const double target = anchorBeats + (double) (count + aimClocks) / (double) clocksPerBeat;
    const double aimMs = std::max (nextClockMs - stampMs, 0.5 * periodMs) + (aimClocks - 1) * periodMs;
    const double slope = std::clamp ((target - here) / aimMs, slowest * tempo, fastest * tempo);

    line = { stampMs, here, slope };
}
