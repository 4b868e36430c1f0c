/*
 * Tests the headless program's argument parsing: a run builds a rack of one LFO from defaults plus
 * options, values are range-checked and snapped, every bad value has its own message, and help,
 * version and list take precedence over a run. Config-file runs are covered too: there the command
 * line may only override the rack's shared settings, and readConfig merges those over the file.
 * The second half walks the parser's option table and checks each entry against the parser itself,
 * the generator settings it fills, the help text and the manual page. A new option that misses any
 * of these makes a test fail.
 */
#include "headless/HeadlessOptions.h"

#include "ManualPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Action = HeadlessOptions::Action;

// Builds a C-style argv with the program's name first and a null at the end. The name is inserted
// before any pointer is taken, since inserting could move the strings, and the vector lives until
// parse returns.
HeadlessOptions::Outcome parse (std::vector<std::string> arguments)
{
    arguments.insert (arguments.begin(), "ondulo-headless");
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    return HeadlessOptions::parse ((int) arguments.size(), argv.data());
}

// The rack of one LFO that these options make beside an output.
RackSettings rackOf (std::vector<std::string> arguments)
{
    // An output goes first because a run without --output is refused, so any failure is the case's
    // own.
    arguments.insert (arguments.begin(), { "--output", "Synth" });
    const auto outcome = parse (arguments);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // failure still prints the parser's error.
    EXPECT_EQ (outcome.action, Action::run) << outcome.error;
    EXPECT_EQ (outcome.rack.lfos.size(), 1u);
    return outcome.rack;
}

RackSettings::Lfo lfoOf (std::vector<std::string> arguments)
{
    // at(0) throws rather than reading past an empty list if the check above failed.
    return rackOf (std::move (arguments)).lfos.at (0);
}
} // namespace

TEST (HeadlessOptions, DefaultsAreTheWindowsStartValues)
{
    const auto rack = rackOf ({});
    const auto& s = rack.lfos.at (0);
    EXPECT_EQ (s.outputName, "Synth");
    // No sync input unless one is named.
    EXPECT_EQ (rack.syncInputName, "");
    EXPECT_EQ (s.waveform, Waveform::sine);
    EXPECT_DOUBLE_EQ (s.rate, 0.1);
    EXPECT_DOUBLE_EQ (s.depth, 1.0);
    // The centre defaults to 63, the middle of the 0 to 127 controller range.
    EXPECT_EQ (s.centre, 63);
    EXPECT_EQ (s.channel, 1);
    EXPECT_EQ (s.controller, 0);
    EXPECT_EQ (s.syncMode, SyncMode::internal);
    EXPECT_EQ (s.divider, 1);
    // There is no resend interval unless --send-on-change is given.
    EXPECT_FALSE (s.resendMs.has_value());
    EXPECT_FALSE (rack.restartOnStart);
    // Waiting for ports is on unless --no-wait turns it off.
    EXPECT_TRUE (rack.waitForPorts);
}

TEST (HeadlessOptions, TakesEveryOptionInBothSpellings)
{
    // Mixes the "--name=value" and "--name value" spellings. The flags (--external,
    // --restart-on-start, --no-wait) take no value at all.
    const auto rack = rackOf ({ "--waveform=triangle", "--rate", "12", "--depth=0", "--centre", "127", "--channel=16", "--cc", "74", "--sync-input=Clock Box", "--external", "--divider", "4", "--send-on-change=500", "--restart-on-start", "--no-wait" });
    const auto& s = rack.lfos.at (0);
    EXPECT_EQ (s.waveform, Waveform::triangle);
    EXPECT_DOUBLE_EQ (s.rate, 12.0);
    EXPECT_DOUBLE_EQ (s.depth, 0.0);
    EXPECT_EQ (s.centre, 127);
    EXPECT_EQ (s.channel, 16);
    EXPECT_EQ (s.controller, 74);
    EXPECT_EQ (rack.syncInputName, "Clock Box");
    EXPECT_EQ (s.syncMode, SyncMode::external);
    EXPECT_EQ (s.divider, 4);
    EXPECT_EQ (s.resendMs, 500);
    EXPECT_TRUE (rack.restartOnStart);
    EXPECT_FALSE (rack.waitForPorts);
}

