/*
 * Tests how RackConfig reads a rack settings file in TOML. RackConfig::parse turns text into
 * RackSettings, or into a single message that starts with the file name and, where there is one, a
 * line and column; RackConfig::load does the same for a file on disk. The helpers call parse with
 * a fixed file name and check which side of the outcome is filled. Table-driven tests walk
 * HeadlessOptions::options(), so each key a file takes is tried at the edges of its range and with
 * values of the wrong type, and the expected messages are built from the same option data. Further
 * tests check that the example file and the installed user unit appear line for line in the manual
 * page and README.
 */
#include "headless/RackConfig.h"

#include "headless/HeadlessOptions.h"

#include "ManualPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using Argument = HeadlessOptions::Argument;
using Option = HeadlessOptions::Option;
using Scope = HeadlessOptions::Scope;

// Every message from parse here starts with this name, so placeOf and the literal expected
// messages below depend on it.
constexpr const char* fileName = "rack.toml";

// Uses the two-argument form, under which an external LFO with no sync-input in the file is
// refused, as the cases below expect.
RackConfig::Outcome parse (const std::string& text)
{
    return RackConfig::parse (text, fileName);
}

// Expects the text to be taken, with no error, and prints the error if it was not. On refusal it
// returns a default RackSettings, so the caller's checks fail on values instead of dereferencing
// an empty optional.
RackSettings accepted (const std::string& text)
{
    const auto outcome = parse (text);
    EXPECT_TRUE (outcome.settings.has_value()) << outcome.error;
    EXPECT_EQ (outcome.error, "");
    return outcome.settings.value_or (RackSettings());
}

// Expects a refusal and returns the message as a std::string, so it compares directly with the
// expected strings built below.
std::string refused (const std::string& text)
{
    const auto outcome = parse (text);
    EXPECT_FALSE (outcome.settings.has_value()) << text;
    return outcome.error.toStdString();
}

// Writes a range as the reader's messages do: "minimum to maximum", each formatted by
// juce::String. Rate's span, for instance, reads "0.1 to 12".
juce::String spanOf (const LfoRanges::Range& range)
{
    return juce::String (range.minimum) + " to " + juce::String (range.maximum);
}

// The keys of the file: every option that it takes, at its level.
std::vector<Option> keysOf (std::initializer_list<Scope> scopes)
{
    // Keeps the options in the order HeadlessOptions lists them and drops options of any scope not
    // asked for.
    std::vector<Option> keys;

    for (const auto& option : HeadlessOptions::options())
        if (std::find (scopes.begin(), scopes.end(), option.scope) != scopes.end())
            keys.push_back (option);

    return keys;
}

// A file of one LFO with this line in its table (on line 3), or at the top
// level (on line 1) for a key that the LFOs share.
std::string withLine (const Option& key, const std::string& line)
{
    // A top-level key must come before the first [[lfo]] header, because TOML puts every line
    // after a header into that table.
    if (key.scope == Scope::rack)
        return line + "\n[[lfo]]\noutput = \"Synth\"\n";

    // The output line is always present, so the line under test is the only thing in the table
    // that can be wrong.
    return "[[lfo]]\noutput = \"Synth\"\n" + line + "\n";
}

std::string placeOf (const Option& key)
{
    return std::string (fileName) + (key.scope == Scope::rack ? ":1:1: " : ":3:1: ");
}
} // namespace

TEST (RackConfig, OneLfoWithOnlyAnOutputTakesTheDefaults)
{
    // The smallest file that is taken: one table holding only the output, which every LFO needs.
    const auto rack = accepted ("[[lfo]]\noutput = \"Synth\"\n");
    EXPECT_EQ (rack.name, "ondulo-headless");
    EXPECT_EQ (rack.syncInputName, "");
    EXPECT_FALSE (rack.restartOnStart);
    EXPECT_TRUE (rack.waitForPorts);
    ASSERT_EQ (rack.lfos.size(), 1u);

    // A default-built Lfo with only its output set must equal what the file gives, so each LFO
    // default is the struct's own.
    RackSettings::Lfo expected;
    expected.outputName = "Synth";
    EXPECT_EQ (rack.lfos[0], expected);
}

