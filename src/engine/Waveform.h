#pragma once

#include <iterator>
#include <optional>
#include <string_view>

/** The LFO's wave shapes. Each value is the number the generator knows the
    shape by (MyThread::setLfoWaveform), and every list of them, in the window
    and on the command line, is in this order. count is no shape: it is how
    many there are, for the tables that must have one entry for each.
*/
enum class Waveform
{
    sine = 0,
    square = 1,
    saw = 2,
    triangle = 3,
    count
};

constexpr int waveformCount = static_cast<int> (Waveform::count);

/** The names of the shapes, by their numbers: the command line takes them as
    they are, the window shows them with a capital.
*/
inline constexpr const char* waveformNames[] = { "sine", "square", "saw", "triangle" };

static_assert (std::size (waveformNames) == waveformCount, "every waveform needs its name, in the order of their numbers");

/** The number the generator takes for this shape. */
constexpr int toIndex (Waveform waveform) noexcept
{
    return static_cast<int> (waveform);
}

constexpr const char* nameOf (Waveform waveform) noexcept
{
    return waveformNames[toIndex (waveform)];
}

/** The shape of this name, exactly as written; none for any other text. */
constexpr std::optional<Waveform> waveformNamed (std::string_view name) noexcept
{
    for (int i = 0; i < waveformCount; ++i)
        if (name == waveformNames[i])
            return static_cast<Waveform> (i);

    return std::nullopt;
}