TEST (HeadlessOptions, ValuesAtTheEdgesOfTheirRangesAndSnappedLikeTheKnobs)
{
    struct Case
    {
        std::vector<std::string> arguments;
        double rate, depth;
        Waveform waveform;
        int centre, channel, controller, divider;
    };

    // The snapping cases: a rate of 0.12 falls to 0.1, 0.13 rises to 0.15, and 11.99 goes to the
    // top of 12, while a depth of 0.0004 becomes 0. Each case sets only its own options, and every
    // other column holds the default.
    const Case cases[] = {
        { { "--rate=0.1" }, 0.1, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--rate=0.12" }, 0.1, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--rate=0.13" }, 0.15, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--rate=11.99" }, 12.0, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--rate=2" }, 2.0, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--depth=0.0004" }, 0.1, 0.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--depth=0.5" }, 0.1, 0.5, Waveform::sine, 63, 1, 0, 1 },
        { { "--depth=1" }, 0.1, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--waveform=sine" }, 0.1, 1.0, Waveform::sine, 63, 1, 0, 1 },
        { { "--waveform=square" }, 0.1, 1.0, Waveform::square, 63, 1, 0, 1 },
        { { "--waveform=saw" }, 0.1, 1.0, Waveform::saw, 63, 1, 0, 1 },
        { { "--centre=0", "--channel=1", "--cc=0", "--divider=1" }, 0.1, 1.0, Waveform::sine, 0, 1, 0, 1 },
        { { "--centre=127", "--channel=16", "--cc=127", "--divider=4" }, 0.1, 1.0, Waveform::sine, 127, 16, 127, 4 },
        { { "--cc=1", "--cc=7" }, 0.1, 1.0, Waveform::sine, 63, 1, 7, 1 }, // the last one wins
    };

    for (const auto& c : cases)
    {
        // The first argument is enough to tell the cases apart in a failure.
        SCOPED_TRACE (c.arguments.front());
        const auto s = lfoOf (c.arguments);
        // NEAR rather than EQ, since snapped rates and depths come out of double arithmetic.
        EXPECT_NEAR (s.rate, c.rate, 1e-9);
        EXPECT_NEAR (s.depth, c.depth, 1e-9);
        EXPECT_EQ (s.waveform, c.waveform);
        EXPECT_EQ (s.centre, c.centre);
        EXPECT_EQ (s.channel, c.channel);
        EXPECT_EQ (s.controller, c.controller);
        EXPECT_EQ (s.divider, c.divider);
    }
}

TEST (HeadlessOptions, SendOnChangeTakesAnOptionalInterval)
{
    // A bare flag takes 1000 ms. The values 1 and 60000 are the two ends that the error cases
    // below bound with 0 and 60001.
    EXPECT_EQ (lfoOf ({ "--send-on-change" }).resendMs, 1000);
    EXPECT_EQ (lfoOf ({ "--send-on-change=1" }).resendMs, 1);
    EXPECT_EQ (lfoOf ({ "--send-on-change=60000" }).resendMs, 60000);

    // An optional value goes with '=' only: a word after it is no value of its.
    EXPECT_EQ (parse ({ "--send-on-change", "500", "--output", "Synth" }).error,
               "ondulo-headless: unexpected argument '500' (port names go after --output or --sync-input)");
}

