#pragma once

#include <iterator>

/** Where the LFO's speed comes from: its own rate in hertz (internal), or the
    tempo of the MIDI clock on the sync input (external). Each value is the
    number the generator keeps in MyThread::syncMode; count is no mode, only
    how many there are.
*/
enum class SyncMode
{
    internal = 0,
    external = 1,
    count
};

constexpr int syncModeCount = static_cast<int> (SyncMode::count);

/** The names of the modes, by their numbers, as the window's switches show them. */
inline constexpr const char* syncModeNames[] = { "internal", "external" };

static_assert (std::size (syncModeNames) == syncModeCount, "every sync mode needs its name, in the order of their numbers");

/** The number the generator keeps for this mode. */
constexpr int toIndex (SyncMode mode) noexcept
{
    return static_cast<int> (mode);
}

constexpr const char* nameOf (SyncMode mode) noexcept
{
    return syncModeNames[toIndex (mode)];
}
