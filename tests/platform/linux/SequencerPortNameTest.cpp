#include "platform/linux/SequencerPortName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The name as the framework reads it from the sequencer: each byte one
// character (String's constructor from a char pointer reads it as ASCII).
juce::String readByTheFramework (const std::string& bytes)
{
    return juce::String (juce::CharPointer_ASCII (bytes.c_str()));
}

std::string repeated (const std::string& part, size_t times)
{
    std::string all;

    for (size_t i = 0; i < times; ++i)
        all += part;

    return all;
}

struct Case
{
    const char* what;
    std::string bytes; // as the sequencer holds them
    juce::String name; // as the programs show it
};

// 63 bytes, the most a name holds: 31 Cyrillic letters and the first byte of the 32nd.
const std::string longestCut = repeated ("\xd0\xa4", 31) + "\xd0";

TEST (SequencerPortName, DecodesTheSequencersBytesAsUtf8)
{
    const Case cases[] = {
        { "ASCII", "Midi Through Port-0", "Midi Through Port-0" },
        { "empty", "", "" },
        { "Latin letters with accents", "Synth 'Ü' #2", utf8 ("Synth 'Ü' #2") },
        { "more accents", "Éléphant à Gênes", utf8 ("Éléphant à Gênes") },
        { "Cyrillic", "Синтезатор №5", utf8 ("Синтезатор №5") },
        { "CJK", "シンセサイザー 音源", utf8 ("シンセサイザー 音源") },
        { "emoji, four bytes", "Beat \xf0\x9f\xa5\x81 Box", utf8 ("Beat \xf0\x9f\xa5\x81 Box") },
        { "the longest ASCII name", repeated ("abc", 21), juce::String (repeated ("abc", 21)) },
        { "the longest name, cut inside its last letter", longestCut, utf8 (repeated ("\xd0\xa4", 31).c_str()) + juce::String::charToString (SequencerPortName::replacement) },
        { "a Latin-1 byte, no UTF-8", "Caf\xe9", utf8 ("Caf\xef\xbf\xbd") },
        { "a Latin-1 byte before a letter", "Caf\xe9 Noir", utf8 ("Caf\xef\xbf\xbd Noir") },
        { "a lone continuation byte", "A\x80Z", utf8 ("A\xef\xbf\xbdZ") },
        { "bytes never in UTF-8", "\xff\xfe", utf8 ("\xef\xbf\xbd\xef\xbf\xbd") },
        { "an overlong slash", "\xc0\xaf", utf8 ("\xef\xbf\xbd\xef\xbf\xbd") },
        { "a surrogate", "\xed\xa0\x80", utf8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") },
        { "past U+10FFFF", "\xf4\x90\x80\x80", utf8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") },
        { "a three-byte letter cut after two", "\xe2\x82 Euro", utf8 ("\xef\xbf\xbd Euro") },
        { "the largest code point", "\xf4\x8f\xbf\xbf", utf8 ("\xf4\x8f\xbf\xbf") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.bytes.size(), 63u) << "a name longer than the sequencer holds";

        EXPECT_EQ (SequencerPortName::fromBytes (c.bytes), c.name);
        EXPECT_EQ (SequencerPortName::bytesOfFrameworkName (readByTheFramework (c.bytes)), c.bytes);
        EXPECT_EQ (SequencerPortName::fromFrameworkName (readByTheFramework (c.bytes)), c.name);
    }
}

TEST (SequencerPortName, AValidNameIsItsOwnBytesAgainInUtf8)
{
    for (const std::string bytes : { "Synth 'Ü' #2", "Синтезатор №5", "シンセサイザー", "\xf0\x9f\xa5\x81" })
        EXPECT_EQ (std::string (SequencerPortName::fromBytes (bytes).toRawUTF8()), bytes);
}

TEST (SequencerPortName, TheFrameworksOwnReadingIsNotTheName)
{
    // What the framework's lists show for a name that is not ASCII, and
    // what this decoding mends.
    const std::string bytes = "Synth 'Ü' #2";
    EXPECT_NE (readByTheFramework (bytes), utf8 ("Synth 'Ü' #2"));
    EXPECT_EQ (std::string (readByTheFramework (bytes).toRawUTF8()), "Synth '\xc3\x83\xc2\x9c' #2");
}
} // namespace