TEST (HeadlessOptions, BadValuesNameTheOptionAndItsRange)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };

    // Each message names the option, quotes the text exactly as given, and ends with the range or
    // a hint. Text that is not wholly a plain decimal number is refused as not a number rather
    // than read in part: nan, inf, " 1", "1hz" and "0x10" all fail this way. A twenty-digit
    // channel too large to hold is refused as not a whole number. With --cc14, a controller above
    // 31 is refused whichever option comes first.
    const Case cases[] = {
        { { "--rate=0.09" }, "--rate 0.09 is out of range (0.1 to 12)" },
        { { "--rate=12.01" }, "--rate 12.01 is out of range (0.1 to 12)" },
        { { "--rate=fast" }, "--rate needs a number, not 'fast' (0.1 to 12)" },
        { { "--rate=" }, "--rate needs a number, not '' (0.1 to 12)" },
        { { "--rate=nan" }, "--rate needs a number, not 'nan' (0.1 to 12)" },
        { { "--rate=inf" }, "--rate needs a number, not 'inf' (0.1 to 12)" },
        { { "--rate=1hz" }, "--rate needs a number, not '1hz' (0.1 to 12)" },
        { { "--rate= 1" }, "--rate needs a number, not ' 1' (0.1 to 12)" },
        { { "--depth=-0.001" }, "--depth -0.001 is out of range (0 to 1)" },
        { { "--depth=1.5" }, "--depth 1.5 is out of range (0 to 1)" },
        { { "--centre=128" }, "--centre 128 is out of range (0 to 127)" },
        { { "--centre=-1" }, "--centre -1 is out of range (0 to 127)" },
        { { "--centre=63.5" }, "--centre needs a whole number, not '63.5' (0 to 127)" },
        { { "--channel=0" }, "--channel 0 is out of range (1 to 16)" },
        { { "--channel=17" }, "--channel 17 is out of range (1 to 16)" },
        { { "--channel=99999999999999999999" }, "--channel needs a whole number, not '99999999999999999999' (1 to 16)" },
        { { "--cc=128" }, "--cc 128 is out of range (0 to 127)" },
        { { "--cc=0x10" }, "--cc needs a whole number, not '0x10' (0 to 127)" },
        { { "--divider=0" }, "--divider 0 is out of range (1 to 4)" },
        { { "--divider=5" }, "--divider 5 is out of range (1 to 4)" },
        { { "--send-on-change=0" }, "--send-on-change 0 is out of range (1 to 60000)" },
        { { "--send-on-change=60001" }, "--send-on-change 60001 is out of range (1 to 60000)" },
        { { "--waveform=noise" }, "--waveform 'noise' is not a waveform (sine, square, saw or triangle)" },
        { { "--waveform=Sine" }, "--waveform 'Sine' is not a waveform (sine, square, saw or triangle)" },
        { { "--sync-input=" }, "--sync-input needs a port's name (ondulo-headless --list shows them)" },
        { { "--phase=1.001" }, "--phase 1.001 is out of range (0 to 1)" },
        { { "--phase=-0.25" }, "--phase -0.25 is out of range (0 to 1)" },
        { { "--cc=32", "--cc14" }, "--cc 32 is out of range for a 14-bit pair (0 to 31)" },
        { { "--cc14", "--cc=127" }, "--cc 127 is out of range for a 14-bit pair (0 to 31)" },
        { { "--cc14=1" }, "--cc14 takes no value (ondulo-headless --help lists the options)" },
        { { "--on" }, "unknown option '--on' (ondulo-headless --help lists them)" }, // a key of the file alone
        { { "--name=" }, "--name needs a name (1 to 63 bytes)" },
        { { "--name=" + std::string (64, 'x') }, "--name needs a name (1 to 63 bytes)" },
        { { "--config=" }, "--config needs a file's name" },
        { { "--bogus" }, "unknown option '--bogus' (ondulo-headless --help lists them)" },
        { { "--rate=1", "--frobnicate=3" }, "unknown option '--frobnicate=3' (ondulo-headless --help lists them)" },
        { { "-x" }, "unknown option '-x' (ondulo-headless --help lists them)" },
        { { "--r" }, "unknown option '--r' (ondulo-headless --help lists them)" }, // --rate or --restart-on-start
        { { "--list=yes" }, "--list takes no value (ondulo-headless --help lists the options)" },
        { { "--external=1" }, "--external takes no value (ondulo-headless --help lists the options)" },
        { { "--cc" }, "--cc needs a value (ondulo-headless --help tells its range)" },
        { { "--output" }, "--output needs a port's name (ondulo-headless --list shows them)" },
        { { "--sync-input" }, "--sync-input needs a port's name (ondulo-headless --list shows them)" },
        { { "--external" }, "--external needs --sync-input NAME, the port whose MIDI clock it follows (ondulo-headless --list shows the names)" },
        { { "--sync-input=", "--external" }, "--sync-input needs a port's name (ondulo-headless --list shows them)" },
        { { "Synth" }, "unexpected argument 'Synth' (port names go after --output or --sync-input)" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        // An output goes first so that the case's own argument is the only fault.
        arguments.insert (arguments.begin(), { "--output", "Synth" });
        SCOPED_TRACE (c.arguments.front());
        const auto outcome = parse (arguments);
        EXPECT_EQ (outcome.action, Action::badUsage);
        // Every message starts with the program's name and a colon.
        EXPECT_EQ (outcome.error.toStdString(), "ondulo-headless: " + c.error);
    }
}

