#include "platform/linux/SequencerPortName.h"

#include <cstdint>

namespace
{
bool isContinuation (std::uint8_t byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}

/** The range the byte after a lead byte must lie in (Unicode's table of
    well-formed UTF-8), which rules out overlong forms, surrogates and code
    points past U+10FFFF; the other continuation bytes lie in 80..BF.
*/
struct Lead
{
    int length = 0; // 0: not a lead byte
    std::uint8_t secondLow = 0x80, secondHigh = 0xbf;
};

Lead leadOf (std::uint8_t byte) noexcept
{
    if (byte >= 0xc2 && byte <= 0xdf)
        return { 2 };
    if (byte == 0xe0)
        return { 3, 0xa0, 0xbf };
    if (byte == 0xed)
        return { 3, 0x80, 0x9f };
    if (byte >= 0xe1 && byte <= 0xef)
        return { 3 };
    if (byte == 0xf0)
        return { 4, 0x90, 0xbf };
    if (byte == 0xf4)
        return { 4, 0x80, 0x8f };
    if (byte >= 0xf1 && byte <= 0xf3)
        return { 4 };

    return {};
}
} // namespace

juce::String SequencerPortName::fromBytes (std::string_view bytes)
{
    juce::String name;
    name.preallocateBytes (bytes.size() * 3);
    size_t i = 0;

    while (i < bytes.size())
    {
        const auto first = (std::uint8_t) bytes[i];

        if (first < 0x80)
        {
            name += (juce::juce_wchar) first;
            ++i;
            continue;
        }

        const auto lead = leadOf (first);
        std::uint32_t codePoint = first & (0xffu >> (lead.length + 1));
        size_t taken = 1;

        // The longest well-formed start: a sequence cut short, or broken by
        // a byte out of range, is one replacement, and that byte starts afresh.
        for (; lead.length > 0 && taken < (size_t) lead.length && i + taken < bytes.size(); ++taken)
        {
            const auto next = (std::uint8_t) bytes[i + taken];
            const bool inRange = taken == 1 ? next >= lead.secondLow && next <= lead.secondHigh : isContinuation (next);

            if (! inRange)
                break;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        name += taken == (size_t) lead.length ? (juce::juce_wchar) codePoint : replacement;
        i += taken;
    }

    return name;
}

std::string SequencerPortName::bytesOfFrameworkName (const juce::String& frameworkName)
{
    std::string bytes;
    bytes.reserve ((size_t) frameworkName.length());

    for (auto p = frameworkName.getCharPointer(); ! p.isEmpty();)
    {
        const auto character = p.getAndAdvance();
        bytes += character <= 0xff ? (char) (std::uint8_t) character : '?';
    }

    return bytes;
}