TEST (RackConfig, GoodFiles)
{
    // Each case has a label for the failure trace, the file's text, and checks run on the settings
    // it is read into.
    struct Case
    {
        const char* what;
        std::string text;
        std::function<void (const RackSettings&)> check;
    };

    const Case cases[] = {
        { "every key",
          "name = \"Rack A\"\nsync-input = \"Clock Box\"\nrestart-on-start = true\n"
          "[[lfo]]\noutput = \"Synth\"\nwaveform = \"triangle\"\nrate = 2.5\ndepth = 0.5\ncentre = 100\nchannel = 16\ncc = 31\n"
          "cc14 = true\nphase = 0.25\non = false\nexternal = true\ndivider = 4\nsend-on-change = 250\n",
          [] (const RackSettings& rack) {
        EXPECT_EQ (rack.name, "Rack A");
        EXPECT_EQ (rack.syncInputName, "Clock Box");
        EXPECT_TRUE (rack.restartOnStart);
        ASSERT_EQ (rack.lfos.size(), 1u);
        const auto& lfo = rack.lfos[0];
        EXPECT_EQ (lfo.outputName, "Synth");
        EXPECT_EQ (lfo.waveform, Waveform::triangle);
        EXPECT_DOUBLE_EQ (lfo.rate, 2.5);
        EXPECT_DOUBLE_EQ (lfo.depth, 0.5);
        EXPECT_EQ (lfo.centre, 100);
        EXPECT_EQ (lfo.channel, 16);
        EXPECT_EQ (lfo.controller, 31);
        EXPECT_TRUE (lfo.cc14);
        EXPECT_DOUBLE_EQ (lfo.phase, 0.25);
        EXPECT_FALSE (lfo.on);
        EXPECT_EQ (lfo.syncMode, SyncMode::external);
        EXPECT_EQ (lfo.divider, 4);
        // send-on-change with a number sets the resend interval in milliseconds. The case after
        // the next shows that true selects the range's start instead.
        EXPECT_EQ (lfo.resendMs, 250);
         } },
        { "switches set false are their defaults",
          "restart-on-start = false\n[[lfo]]\noutput = \"Synth\"\ncc14 = false\non = true\nexternal = false\nsend-on-change = false\n",
          [] (const RackSettings& rack) {
        // Writing each switch at its default (false for most, true for on) must leave the LFO
        // equal to one where the switch was not written at all.
        RackSettings::Lfo expected;
        expected.outputName = "Synth";
        EXPECT_FALSE (rack.restartOnStart);
        EXPECT_EQ (rack.lfos.at (0), expected);
         } },
               { "send-on-change true is the default interval", "[[lfo]]\noutput = \"Synth\"\nsend-on-change = true\n", [] (const RackSettings& rack) { EXPECT_EQ (rack.lfos.at (0).resendMs, (int) LfoRanges::resendInterval.start); } }, { "numbers are snapped as the command line snaps them, and whole ones may be written as floats", "[[lfo]]\noutput = \"Synth\"\nrate = 0.13\ndepth = 1\nphase = 0.0004\ncentre = 64.0\n", [] (const RackSettings& rack) {
                                                                                                                                                                                                                                                // rate 0.13 comes back as 0.15 and phase 0.0004 as
                                                                                                                                                                                                                                                // 0, so values are snapped to their ranges' steps.
                                                                                                                                                                                                                                                // depth = 1 and centre = 64.0 show that a float key
                                                                                                                                                                                                                                                // takes a whole number and a whole key takes a float
                                                                                                                                                                                                                                                // with no fraction.
                                                                                                                                                                                                                                                EXPECT_NEAR (rack.lfos.at (0).rate, 0.15, 1e-9);
                                                                                                                                                                                                                                                EXPECT_DOUBLE_EQ (rack.lfos.at (0).depth, 1.0);
                                                                                                                                                                                                                                                EXPECT_DOUBLE_EQ (rack.lfos.at (0).phase, 0.0);
                                                                                                                                                                                                                                                EXPECT_EQ (rack.lfos.at (0).centre, 64);
                                                                                                                                                                                                                                            } },
               { "LFOs in the order of the file, on one port or several", "[[lfo]]\noutput = \"B\"\ncc = 1\n[[lfo]]\noutput = \"A\"\ncc = 2\n[[lfo]]\noutput = \"B\"\ncc = 3\n", [] (const RackSettings& rack) {
                    // Tables are kept in the order written, whether or not they share an output.
                    ASSERT_EQ (rack.lfos.size(), 3u);
                    EXPECT_EQ (rack.lfos[0].outputName + rack.lfos[1].outputName + rack.lfos[2].outputName, "BAB");
                    // Folds the three controllers into one number to check their order in one
                    // comparison: 1 * 100 + 2 * 10 + 3 = 123.
                    EXPECT_EQ (rack.lfos[0].controller * 100 + rack.lfos[1].controller * 10 + rack.lfos[2].controller, 123);
                } },
               { "one controller on other channels, ports, or with one of the two off", "[[lfo]]\noutput = \"A\"\ncc = 7\n[[lfo]]\noutput = \"A\"\ncc = 7\nchannel = 2\n[[lfo]]\noutput = \"B\"\ncc = 7\n"
                                                                                        "[[lfo]]\noutput = \"A\"\ncc = 7\non = false\n",
                 [] (const RackSettings& rack) { EXPECT_EQ (rack.lfos.size(), 4u); } },
               { "a 14-bit pair beside the controllers it leaves free", "[[lfo]]\noutput = \"A\"\ncc = 1\ncc14 = true\n[[lfo]]\noutput = \"A\"\ncc = 2\n[[lfo]]\noutput = \"A\"\ncc = 34\n", [] (const RackSettings& rack) { EXPECT_EQ (rack.lfos.size(), 3u); } }, { "characters beyond ASCII in strings of each kind and in comments", "# \xC2\xA7\nname = \"\\\"# \xC2\xA7\"\nsync-input = '''\xC2\xA7\n\xC2\xA7''''\n"
                                                                                                                                                                                                                                                                                                                                         "[[lfo]]\noutput = \"\"\"\n\xC2\xA7 \\\"\xC2\xA7\"\"\"\"\nwaveform = 'sine' # \xC2\xA7\n",
                                                                                                                                                                                                                                                                      [] (const RackSettings& rack) {
        // Inside a basic string, the escaped quote and the # are part of the name, not a comment.
        EXPECT_EQ (rack.name, juce::String::fromUTF8 ("\"# \xC2\xA7"));
        // A multi-line literal string keeps its inner line break, and of the four closing quotes
        // the first belongs to the value.
        EXPECT_EQ (rack.syncInputName, juce::String::fromUTF8 ("\xC2\xA7\n\xC2\xA7'"));
        // A multi-line basic string drops the line break right after its opening quotes, turns the
        // escaped quote into a quote, and, like the literal one, keeps the first of its four
        // closing quotes.
        EXPECT_EQ (rack.lfos.at (0).outputName, juce::String::fromUTF8 ("\xC2\xA7 \"\xC2\xA7\""));
                                                                                                                                                                                                                                                                     } },
        { "inline tables, comments and names of every script", "# a rack\nname = \"Ünïcode ラック\" # its name\nlfo = [ { output = \"Synth 1\" }, { output = \"Synth 2\" } ]\n", [] (const RackSettings& rack) {
             // An inline array of tables under the key lfo gives the same LFOs as [[lfo]] headers.
             // Expected names are built through fromUTF8 so that the literal's bytes are read as
             // UTF-8.
             EXPECT_EQ (rack.name, juce::String::fromUTF8 ("Ünïcode ラック"));
             EXPECT_EQ (rack.lfos.size(), 2u);
         } },
        { "external sync with the sync input named after the LFOs", "lfo = [ { output = \"Synth\", external = true } ]\nsync-input = \"Clock\"\n", [] (const RackSettings& rack) {
             // sync-input written after the lfo array is still top level, since an inline array
             // opens no table section.
             EXPECT_EQ (rack.syncInputName, "Clock");
             EXPECT_EQ (rack.lfos.at (0).syncMode, SyncMode::external);
         } },
        { "a port named false is a name", "[[lfo]]\noutput = \"false\"\n", [] (const RackSettings& rack) { EXPECT_EQ (rack.lfos.at (0).outputName, "false"); } }, { "as many LFOs as a rack runs", [] {
              // Each table gets its own cc, because two LFOs on the same output, channel and
              // controller are refused.
              std::string text;

              for (int i = 0; i < RackSettings::maxLfos; ++i)
                  text += "[[lfo]]\noutput = \"Synth\"\ncc = " + std::to_string (i) + "\n";

              // Exactly maxLfos is taken; one more is refused by a later test.
              return text; }(), [] (const RackSettings& rack) { EXPECT_EQ (rack.lfos.size(), (size_t) RackSettings::maxLfos); } },
        };

    for (const auto& c : cases)
    {
        // Labels any failure inside the case with its description.
        SCOPED_TRACE (c.what);
        // accepted checks the outcome itself, and check then looks at the values it holds.
        c.check (accepted (c.text));
    }
}