TEST (HeadlessOptions, TheCommandLineMakesARackOfOneLfo)
{
    // Sets every option that the table has for a single LFO, plus the rack's shared ones.
    const auto outcome = parse ({ "--output=Synth", "--name=Rack A", "--waveform=saw", "--rate=2", "--depth=0.5", "--centre=100", "--channel=3", "--cc=20", "--cc14", "--phase=0.25", "--sync-input=Clock", "--external", "--divider=2", "--send-on-change=300", "--restart-on-start", "--no-wait" });
    ASSERT_EQ (outcome.action, Action::run) << outcome.error;
    // Without --config, the config file stays an empty juce::File.
    EXPECT_EQ (outcome.configFile, juce::File());

    const auto& rack = outcome.rack;
    EXPECT_EQ (rack.name, "Rack A");
    EXPECT_EQ (rack.syncInputName, "Clock");
    EXPECT_TRUE (rack.restartOnStart);
    EXPECT_FALSE (rack.waitForPorts);
    ASSERT_EQ (rack.lfos.size(), 1u);

    // Builds the expected LFO from the defaults plus what was given and compares it whole, so any
    // field changed by the wrong option breaks the equality.
    RackSettings::Lfo expected;
    expected.outputName = "Synth";
    expected.waveform = Waveform::saw;
    expected.rate = 2.0;
    expected.depth = 0.5;
    expected.centre = 100;
    expected.channel = 3;
    expected.controller = 20;
    expected.cc14 = true;
    expected.phase = 0.25;
    expected.syncMode = SyncMode::external;
    expected.divider = 2;
    expected.resendMs = 300;
    EXPECT_EQ (rack.lfos[0], expected);

    // Without --name the rack takes the default name, and an LFO starts on, at phase 0, and not as
    // a 14-bit pair.
    const auto defaults = parse ({ "--output=Synth" }).rack;
    EXPECT_EQ (defaults.name, RackSettings::defaultName);
    ASSERT_EQ (defaults.lfos.size(), 1u);
    EXPECT_FALSE (defaults.lfos[0].cc14);
    EXPECT_EQ (defaults.lfos[0].phase, 0.0);
    EXPECT_TRUE (defaults.lfos[0].on);
}

TEST (HeadlessOptions, TheCommandLinesSharedSettingsWinOverTheFilesAtEachReading)
{
    const juce::TemporaryFile file (".toml");
    // The file names the rack and its sync input and holds one LFO with only an output.
    ASSERT_TRUE (file.getFile().replaceWithText ("name = \"File's\"\nsync-input = \"File Clock\"\n[[lfo]]\noutput = \"Synth\"\n"));

    // The --config value here only makes the overrides. readConfig reads the file it is handed, so
    // "x.toml" never has to exist.
    const auto asWritten = HeadlessOptions::readConfig (file.getFile(), parse ({ "--config=x.toml" }).overrides);
    ASSERT_TRUE (asWritten.settings.has_value()) << asWritten.error;
    EXPECT_EQ (asWritten.settings->name, "File's");
    EXPECT_EQ (asWritten.settings->syncInputName, "File Clock");
    // With no shared flags, the file's values and the flag defaults stand.
    EXPECT_FALSE (asWritten.settings->restartOnStart);
    EXPECT_TRUE (asWritten.settings->waitForPorts);

    // Each shared option on the command line replaces the file's value, and the file's LFO comes
    // through as written.
    const auto overridden = HeadlessOptions::readConfig (file.getFile(), parse ({ "--config=x.toml", "--name=Mine", "--sync-input=My Clock", "--restart-on-start", "--no-wait" }).overrides);
    ASSERT_TRUE (overridden.settings.has_value()) << overridden.error;
    EXPECT_EQ (overridden.settings->name, "Mine");
    EXPECT_EQ (overridden.settings->syncInputName, "My Clock");
    EXPECT_TRUE (overridden.settings->restartOnStart);
    EXPECT_FALSE (overridden.settings->waitForPorts);
    EXPECT_EQ (overridden.settings->lfos.at (0).outputName, "Synth");

    // An LFO without an output is refused with no settings. The message is the file's full path,
    // then line:column of its [[lfo]] table, then the missing key.
    ASSERT_TRUE (file.getFile().replaceWithText ("[[lfo]]\nrate = 2\n"));
    const auto refused = HeadlessOptions::readConfig (file.getFile(), {});
    EXPECT_FALSE (refused.settings.has_value());
    EXPECT_EQ (refused.error, file.getFile().getFullPathName() + ":1:1: [[lfo]] needs the key 'output', the name of the port it sends to (ondulo-headless --list shows them)");
}

