#include "midi/ClockTempo.h"

std::optional<double> ClockTempo::clock (std::uint32_t stampMs) noexcept
{
    previousTickMs = lastTickMs;
    lastTickMs = stampMs;

    if (tickCount > 23)
    {
        const auto sum = intervalSumMs;
        intervalSumMs = 0;
        tickCount = 0;

        // A beat shorter than a millisecond cannot be measured: keep the old tempo.
        if (sum == 0)
            return std::nullopt;

        return 1000.0 / static_cast<double> (sum);
    }

    if (skipNextInterval)
    {
        // The first clock after a reset has no interval before it.
        skipNextInterval = false;
        return std::nullopt;
    }

    // Unsigned arithmetic keeps the interval right across the counter's wrap.
    const auto interval = static_cast<std::uint32_t> (lastTickMs - previousTickMs);

    if (interval > maxIntervalMs)
    {
        // The clock had stopped: this clock starts the measurement afresh.
        intervalSumMs = 0;
        tickCount = 0;
        return std::nullopt;
    }

    intervalSumMs += interval;
    ++tickCount;
    return std::nullopt;
}

void ClockTempo::reset() noexcept
{
    lastTickMs = 0;
    previousTickMs = 0;
    intervalSumMs = 0;
    tickCount = 0;
    skipNextInterval = true;
}