TEST (RackConfig, EveryNumberAtTheEdgesOfItsRangeAndJustOutside)
{
    // Covers every key a file takes, at the top level or in an [[lfo]] table.
    for (const auto& key : keysOf ({ Scope::rack, Scope::lfo, Scope::fileLfo }))
    {
        // Only keys with a range are numbers. The others are tried by the next test.
        if (key.range == nullptr)
            continue;

        SCOPED_TRACE (key.name);
        const auto& range = *key.range;
        const std::string name = key.name;

        for (double edge : { range.minimum, range.maximum })
        {
            // cc14's controller is held to 0-31, which the pair's own case tests.
            const auto text = withLine (key, name + " = " + juce::String (edge).toStdString());
            const auto rack = accepted (text);
            EXPECT_EQ (rack.lfos.size(), 1u) << text;
        }

        // One interval past each edge. For a range of 0 to 127 in steps of 1, that is -1 and 128.
        for (double beyond : { range.minimum - range.interval, range.maximum + range.interval })
        {
            const auto value = juce::String (beyond).toStdString();
            // The message must quote the value in that same formatting and give the key's span as
            // spanOf writes it.
            EXPECT_EQ (refused (withLine (key, name + " = " + value)),
                       placeOf (key) + "key '" + name + "' " + value + " is out of range (" + spanOf (range).toStdString() + ")");
        }
    }
}