TEST (HeadlessOptions, AFilesLfoInExternalSyncNeedsTheFilesSyncInputOrTheCommandLines)
{
    const juce::TemporaryFile file (".toml");
    // An LFO following the clock while the file names no sync input.
    ASSERT_TRUE (file.getFile().replaceWithText ("[[lfo]]\noutput = \"Synth\"\nexternal = true\n"));

    const auto alone = HeadlessOptions::readConfig (file.getFile(), parse ({ "--config=x.toml" }).overrides);
    EXPECT_FALSE (alone.settings.has_value());
    // The position 3:1 is the line of the external key, not the [[lfo]] line.
    EXPECT_EQ (alone.error,
               file.getFile().getFullPathName()
                   + ":3:1: key 'external' needs the top-level key 'sync-input' (or --sync-input NAME), the port whose MIDI clock it follows (ondulo-headless --list shows the names)");

    // A sync input given only on the command line is enough for the file's external LFO.
    const auto withClock = HeadlessOptions::readConfig (file.getFile(), parse ({ "--config=x.toml", "--sync-input=My Clock" }).overrides);
    ASSERT_TRUE (withClock.settings.has_value()) << withClock.error;
    EXPECT_EQ (withClock.settings->syncInputName, "My Clock");
}

TEST (HeadlessOptions, ActionsOtherThanARun)
{
    struct Case
    {
        std::vector<std::string> arguments;
        Action action;
    };

    // Help wins over list, and list needs no output and ignores one. A prefix that matches a
    // single option is taken, so --li can only be --list. A bad value still fails even beside
    // --list.
    const Case cases[] = {
        { { "--help" }, Action::help },
        { { "-h" }, Action::help },
        { { "--list", "--help" }, Action::help },
        { { "--version" }, Action::version },
        { { "-V" }, Action::version },
        { { "--list" }, Action::list },
        { { "-l" }, Action::list },
        { { "--li" }, Action::list },
        { { "--list", "--output", "Synth" }, Action::list },
        { { "--output=Synth", "--list" }, Action::list },
        { { "--list", "--rate=20" }, Action::badUsage }, // a bad value is never passed over
        { {}, Action::badUsage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.arguments));
        EXPECT_EQ (parse (c.arguments).action, c.action);
    }

    // A run with nothing at all fails on its missing output, the first thing a run needs.
    EXPECT_EQ (parse ({}).error, "ondulo-headless: --output NAME is needed (ondulo-headless --list shows the names)");
}

TEST (HeadlessOptions, PortNamesAreTakenWhole)
{
    // A port option takes the next word whole. Here "--external" becomes the sync input's name and
    // is never read as the flag, so sync stays internal.
    const auto rack = rackOf ({ "--output", "VirMIDI 1-0", "--sync-input", "--external" });
    EXPECT_EQ (rack.lfos.at (0).outputName, "VirMIDI 1-0");
    EXPECT_EQ (rack.syncInputName, "--external"); // a value may look like an option
    EXPECT_EQ (rack.lfos.at (0).syncMode, SyncMode::internal);

    // argv's bytes are read as UTF-8, so a name with accents arrives intact.
    EXPECT_EQ (lfoOf ({ "--output=Ünïcode Synth" }).outputName, juce::String::fromUTF8 ("Ünïcode Synth"));
}

TEST (HeadlessOptions, TheHelpNamesEveryOption)
{
    const auto usage = HeadlessOptions::usage();

    // Checks only that each name appears somewhere in the help. The table tests below check what
    // is said of each.
    for (const char* option : { "--list", "--config", "--name", "--cc14", "--phase", "--output", "--waveform", "--rate", "--depth", "--centre", "--channel", "--cc", "--sync-input", "--external", "--divider", "--send-on-change", "--restart-on-start", "--no-wait", "--help", "--version" })
        EXPECT_TRUE (usage.contains (option)) << option;
}