TEST (RackConfig, EveryKeyRefusesAValueOfTheWrongType)
{
    for (const auto& key : keysOf ({ Scope::rack, Scope::lfo, Scope::fileLfo }))
    {
        SCOPED_TRACE (key.name);
        const std::string name = key.name;
        // The text the reader appends after a wrong type. Switches get nothing appended, since
        // "true or false" already says all they take.
        auto allowed = HeadlessOptions::allowedOf (key).toStdString();

        struct Wrong
        {
            std::string value, type;
        };

        // An array, an inline table and a date are the wrong type for every key. The switch below
        // adds the values that are wrong only for that kind of key.
        std::vector<Wrong> wrongs { { "[1, 2]", "an array" }, { "{ a = 1 }", "a table" }, { "1979-05-27", "a date" } };
        std::string wanted;

        // Each kind of argument has its own wording of what is wanted. A quoted "true" is refused
        // by a switch, and a quoted number by a number. A bare false is refused by a name, while
        // the quoted string "false" is taken as a name in GoodFiles.
        switch (key.argument)
        {
            case Argument::none:
                wanted = "true or false";
                allowed.clear();
                wrongs.push_back ({ "1", "a whole number" });
                wrongs.push_back ({ "\"true\"", "a string" });
                break;
            case Argument::optionalNumber:
                wanted = "true, false or a number of milliseconds";
                wrongs.push_back ({ "\"500\"", "a string" });
                break;
            case Argument::number:
                // isWhole picks the wording, as in the centre and rate cases of the next test.
                wanted = key.range->isWhole() ? "a whole number" : "a number";
                wrongs.push_back ({ "\"1\"", "a string" });
                wrongs.push_back ({ "true", "true or false" });
                break;
            case Argument::portName:
            case Argument::clientName:
            case Argument::fileName:
            case Argument::waveform:
                wanted = "a string";
                wrongs.push_back ({ "1", "a whole number" });
                wrongs.push_back ({ "0.5", "a number" });
                wrongs.push_back ({ "false", "true or false" });
                break;
        }

        for (const auto& wrong : wrongs)
        {
            // For example, an array given to a string key gives the place, then "key '<name>'
            // needs a string, not an array", then a space and the allowed text, if there is any.
            const auto told = placeOf (key) + "key '" + name + "' needs " + wanted + ", not " + wrong.type + (allowed.empty() ? "" : " " + allowed);
            const auto line = name + " = " + wrong.value;

            // output's line is the table's second; the key under test is the one on line 3.
            const auto text = key.name == std::string ("output") ? "[[lfo]]\n\n" + line + "\n" : withLine (key, line);
            EXPECT_EQ (refused (text), told) << text;
        }
    }
}