//==============================================================================
// The option table: every option in it is parsed, helped and documented.

namespace
{
using Argument = HeadlessOptions::Argument;

juce::String spanOf (const LfoRanges::Range& range)
{
    // Writes a range as "minimum to maximum", the form the error messages and the help use, for
    // example "1 to 4".
    return juce::String (range.minimum) + " to " + juce::String (range.maximum);
}

// A value that the option takes and that is not its default.
std::string otherValueFor (const HeadlessOptions::Option& option)
{
    switch (option.argument)
    {
        case Argument::none:
            return {};
        case Argument::portName:
            return "Port";
        case Argument::clientName:
            return "Rack";
        case Argument::fileName:
            return "rack.toml";
        case Argument::waveform:
            // Picks the name at one end of the list, away from the default waveform.
            return waveformNames[RackSettings::Lfo().waveform == Waveform::sine ? waveformCount - 1 : 0];
        case Argument::number:
        case Argument::optionalNumber:
        {
            const auto& range = *option.range;
            // range.start is the default, so this takes the maximum unless that is the default,
            // then the minimum. For example, rate's default 0.1 gives "12", and divider's default
            // 1 gives "4".
            return juce::String (range.start != range.maximum ? range.maximum : range.minimum).toStdString();
        }
    }

    // Reached only if the argument kind holds a value outside the enumerators.
    return {};
}

// What the help and the manual page say of a number's range: its ends, its
// step where it takes more than whole numbers, and its default, written
// between these words.
juce::StringArray rangeFactsOf (const HeadlessOptions::Option& option, const juce::String& beforeDefault, const juce::String& afterDefault)
{
    // Options that take no number have no range to tell.
    if (option.range == nullptr)
        return {};

    const auto& range = *option.range;
    // For a rate this yields "0.1 to 12" and, with "(" and ")", "(0.1)".
    juce::StringArray facts { spanOf (range), beforeDefault + juce::String (range.start) + afterDefault };

    // A whole-number range says nothing of its step.
    if (! range.isWhole())
        facts.add ("in steps of " + juce::String (range.interval));

    return facts;
}

std::string spelled (const HeadlessOptions::Option& option, const std::string& value)
{
    // For example "--divider=4", or "--external" for an option that takes no value.
    return "--" + std::string (option.name) + (option.argument == Argument::none ? "" : "=" + value);
}

// The command line that runs with this option and otherwise the defaults:
// an output and a sync input (which --external needs), but beside --config,
// which takes neither.
std::vector<std::string> runningWith (const HeadlessOptions::Option& option, const std::string& value)
{
    // --config is given alone, since an output beside it would be refused as an LFO option.
    if (option.name == std::string ("config"))
        return { spelled (option, value) };

    return { "--output=Synth", "--sync-input=Clock", spelled (option, value) };
}

// The options of the command line, without the keys of the file alone.
std::vector<HeadlessOptions::Option> commandLineOptions()
{
    // Keys of the file alone, such as on, are left out here.
    std::vector<HeadlessOptions::Option> all;

    for (const auto& option : HeadlessOptions::options())
        if (option.isOnCommandLine())
            all.push_back (option);

    return all;
}

// What of an LFO the rack's generator runs: everything but its output,
// which is the port it sends to (RackGenerator::settingsOf).
RackSettings::Lfo generatorSettingsOf (RackSettings::Lfo lfo)
{
    // Blanks the output so that comparing two LFOs compares only what the generator is given.
    lfo.outputName = {};
    return lfo;
}

// The help's lines wrap anywhere between words: as one line, one space apart.
juce::String asOneLine (const juce::String& text)
{
    // Splits on spaces and newlines, drops the empty words from runs of spaces, and joins with
    // single spaces. A fact split across a wrapped line, as in "0.1\n      to 12", is then found
    // as "0.1 to 12".
    auto words = juce::StringArray::fromTokens (text, " \n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}
} // namespace

TEST (HeadlessOptionTable, NamesAndLettersAreEachUsedOnce)
{
    juce::StringArray names;
    juce::String letters;

    for (const auto& option : HeadlessOptions::options())
    {
        EXPECT_FALSE (names.contains (option.name)) << option.name;
        names.add (option.name);

        // A short name of 0 means the option has no letter.
        if (option.shortName != 0)
        {
            EXPECT_FALSE (letters.containsChar (option.shortName)) << option.shortName;
            letters << juce::String::charToString (option.shortName);
        }

        const bool isNumber = option.argument == Argument::number || option.argument == Argument::optionalNumber;
        EXPECT_EQ (option.range != nullptr, isNumber) << option.name << ": a range for the numbers, and for them alone";
    }
}

TEST (HeadlessOptionTable, EveryOptionIsTakenAndANumberAtBothEndsOfItsRangeOnly)
{
    for (const auto& option : commandLineOptions())
    {
        SCOPED_TRACE (option.name);
        // The option with a value other than its default must be accepted, whether it runs or asks
        // for help, list or version.
        const auto action = parse (runningWith (option, otherValueFor (option))).action;
        EXPECT_NE (action, Action::badUsage);

        if (option.range == nullptr)
            continue;

        const auto& range = *option.range;

        // Both ends are accepted exactly as juce::String prints them.
        for (double edge : { range.minimum, range.maximum })
            EXPECT_EQ (parse ({ "--output=Synth", spelled (option, juce::String (edge).toStdString()) }).action, Action::run) << edge;

        // One step past each end is refused with the same text in the message. For example,
        // divider's 1 to 4 with a step of 1 tries 0 and 5.
        for (double beyond : { range.minimum - range.interval, range.maximum + range.interval })
        {
            const auto text = juce::String (beyond).toStdString();
            const auto outcome = parse ({ "--output=Synth", spelled (option, text) });
            EXPECT_EQ (outcome.error.toStdString(), "ondulo-headless: --" + std::string (option.name) + " " + text + " is out of range (" + spanOf (range).toStdString() + ")");
        }
    }
}

// A new LFO option must reach the generator; one that does not is named here.
TEST (HeadlessOptionTable, TheLfosOptionsReachTheGeneratorAndNoOthers)
{
    // Options that shape the program or the rack as a whole, and leave the LFO's generator
    // settings as they were.
    const juce::StringArray notTheGenerators { "list", "config", "name", "output", "sync-input", "restart-on-start", "no-wait", "help", "version" };

    // Each option's LFO against the defaults': what an option leaves as it
    // was comes out as the defaults.
    const auto defaults = generatorSettingsOf (lfoOf ({}));

    for (const auto& option : commandLineOptions())
    {
        SCOPED_TRACE (option.name);
        // Each option is given a value other than its default.
        const auto rack = parse (runningWith (option, otherValueFor (option))).rack;
        ASSERT_EQ (rack.lfos.size(), 1u);
        // A listed option must leave the generator's settings equal to the defaults, and any other
        // option must change them. --output counts as listed because its field is blanked.
        EXPECT_EQ (generatorSettingsOf (rack.lfos[0]) == defaults, notTheGenerators.contains (option.name));
    }
}

TEST (HeadlessOptionTable, TheHelpTellsEachOptionsUseRangeAndDefault)
{
    const auto usage = asOneLine (HeadlessOptions::usage());

    for (const auto& option : commandLineOptions())
    {
        SCOPED_TRACE (option.name);
        // Rebuilds the option's synopsis the way the help writes it: "[=NAME]" right after an
        // optional number, or a space and the name for any other value.
        auto names = "--" + juce::String (option.name);

        if (option.argument == Argument::optionalNumber)
            names << "[=" << option.argumentName << "]";
        else if (option.argument != Argument::none)
            names << " " << option.argumentName;

        // The range, with its default in parentheses, then the synopsis and help text on one line.
        auto told = rangeFactsOf (option, "(", ")");
        told.add (names + " " + option.help);

        // The default waveform is named just before a closing parenthesis.
        if (option.argument == Argument::waveform)
            told.add (juce::String (nameOf (RackSettings::Lfo().waveform)) + ")");

        for (const auto& fact : told)
            EXPECT_TRUE (usage.contains (fact)) << fact;
    }
}

TEST (HeadlessOptionTable, TheManualPageTellsEveryOptionAndNoOther)
{
    // The entries under the OPTIONS heading of the manual page's template.
    const auto entries = ManualPage ("ondulo-headless.1.in").entriesOf ("OPTIONS");
    ASSERT_FALSE (entries.empty());

    auto entryOf = [&entries] (const juce::String& name) -> const ManualPage::Entry* {
        // Splits the tag on spaces, commas, '[' and '=', so tags such as "-l, --list" or
        // "--send-on-change[=MS]" each yield the bare option name.
        for (const auto& entry : entries)
            if (juce::StringArray::fromTokens (entry.tag, " ,[=", {}).contains (name))
                return &entry;

        return nullptr;
    };

    juce::StringArray documented;

    for (const auto& option : commandLineOptions())
    {
        SCOPED_TRACE (option.name);
        const auto* entry = entryOf ("--" + juce::String (option.name));
        ASSERT_NE (entry, nullptr);
        documented.add (entry->tag);

        // The manual writes a number's default as "X by default", not in parentheses.
        auto told = rangeFactsOf (option, "", " by default");

        if (option.argument == Argument::waveform)
            told.add (juce::String (nameOf (RackSettings::Lfo().waveform)) + " (the default)");

        for (const auto& fact : told)
            EXPECT_TRUE (entry->text.contains (fact)) << fact << " not in: " << entry->text;

        // A tag starts with "-l, " before the long name when the option has a letter.
        const auto letter = option.shortName != 0 ? "-" + juce::String::charToString (option.shortName) + ", " : juce::String();
        EXPECT_TRUE (entry->tag.startsWith (letter + "--" + option.name)) << entry->tag;
    }

    // The other direction: every manual entry must be one already matched to an option of the
    // table.
    for (const auto& entry : entries)
        EXPECT_TRUE (documented.contains (entry.tag)) << "not an option of the table: " << entry.tag;
}

TEST (HeadlessOptionTable, AConfigFileGoesWithTheRacksSharedOptionsOnly)
{
    const auto outcome = parse ({ "--config", "rack.toml", "--name=Rack B", "--sync-input=Clock", "--restart-on-start", "--no-wait" });
    ASSERT_EQ (outcome.action, Action::run) << outcome.error;
    // A relative config path is resolved against the working directory at parsing, while an
    // absolute one is kept as it is.
    EXPECT_EQ (outcome.configFile, juce::File::getCurrentWorkingDirectory().getChildFile ("rack.toml"));
    EXPECT_EQ (outcome.overrides.name, juce::String ("Rack B"));
    EXPECT_EQ (outcome.overrides.syncInputName, juce::String ("Clock"));
    EXPECT_TRUE (outcome.overrides.restartOnStart);
    EXPECT_FALSE (outcome.overrides.waitForPorts);

    EXPECT_EQ (parse ({ "--config=/etc/rack.toml" }).configFile, juce::File ("/etc/rack.toml"));

    // Without shared options the overrides are empty: no name or sync input, and the flags at
    // their defaults.
    const auto plain = parse ({ "--config=rack.toml" }).overrides;
    EXPECT_FALSE (plain.name.has_value());
    EXPECT_FALSE (plain.syncInputName.has_value());
    EXPECT_FALSE (plain.restartOnStart);
    EXPECT_TRUE (plain.waitForPorts);

    // Every option of an LFO is refused beside --config, by its own name.
    for (const auto& option : HeadlessOptions::options())
    {
        // Only options scoped to one LFO are refused. The rack's shared ones are tested above.
        if (option.scope != HeadlessOptions::Scope::lfo)
            continue;

        SCOPED_TRACE (option.name);
        const auto refused = parse ({ "--config=rack.toml", spelled (option, otherValueFor (option)) });
        EXPECT_EQ (refused.action, Action::badUsage);
        // The message lists the options that can go with --config.
        EXPECT_EQ (refused.error, "ondulo-headless: --" + juce::String (option.name) + " cannot go with --config, whose file sets each LFO (--name, --sync-input, --restart-on-start and --no-wait can)");
    }

    // --help and --list are done whatever comes with them.
    EXPECT_EQ (parse ({ "--config=rack.toml", "--rate=2", "--help" }).action, Action::help);
    EXPECT_EQ (parse ({ "--config=rack.toml", "--list" }).action, Action::list);
}