TEST (RackConfig, EachMistakeNamesTheFileLineKeyAndWhatIsAllowed)
{
    struct Case
    {
        std::string text, error;
    };

    // The LFO keys in the order an unknown-key message names them.
    const std::string lfoKeys = "output, waveform, rate, depth, centre, channel, cc, cc14, phase, on, external, divider, send-on-change";
    const std::string lfo = "[[lfo]]\noutput = \"Synth\"\n";
    const std::string clockWithoutInput = "key 'external' needs the top-level key 'sync-input' (or --sync-input NAME), the port whose MIDI clock it follows (ondulo-headless --list shows the names)";

    // The reader's own checks point at column 1 of the key's line, a [table] header at the column
    // of its name, and an inline table at the column of its key. Errors from toml++ point where
    // its parsing stopped and keep its wording. Keys are case-sensitive, a dotted key is told by
    // its first part, and a value of int64's maximum is refused as out of range. A clash between
    // two LFOs is told at the second table's header line and names the first one's line. A 14-bit
    // pair on cc 1 also holds controller 33, the standard MIDI pair of cc and cc + 32.
    const Case cases[] = {
        { lfo + "bogus = 1\n", "rack.toml:3:1: unknown key 'bogus' (an [[lfo]] takes " + lfoKeys + ")" },
        { lfo + "Rate = 1\n", "rack.toml:3:1: unknown key 'Rate' (an [[lfo]] takes " + lfoKeys + ")" },
        { lfo + "filter.cutoff = 1\n", "rack.toml:3:1: unknown key 'filter' (an [[lfo]] takes " + lfoKeys + ")" },
        { lfo + "name = \"A\"\n", "rack.toml:3:1: unknown key 'name' (an [[lfo]] takes " + lfoKeys + ")" },
        { "rate = 1\n" + lfo, "rack.toml:1:1: unknown key 'rate' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { "config = \"other.toml\"\n" + lfo, "rack.toml:1:1: unknown key 'config' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { "no-wait = true\n" + lfo, "rack.toml:1:1: unknown key 'no-wait' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { "[synth]\n" + lfo, "rack.toml:1:2: unknown key 'synth' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { lfo + "rate = 1\nrate = 2\n", "rack.toml:4:8: Error while parsing key-value pair: cannot redefine existing integer 'rate'" },
        { "name = \"A\"\nname = \"B\"\n" + lfo, "rack.toml:2:8: Error while parsing key-value pair: cannot redefine existing string 'name'" },
        { lfo + "rate = \n", "rack.toml:3:8: Error while parsing key-value pair: expected value, saw '\\n'" },
        { lfo + "rate = 1 2\n", "rack.toml:3:10: Error while parsing key-value pair: expected a comment or whitespace, saw '2'" },
        { "[[lfo]]\nrate = 1\n", "rack.toml:1:1: [[lfo]] needs the key 'output', the name of the port it sends to (ondulo-headless --list shows them)" },
        { lfo + "[[lfo]]\n", "rack.toml:3:1: [[lfo]] needs the key 'output', the name of the port it sends to (ondulo-headless --list shows them)" },
        { "", "rack.toml: no [[lfo]] table: a rack needs at least one LFO, with its output" },
        { "name = \"Rack\"\n", "rack.toml: no [[lfo]] table: a rack needs at least one LFO, with its output" },
        { "lfo = 1\n", "rack.toml:1:1: key 'lfo' needs [[lfo]] tables, one for each LFO, not a whole number" },
        { "[lfo]\noutput = \"Synth\"\n", "rack.toml:1:2: key 'lfo' needs [[lfo]] tables, one for each LFO, not a table" },
        { lfo + "output = \"\"\n", "rack.toml:3:10: Error while parsing key-value pair: cannot redefine existing string 'output'" },
        { "[[lfo]]\noutput = \"\"\n", "rack.toml:2:1: key 'output' needs a port's name (ondulo-headless --list shows them)" },
        { "[[lfo]]\noutput = \"A\\u0000B\"\n", "rack.toml:2:1: key 'output' cannot hold a NUL character" },
        { "sync-input = \"\"\n" + lfo, "rack.toml:1:1: key 'sync-input' needs a port's name (ondulo-headless --list shows them)" },
        { "name = \"\"\n" + lfo, "rack.toml:1:1: key 'name' needs a name (1 to 63 bytes)" },
        { "name = \"" + std::string (64, 'x') + "\"\n" + lfo, "rack.toml:1:1: key 'name' needs a name (1 to 63 bytes)" },
        { lfo + "waveform = \"noise\"\n", "rack.toml:3:1: key 'waveform' 'noise' is not a waveform (sine, square, saw or triangle)" },
        { lfo + "waveform = \"Sine\"\n", "rack.toml:3:1: key 'waveform' 'Sine' is not a waveform (sine, square, saw or triangle)" },
        { lfo + "centre = 63.5\n", "rack.toml:3:1: key 'centre' needs a whole number, not '63.5' (0 to 127)" },
        { lfo + "rate = nan\n", "rack.toml:3:1: key 'rate' needs a number, not 'nan' (0.1 to 12)" },
        { lfo + "rate = inf\n", "rack.toml:3:1: key 'rate' needs a number, not 'inf' (0.1 to 12)" },
        { lfo + "rate = 20\n", "rack.toml:3:1: key 'rate' 20 is out of range (0.1 to 12)" },
        // Characters that Debian's toml++ 3.3 cannot check for whitespace without
        // undefined behaviour, where it checks them: read through stand-ins, told as written.
        { lfo + "\xC3\xBA = 1\n", "rack.toml:3:1: Error while parsing root table: expected keys, tables, whitespace or comments, saw '\xC3\xBA'" },
        { lfo + "rate = 1 \xC2\xA7\n", "rack.toml:3:10: Error while parsing key-value pair: expected a comment or whitespace, saw '\xC2\xA7'" },
        { "s = \"\"\"\\\n\xC2\xA7\"\"\"\n" + lfo, "rack.toml:1:1: unknown key 's' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { "s = \"\"\"a \\  \n  \n \xC2\xA7\"\"\"\n" + lfo, "rack.toml:1:1: unknown key 's' (the top level takes name, sync-input, restart-on-start and [[lfo]] tables)" },
        { lfo + "output = \"\xF3\xB0\x82\xA1\"\n", "rack.toml:3:11: a character of the private use plane 15, which this reader keeps for its own use" },
        { "name = \"\"\"\\\n\xC2\xA7\"\"\"\n" + lfo + "rate = 20\n", "rack.toml:5:1: key 'rate' 20 is out of range (0.1 to 12)" },
        { lfo + "waveform = \"\\\xC2\xA7\"\n", "rack.toml:3:14: Error while parsing string: unknown escape sequence '\\\xC2\xA7'" },
        { lfo + "cc = 9223372036854775807\n", "rack.toml:3:1: key 'cc' 9223372036854775807 is out of range (0 to 127)" },
        { lfo + "send-on-change = 0\n", "rack.toml:3:1: key 'send-on-change' 0 is out of range (1 to 60000)" },
        { lfo + "cc = 32\ncc14 = true\n", "rack.toml:3:1: key 'cc' 32 is out of range for a 14-bit pair (0 to 31)" },
        { lfo + "cc14 = true\ncc = 127\n", "rack.toml:4:1: key 'cc' 127 is out of range for a 14-bit pair (0 to 31)" },
        { lfo + "cc = 74\n[[lfo]]\noutput = \"Synth\"\ncc = 74\n",
          "rack.toml:4:1: [[lfo]] sends to output 'Synth', channel 1, controller 74 as the [[lfo]] of line 1 does: the two would fight over its value" },
        { lfo + "[[lfo]]\noutput = \"Other\"\n[[lfo]]\noutput = \"Synth\"\nphase = 0.5\n",
          "rack.toml:5:1: [[lfo]] sends to output 'Synth', channel 1, controller 0 as the [[lfo]] of line 1 does: the two would fight over its value" },
        { lfo + "cc = 1\ncc14 = true\n[[lfo]]\noutput = \"Synth\"\ncc = 33\n",
          "rack.toml:5:1: [[lfo]] sends to output 'Synth', channel 1, controller 33 as the [[lfo]] of line 1 does: the two would fight over its value" },
        { lfo + "cc = 33\n[[lfo]]\noutput = \"Synth\"\ncc = 1\ncc14 = true\n",
          "rack.toml:4:1: [[lfo]] sends to output 'Synth', channel 1, controller 1 as the [[lfo]] of line 1 does: the two would fight over its value" },
        // External sync follows the sync input's clock, which the file must name (--sync-input beside it aside).
        { lfo + "external = true\n", "rack.toml:3:1: " + clockWithoutInput },
        { lfo + "on = false\nexternal = true\n", "rack.toml:4:1: " + clockWithoutInput },
        { lfo + "[[lfo]]\noutput = \"Other\"\ndivider = 2\nexternal = true\n", "rack.toml:6:1: " + clockWithoutInput },
        { "lfo = [ { output = \"Synth\", external = true } ]\n", "rack.toml:1:29: " + clockWithoutInput },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The whole message must match: file, line, column and wording.
        EXPECT_EQ (refused (c.text), c.error);
    }
}

TEST (RackConfig, ExternalSyncNeedsNoSyncInputOfTheFileWhenTheCommandLineNamesOne)
{
    const std::string text = "[[lfo]]\noutput = \"Synth\"\nexternal = true\n";

    // The third argument says the command line names a sync input. The file is then taken, and its
    // sync input stays empty, since the file sets none.
    const auto beside = RackConfig::parse (text, fileName, true);
    ASSERT_TRUE (beside.settings.has_value()) << beside.error;
    EXPECT_EQ (beside.settings->syncInputName, "");
    EXPECT_EQ (beside.settings->lfos.at (0).syncMode, SyncMode::external);

    // Without it, the same file is refused, as in the external cases above.
    EXPECT_FALSE (RackConfig::parse (text, fileName, false).settings.has_value());
}

TEST (RackConfig, MoreLfosThanARackRunsAreRefusedAtTheFirstTooMany)
{
    std::string text;

    // Counting to maxLfos inclusive writes one table more than a rack runs.
    for (int i = 0; i <= RackSettings::maxLfos; ++i)
        text += "[[lfo]]\noutput = \"Synth\"\ncc = " + std::to_string (i) + "\n";

    const auto line = 3 * RackSettings::maxLfos + 1;
    EXPECT_EQ (refused (text), "rack.toml:" + std::to_string (line) + ":1: one [[lfo]] too many (a rack runs at most 32 LFOs)");
}

TEST (RackConfig, TheFirstMistakeWrittenIsTheOneTold)
{
    // toml++ keeps a table's keys sorted; the reader tells them as written.
    EXPECT_EQ (refused ("[[lfo]]\noutput = \"Synth\"\nrate = 20\ndepth = 2\n"), "rack.toml:3:1: key 'rate' 20 is out of range (0.1 to 12)");
    // Swapped, depth (0 to 1) is written first and is the one told. Both orders are needed,
    // because in one of them the order written and the sorted order agree.
    EXPECT_EQ (refused ("[[lfo]]\noutput = \"Synth\"\ndepth = 2\nrate = 20\n"), "rack.toml:3:1: key 'depth' 2 is out of range (0 to 1)");
}

TEST (RackConfig, AFileThatCannotBeReadIsRefusedWithWhy)
{
    // Deleted first, so the load surely finds no file there.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondulo-no-such-rack.toml");
    missing.deleteFile();
    const auto outcome = RackConfig::load (missing);
    EXPECT_FALSE (outcome.settings.has_value());
    // Only the prefix is compared, since the reason in parentheses comes from the system.
    EXPECT_TRUE (outcome.error.startsWith (missing.getFullPathName() + ": cannot be read (")) << outcome.error;
}

TEST (RackConfig, AFileIsReadAndNamedInItsMessages)
{
    // A uniquely named file ending in .toml, which juce::TemporaryFile deletes when it goes out of
    // scope.
    const juce::TemporaryFile file (".toml");
    ASSERT_TRUE (file.getFile().replaceWithText ("[[lfo]]\noutput = \"Synth\"\nrate = 20\n"));
    // load names the file by its full path, where parse used the name it was given.
    EXPECT_EQ (RackConfig::load (file.getFile()).error, file.getFile().getFullPathName() + ":3:1: key 'rate' 20 is out of range (0.1 to 12)");

    // The same file, rewritten with a rate in range, is taken, so each call to load reads what is
    // on disk at that moment.
    ASSERT_TRUE (file.getFile().replaceWithText ("[[lfo]]\noutput = \"Synth\"\nrate = 2\n"));
    const auto outcome = RackConfig::load (file.getFile());
    ASSERT_TRUE (outcome.settings.has_value()) << outcome.error;
    EXPECT_DOUBLE_EQ (outcome.settings->lfos.at (0).rate, 2.0);
}

//==============================================================================
// The example file, shipped in docs/ and shown in the manual page.

namespace
{
juce::File exampleFile()
{
    // The directory comes from the ONDULO_DOCS_DIR macro given to the build.
    return juce::File (ONDULO_DOCS_DIR).getChildFile ("rack-example.toml");
}
} // namespace

TEST (RackConfigExample, IsARackOfThreeLfosOnTwoSynthsWithAPanAQuarterCycleAfterTheSweep)
{
    const auto outcome = RackConfig::load (exampleFile());
    ASSERT_TRUE (outcome.settings.has_value()) << outcome.error;
    const auto& lfos = outcome.settings->lfos;
    ASSERT_EQ (lfos.size(), 3u);

    EXPECT_EQ (lfos[0].outputName, lfos[1].outputName);
    EXPECT_NE (lfos[0].outputName, lfos[2].outputName);
    // Compared exactly, since the same written rate is snapped to the same double.
    EXPECT_EQ (lfos[0].rate, lfos[1].rate);
    EXPECT_EQ (lfos[0].controller, 74);
    EXPECT_EQ (lfos[1].controller, 10);
    // The second LFO's phase is a quarter cycle after the first's.
    EXPECT_DOUBLE_EQ (lfos[1].phase - lfos[0].phase, 0.25);
    EXPECT_TRUE (lfos[2].cc14);
}

TEST (RackConfigExample, TheManualPageShowsItLineForLine)
{
    const auto page = ManualPage ("ondulo-headless.1.in").getLines();
    // trimEnd drops the trailing newline, so the file yields no empty last line that the page may
    // not have.
    auto lines = juce::StringArray::fromLines (exampleFile().loadFileAsString().trimEnd());
    // More than ten lines, so matching the block is more than matching a line or two.
    ASSERT_GT (lines.size(), 10);
    // The block is found by its first line, and each line after it must follow in order.
    const auto first = page.indexOf (lines[0]);
    ASSERT_GE (first, 0) << lines[0];

    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (page[first + i], lines[i]);
}

// The user unit the package installs runs the rack of the user's settings
// file and reads it again on reload; the manual page and the README show it
// as it is, so that what they tell is what is installed.
TEST (RackUserUnit, RunsTheUsersSettingsFileReloadsOnSighupAndIsShownAsItIs)
{
    const auto source = juce::File (ONDULO_SOURCE_DIR);
    const auto unit = juce::StringArray::fromLines (source.getChildFile ("data/linux/ondulo-headless.service").loadFileAsString().trimEnd());
    // %h is systemd's specifier for the user's home directory.
    ASSERT_TRUE (unit.contains ("ExecStart=/usr/bin/ondulo-headless --config %h/.config/ondulo/rack.toml"));
    // On reload, systemd sends SIGHUP to the service's main process.
    ASSERT_TRUE (unit.contains ("ExecReload=/bin/kill -HUP $MAINPID"));

    const auto readme = juce::StringArray::fromLines (source.getChildFile ("README.md").loadFileAsString());
    const auto page = ManualPage ("ondulo-headless.1.in").getLines();

    for (const auto* shown : { &readme, &page })
    {
        // Each document must hold the unit's first line, followed by the unit's other lines in
        // order.
        const auto first = shown->indexOf (unit[0]);
        ASSERT_GE (first, 0) << (shown == &readme ? "README.md" : "the manual page");

        for (int i = 0; i < unit.size(); ++i)
            EXPECT_EQ ((*shown)[first + i], unit[i]) << (shown == &readme ? "README.md" : "the manual page");
    }
}

TEST (RackConfigExample, TheManualPageTellsEveryKeyItsRangeAndDefault)
{
    // The tagged entries under the page's SETTINGS FILE heading, one expected per key.
    const auto entries = ManualPage ("ondulo-headless.1.in").entriesOf ("SETTINGS FILE");
    ASSERT_FALSE (entries.empty());
    juce::StringArray documented;

    for (const auto& key : keysOf ({ Scope::rack, Scope::lfo, Scope::fileLfo }))
    {
        SCOPED_TRACE (key.name);
        const auto entry = std::find_if (entries.begin(), entries.end(), [&key] (const ManualPage::Entry& e) { return e.tag == key.name; });
        ASSERT_NE (entry, entries.end());
        documented.add (entry->tag);

        juce::StringArray told;

        // The facts each entry must state come from the same range data the reader uses. For a
        // plain number, range.start is the default the page must give, and a key whose steps are
        // not whole must give its step.
        if (key.range != nullptr)
        {
            const auto& range = *key.range;
            told.add (spanOf (range));

            if (key.argument == Argument::number)
                told.add (juce::String (range.start) + " by default");

            if (! range.isWhole())
                told.add ("in steps of " + juce::String (range.interval));
        }

        if (key.argument == Argument::none)
            told.add ("by default");

        if (key.argument == Argument::waveform)
            told.add ("\"" + juce::String (nameOf (RackSettings::Lfo().waveform)) + "\" (the default)");

        for (const auto& fact : told)
            EXPECT_TRUE (entry->text.contains (fact)) << fact << " not in: " << entry->text;
    }

    // The reverse check: each entry under the heading must be a key the file takes.
    for (const auto& entry : entries)
        EXPECT_TRUE (documented.contains (entry.tag)) << "not a key of the table: " << entry.tag;
}
