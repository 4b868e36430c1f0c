/*
 * Turns the command line into run settings with getopt_long, driven by one table of Option entries
 * that also supplies messages for a settings file's keys and the lines of --help. parse builds
 * getopt's long and short option lists from the table and hands each value to the entry's take
 * function. That function converts and range-checks the value, snaps it, and writes it into the
 * Parser's rack or its current LFO; the first failure ends parsing with a badUsage outcome. Once
 * the whole line is read, the help, version and list requests win over the checks that tie
 * --config to the LFO options. The rack-level options given are kept as Overrides, which
 * readConfig lays over a settings file at each reading.
 */
#include "headless/HeadlessOptions.h"

#include "engine/SyncMode.h"
#include "engine/Waveform.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>

using Argument = HeadlessOptions::Argument;
using Option = HeadlessOptions::Option;
using Parser = HeadlessOptions::Parser;
using Scope = HeadlessOptions::Scope;

namespace
{
// Gives every usage error the same "program: message" form that HeadlessApplication::report uses
// for errors at run time.
juce::String failure (const juce::String& what)
{
    return juce::String (HeadlessOptions::programName) + ": " + what;
}

// Whole-text conversions, independent of the locale; no sign, space or suffix
// beyond what from_chars itself reads.
template <typename Number>
std::optional<Number> numberFrom (std::string_view text)
{
    Number value {};
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);

    // The pointer check turns away a partial read: for "12abc", from_chars reads 12 and stops at
    // 'a', so the whole value is refused.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    // from_chars also reads "inf" and "nan". A NaN compares false against both limits, so it would
    // slip through the range checks in number if it were not refused here.
    if constexpr (std::is_floating_point_v<Number>)
        if (! std::isfinite (value))
            return std::nullopt;

    return value;
}

// "0.1 to 12", as the messages and the help tell a range.
juce::String rangeText (const LfoRanges::Range& range)
{
    return juce::String (range.minimum) + " to " + juce::String (range.maximum);
}

// "sine, square, saw or triangle"
template <size_t size>
juce::String alternatives (const char* const (&names)[size])
{
    // Joins every name but the last with commas and puts "or" before the last. The names array
    // always has at least one entry, since C++ has no arrays of size zero.
    juce::StringArray all (names, (int) size);
    const auto last = all[all.size() - 1];
    all.remove (all.size() - 1);
    return all.joinIntoString (", ") + " or " + last;
}
} // namespace

HeadlessOptions::Parser::Parser()
{
    // The rack starts with one LFO, so the command line's LFO options have an LFO to fill.
    rack.lfos.emplace_back();
}

juce::String HeadlessOptions::Parser::subject (const Option& option) const
{
    // The same checks phrase their errors as "key 'rate'" when reading a file and as "--rate" on
    // the command line.
    return inFile ? "key '" + juce::String (option.name) + "'" : "--" + juce::String (option.name);
}

bool HeadlessOptions::Parser::fail (const juce::String& what)
{
    // Keeps the message and returns false, so callers can write return fail(...) in one step.
    error = what;
    return false;
}

bool HeadlessOptions::Parser::number (const Option& option, const char* text, int& target)
{
    // The value is read as a long long, so an integer too large for int, such as 99999999999,
    // still parses and is refused by the range check. The int cast further down is reached only
    // once the value is within the limits.
    const auto value = numberFrom<long long> (text);
    const auto& limits = *option.range;
    const auto range = "(" + rangeText (limits) + ")";

    if (! value.has_value())
        return fail (subject (option) + " needs a whole number, not '" + text + "' " + range);

    // For a range of 1 to 16, for example, "17" fails here, while "1.5" has already failed above
    // as not a whole number.
    if (*value < limits.minimum || *value > limits.maximum)
        return fail (subject (option) + " " + text + " is out of range " + range);

    target = (int) *value;
    return true;
}

bool HeadlessOptions::Parser::number (const Option& option, const char* text, double& target)
{
    const auto value = numberFrom<double> (text);
    const auto& limits = *option.range;
    const auto range = "(" + rangeText (limits) + ")";

    if (! value.has_value())
        return fail (subject (option) + " needs a number, not '" + text + "' " + range);

    if (*value < limits.minimum || *value > limits.maximum)
        return fail (subject (option) + " " + text + " is out of range " + range);

    // Snapped as the window's knob snaps it.
    target = juce::NormalisableRange<double> (limits.minimum, limits.maximum, limits.interval).snapToLegalValue (*value);
    return true;
}

bool HeadlessOptions::Parser::checkPair()
{
    const auto& current = lfo();
    const auto& paired = LfoRanges::pairedController;

    // This runs after every option has been read, so --cc14 and --cc may come in either order.
    // Only a pair whose first controller is above pairedController's maximum is refused.
    if (! current.cc14 || current.controller <= paired.maximum)
        return true;

    // The error borrows the "cc" entry, so it names --cc or key 'cc' whichever side supplied the
    // value.
    const auto* cc = optionNamed ("cc");
    return fail (subject (*cc) + " " + juce::String (current.controller) + " is out of range for a 14-bit pair (" + rangeText (paired) + ")");
}

namespace
{
// How each option's value lands in the settings: the table below names one
// of these for each. A member of RackSettings::Lfo lands in the LFO being
// read, one of RackSettings in the rack.

template <typename>
struct ClassOf;

// Takes the class out of a pointer-to-member type: for example, int RackSettings::Lfo::* gives
// RackSettings::Lfo.
template <typename Class, typename Type>
struct ClassOf<Type Class::*>
{
    using type = Class;
};

template <auto member>
auto& fieldOf (Parser& parser)
{
    // The choice is made at compile time. A reference comes back, so every take function writes
    // straight into the parser's current LFO or its rack.
    if constexpr (std::is_same_v<typename ClassOf<decltype (member)>::type, RackSettings::Lfo>)
        return parser.lfo().*member;
    else
        return parser.rack.*member;
}

template <auto member>
bool takeNumber (Parser& parser, const Option& option, const char* text)
{
    // The field's own type picks which overload of number is used, int or double.
    return parser.number (option, text, fieldOf<member> (parser));
}

template <auto member>
bool takeOptionalNumber (Parser& parser, const Option& option, const char* text)
{
    // A false value from the file clears the optional, so the LFO sends on every tick again.
    if (text == HeadlessOptions::setFalse)
    {
        fieldOf<member> (parser).reset();
        return true;
    }

    // With no value given, as in a bare --send-on-change, the range's start is used, which --help
    // shows as the default. getopt only accepts an optional value in the form --send-on-change=50.
    // With "--send-on-change 50", the 50 is left over and refused as an unexpected argument.
    int value = (int) option.range->start;

    if (text != nullptr && ! parser.number (option, text, value))
        return false;

    fieldOf<member> (parser) = value;
    return true;
}

bool portNameNeeded (Parser& parser, const Option& option)
{
    return parser.fail (parser.subject (option) + " needs a port's name (ondulo-headless --list shows them)");
}

template <auto member>
bool takePortName (Parser& parser, const Option& option, const char* text)
{
    // Refuses an empty name, as in --output "" or --output=.
    if (*text == 0)
        return portNameNeeded (parser, option);

    fieldOf<member> (parser) = juce::String::fromUTF8 (text);
    return true;
}

template <auto member>
bool takeClientName (Parser& parser, const Option& option, const char* text)
{
    // strlen counts bytes of the UTF-8 text, so each character beyond ASCII uses up more than one
    // byte of longestClientName.
    if (*text == 0 || std::strlen (text) > HeadlessOptions::longestClientName)
        return parser.fail (parser.subject (option) + " needs a name " + HeadlessOptions::allowedOf (option));

    fieldOf<member> (parser) = juce::String::fromUTF8 (text);
    return true;
}

bool takeFileName (Parser& parser, const Option& option, const char* text)
{
    if (*text == 0)
        return parser.fail (parser.subject (option) + " needs a file's name");

    // A relative name is fixed against the working directory at parse time, so each SIGHUP reads
    // that same path again.
    parser.configFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text));
    return true;
}

bool takeWaveform (Parser& parser, const Option& option, const char* text)
{
    const auto waveform = waveformNamed (text);

    if (! waveform.has_value())
        return parser.fail (parser.subject (option) + " '" + juce::String::fromUTF8 (text) + "' is not a waveform " + HeadlessOptions::allowedOf (option));

    parser.lfo().waveform = *waveform;
    return true;
}

// A switch: given (or true in the file) sets it to one value, false in the
// file to the other.
template <auto member, auto given, auto otherwise>
bool set (Parser& parser, const Option&, const char* text)
{
    // For example, set<&RackSettings::waitForPorts, false, true> makes --no-wait turn waiting off.
    fieldOf<member> (parser) = text == HeadlessOptions::setFalse ? otherwise : given;
    return true;
}

// --help, --version and --list: which one is done is decided after the whole
// command line is read.
template <bool Parser::*request>
bool ask (Parser& parser, const Option&, const char*)
{
    // This only raises a flag; parse then picks help, then version, then list, in that order.
    parser.*request = true;
    return true;
}

int hasArgument (Argument argument)
{
    // Every kind of argument except none and optionalNumber needs a value, so they all fall
    // through to required_argument.
    switch (argument)
    {
        case Argument::none:
            return no_argument;
        case Argument::optionalNumber:
            return optional_argument;
        case Argument::portName:
        case Argument::clientName:
        case Argument::fileName:
        case Argument::waveform:
        case Argument::number:
            break;
    }

    return required_argument;
}

// getopt_long's value for an option: its letter, or a number past every letter.
int idOf (const std::vector<Option>& options, size_t position)
{
    // A letter is widened through unsigned char to 0–255. An entry with no letter gets 256 plus
    // its position, so "config", at position 1, gets 257 and cannot clash with a letter, ':' or
    // '?'.
    const auto letter = options[position].shortName;
    return letter != 0 ? (int) (unsigned char) letter : 256 + (int) position;
}

const Option* optionWithId (int id)
{
    // Maps getopt's returned value, or optopt after a ':', back to its table entry by searching
    // the same table, so the numbering always matches.
    const auto& options = HeadlessOptions::options();

    for (size_t i = 0; i < options.size(); ++i)
        if (idOf (options, i) == id)
            return &options[i];

    return nullptr;
}

// The values an option takes and its default, as --help tells them.
juce::String allowedValues (const Option& option)
{
    // Unlike allowedOf, this also gives the default: the range's start, or a default-built Lfo's
    // waveform.
    switch (option.argument)
    {
        case Argument::waveform:
            return alternatives (waveformNames) + " (" + nameOf (RackSettings::Lfo().waveform) + ")";
        case Argument::number:
        case Argument::optionalNumber:
        {
            const auto& range = *option.range;
            auto text = rangeText (range);

            // For a range of 0.1 to 12 in steps of 0.01 with a start of 1, for example, the text
            // is "0.1 to 12, in steps of 0.01 (1)".
            if (! range.isWhole())
                text << ", in steps of " << juce::String (range.interval);

            return text + " (" + juce::String (range.start) + ")";
        }
        case Argument::clientName:
            return "at most " + juce::String (HeadlessOptions::longestClientName) + " bytes (" + RackSettings::defaultName + ")";
        case Argument::none:
        case Argument::portName:
        case Argument::fileName:
            break;
    }

    return {};
}

// An option's lines in --help: its names, then what it does from the 25th
// column on, in lines of at most 75 characters.
juce::String helpLines (const Option& option)
{
    constexpr int textColumn = 25;
    constexpr int lineWidth = 75;

    juce::String names = option.shortName != 0 ? "  -" + juce::String::charToString (option.shortName) + ", --" : "      --";
    names << option.name;

    if (option.argument == Argument::optionalNumber)
        names << "[=" << option.argumentName << "]";
    else if (option.argument != Argument::none)
        names << " " << option.argumentName;

    juce::StringArray what;
    what.add (option.help);
    what.add (allowedValues (option));
    // An entry without help text, such as rate, shows only its allowed values. An entry with
    // neither ends up with no stray ", ".
    what.removeEmptyStrings();

    // "      --sync-input NAME" is 23 characters long and is padded to 25. Names of 25 or more
    // characters are followed by just two spaces, so the text starts on the same line.
    auto line = names.length() < textColumn ? names.paddedRight (' ', textColumn) : names + "  ";
    bool lineHasText = false;
    juce::String lines;

    for (const auto& word : juce::StringArray::fromTokens (what.joinIntoString (", "), " ", {}))
    {
        // Words are wrapped greedily. The first word on a line is always placed, even if it alone
        // overruns 75 characters. Continuation lines start under column 25.
        if (lineHasText && line.length() + 1 + word.length() > lineWidth)
        {
            lines << line << "\n";
            line = juce::String().paddedRight (' ', textColumn);
            lineHasText = false;
        }

        line << (lineHasText ? " " : "") << word;
        lineHasText = true;
    }

    return lines + line + "\n";
}
} // namespace

const std::vector<Option>& HeadlessOptions::options()
{
    using Lfo = RackSettings::Lfo;

    // The table's order is the order of the lines in --help and fixes the ids that idOf gives to
    // options without a letter. Entries whose scope isOnCommandLine refuses are left out of both
    // getopt and --help.
    static const std::vector<Option> table {
        { "list", 'l', Argument::none, "", nullptr, "print the output and input ports, then exit", Scope::commandLine, ask<&Parser::list> },
        { "config", 0, Argument::fileName, "FILE", nullptr, "run the LFOs of the settings file FILE (TOML, one [[lfo]] table each); SIGHUP reads it again", Scope::commandLine, takeFileName },
        { "name", 0, Argument::clientName, "NAME", nullptr, "the sequencer client's name, as aconnect -l and patchbays show it", Scope::rack, takeClientName<&RackSettings::name> },
        { "output", 0, Argument::portName, "NAME", nullptr, "the output port to send to, by its exact name", Scope::lfo, takePortName<&Lfo::outputName> },
        { "waveform", 0, Argument::waveform, "WAVE", nullptr, "", Scope::lfo, takeWaveform },
        { "rate", 0, Argument::number, "HZ", &LfoRanges::rate, "", Scope::lfo, takeNumber<&Lfo::rate> },
        { "depth", 0, Argument::number, "D", &LfoRanges::depth, "", Scope::lfo, takeNumber<&Lfo::depth> },
        { "centre", 0, Argument::number, "N", &LfoRanges::centre, "", Scope::lfo, takeNumber<&Lfo::centre> },
        { "channel", 0, Argument::number, "N", &LfoRanges::channel, "", Scope::lfo, takeNumber<&Lfo::channel> },
        { "cc", 0, Argument::number, "N", &LfoRanges::controller, "the controller number", Scope::lfo, takeNumber<&Lfo::controller> },
        { "cc14", 0, Argument::none, "", nullptr, "send each value as a 14-bit controller pair: --cc (0 to 31), then --cc + 32", Scope::lfo, set<&Lfo::cc14, true, false> },
        { "phase", 0, Argument::number, "X", &LfoRanges::phase, "how far ahead of a wave at 0 the wave runs, in cycles", Scope::lfo, takeNumber<&Lfo::phase> },
        { "on", 0, Argument::none, "", nullptr, "whether the LFO sends", Scope::fileLfo, set<&Lfo::on, true, false> },
        { "sync-input", 0, Argument::portName, "NAME", nullptr, "the input port whose MIDI clock sets the tempo and whose Song Position Pointer restarts the wave", Scope::rack, takePortName<&RackSettings::syncInputName> },
        { "external", 0, Argument::none, "", nullptr, "follow the sync input's clock instead of the rate", Scope::lfo, set<&Lfo::syncMode, SyncMode::external, SyncMode::internal> },
        { "divider", 0, Argument::number, "N", &LfoRanges::divider, "beats per cycle in external sync", Scope::lfo, takeNumber<&Lfo::divider> },
        { "send-on-change", 0, Argument::optionalNumber, "MS", &LfoRanges::resendInterval, "send a value only when it changes, and at least every MS milliseconds", Scope::lfo, takeOptionalNumber<&Lfo::resendMs> },
        { "restart-on-start", 0, Argument::none, "", nullptr, "MIDI Start on the sync input restarts the wave too", Scope::rack, set<&RackSettings::restartOnStart, true, false> },
        { "no-wait", 0, Argument::none, "", nullptr, "exit with status 1 if a named port is not there, instead of waiting for it", Scope::commandLine, set<&RackSettings::waitForPorts, false, true> },
        { "help", 'h', Argument::none, "", nullptr, "print this help, then exit", Scope::commandLine, ask<&Parser::help> },
        { "version", 'V', Argument::none, "", nullptr, "print the version, then exit", Scope::commandLine, ask<&Parser::version> },
    };

    return table;
}

const Option* HeadlessOptions::optionNamed (std::string_view name)
{
    for (const auto& option : options())
        if (name == option.name)
            return &option;

    return nullptr;
}

juce::String HeadlessOptions::allowedOf (const Option& option)
{
    // A short form for error messages; unlike allowedValues, it gives no default.
    switch (option.argument)
    {
        case Argument::none:
            return "(true or false)";
        case Argument::portName:
            return "(a port's name: ondulo-headless --list shows them)";
        case Argument::clientName:
            return "(1 to " + juce::String (longestClientName) + " bytes)";
        case Argument::fileName:
            return "(a file's name)";
        case Argument::waveform:
            return "(" + alternatives (waveformNames) + ")";
        case Argument::number:
            return "(" + rangeText (*option.range) + ")";
        case Argument::optionalNumber:
            return "(true, false or " + rangeText (*option.range) + ")";
    }

    return {};
}

HeadlessOptions::Outcome HeadlessOptions::parse (int argc, char* const argv[])
{
    const auto& table = options();
    std::vector<option> longOptions;

    // The leading ':' makes a missing value come back as ':', not '?'.
    std::string shortOptions = ":";

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table[i];

        if (! entry.isOnCommandLine())
            continue;

        const int argument = hasArgument (entry.argument);
        longOptions.push_back ({ entry.name, argument, nullptr, idOf (table, i) });

        if (entry.shortName != 0)
        {
            // A letter is followed by ':' when its value is required and by '::' when it is
            // optional. With the current table this gives ":lhV".
            shortOptions += entry.shortName;

            if (argument == required_argument)
                shortOptions += ":";
            else if (argument == optional_argument)
                shortOptions += "::";
        }
    }

    // getopt_long needs an all-zero entry to mark the end of the list.
    longOptions.push_back ({ nullptr, 0, nullptr, 0 });
    Parser parser;
    Outcome outcome;
    juce::StringArray given;
    const Option* firstLfoOption = nullptr;

    auto refuse = [&outcome] (const juce::String& what) {
        outcome.action = Action::badUsage;
        outcome.error = failure (what);
        return outcome;
    };

    // getopt_long keeps its place in globals: 0 starts it afresh, and its
    // own messages are off, as every message here names the allowed values.
    optind = 0;
    opterr = 0;

    for (;;)
    {
        const int id = getopt_long (argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);

        if (id == -1)
            break;

        // For an unknown long option, getopt has already moved past it, so argv[optind - 1] is the
        // word as the user typed it.
        if (id == '?')
        {
            // Not recognised, an abbreviation of more than one, or a value
            // given to an option that takes none.
            const juce::String written = juce::String::fromUTF8 (argv[optind - 1]);

            if (! written.startsWith ("--"))
                return refuse ("unknown option '-" + juce::String::charToString ((juce::juce_wchar) optopt) + "' (ondulo-headless --help lists them)");

            // For a long option given a value it does not take, optopt holds that option's value.
            // For example, "--list=x" leaves optopt as 'l' and reports "--list takes no value"; an
            // unknown long option leaves optopt at 0.
            if (optopt != 0)
                return refuse (written.upToFirstOccurrenceOf ("=", false, false) + " takes no value (ondulo-headless --help lists the options)");

            return refuse ("unknown option '" + written + "' (ondulo-headless --help lists them)");
        }

        const auto* entry = optionWithId (id == ':' ? optopt : id);

        if (entry == nullptr)
            return refuse ("unexpected option");

        // A trailing "--rate" comes back as ':' with optopt 261 (256 plus position 5). A "--rate"
        // followed by "--depth" instead takes "--depth" as its value, which number then refuses as
        // not a number.
        if (id == ':')
        {
            // A port's name has no range to tell.
            if (entry->argument == Argument::portName)
                portNameNeeded (parser, *entry);
            else
                parser.fail ("--" + juce::String (entry->name) + " needs a value (ondulo-headless --help tells its range)");

            return refuse (parser.error);
        }

        // Parsing stops at the first failure, so any options after it go unread.
        if (! entry->take (parser, *entry, optarg))
            return refuse (parser.error);

        // Records which options appeared, so that only the name and sync input actually given
        // become overrides.
        given.addIfNotAlreadyThere (entry->name);

        if (entry->scope == Scope::lfo && firstLfoOption == nullptr)
            firstLfoOption = entry;
    }

    // GNU getopt moves words that are not options to the end, so any left from optind onward were
    // not taken as an option's value. In "--output foo bar", for example, "bar" is refused.
    if (optind < argc)
        return refuse ("unexpected argument '" + juce::String::fromUTF8 (argv[optind]) + "' (port names go after --output or --sync-input)");

    if (! parser.checkPair())
        return refuse (parser.error);

    const bool withFile = parser.configFile != juce::File();

    // A request for help, the version or the list wins over every check below, so "--help" alone
    // succeeds without --output.
    if (parser.help)
        outcome.action = Action::help;
    else if (parser.version)
        outcome.action = Action::version;
    else if (parser.list)
        outcome.action = Action::list;
    else if (withFile && firstLfoOption != nullptr)
        return refuse ("--" + juce::String (firstLfoOption->name) + " cannot go with --config, whose file sets each LFO (--name, --sync-input, --restart-on-start and --no-wait can)");
    else if (! withFile && parser.lfo().outputName.isEmpty())
        return refuse ("--output NAME is needed (ondulo-headless --list shows the names)");
    else if (! withFile && parser.lfo().syncMode == SyncMode::external && parser.rack.syncInputName.isEmpty())
        return refuse ("--external needs --sync-input NAME, the port whose MIDI clock it follows (ondulo-headless --list shows the names)");
    else
        outcome.action = Action::run;

    const auto& rack = parser.rack;
    auto& overrides = outcome.overrides;

    // Name and sync input become overrides only when given, so otherwise the file's own values
    // stay.
    if (given.contains ("name"))
        overrides.name = rack.name;

    if (given.contains ("sync-input"))
        overrides.syncInputName = rack.syncInputName;

    // These two are always copied: applyTo ORs restartOnStart with the file's value, and
    // waitForPorts replaces the file's, since only the command line sets it.
    overrides.restartOnStart = rack.restartOnStart;
    overrides.waitForPorts = rack.waitForPorts;

    // The command line's own rack, which is the one run when there is no file.
    outcome.rack = rack;
    outcome.configFile = parser.configFile;
    return outcome;
}

void HeadlessOptions::Overrides::applyTo (RackSettings& rack) const
{
    // If the file says false and the command line true, restart-on-start ends up true; a
    // command-line false leaves a file's true in place.
    rack.name = name.value_or (rack.name);
    rack.syncInputName = syncInputName.value_or (rack.syncInputName);
    rack.restartOnStart = rack.restartOnStart || restartOnStart;
    rack.waitForPorts = waitForPorts;
}

RackConfig::Outcome HeadlessOptions::readConfig (const juce::File& file, const Overrides& overrides)
{
    // With the command line's sync input, the file's LFOs in external sync need none of their own.
    auto outcome = RackConfig::load (file, overrides.syncInputName.has_value());

    // Overrides are laid only over a file that loaded; a failed load comes back with its error
    // unchanged. HeadlessApplication::reload calls this at every SIGHUP, so the command line keeps
    // winning.
    if (outcome.settings.has_value())
        overrides.applyTo (*outcome.settings);

    return outcome;
}

juce::String HeadlessOptions::usage()
{
    juce::String text = "Usage: ondulo-headless --output NAME [OPTION]...\n"
                        "       ondulo-headless --config FILE [--name NAME] [--sync-input NAME]\n"
                        "                       [--restart-on-start] [--no-wait]\n"
                        "       ondulo-headless --list\n"
                        "Sends a MIDI control change about a hundred times a second to the output\n"
                        "port NAME, following a low-frequency wave, until SIGINT or SIGTERM; with\n"
                        "--config, one for each LFO of FILE, all on one clock.\n"
                        "\n";

    // Uses the same filter as the getopt list, so --help shows exactly the options parse accepts.
    for (const auto& entry : options())
        if (entry.isOnCommandLine())
            text << helpLines (entry);

    return text + "\n"
                  "Beside --config, --name, --sync-input and --restart-on-start win over the\n"
                  "file's own; ondulo-headless(1) tells the file's keys. SIGHUP reads the file\n"
                  "again; SIGUSR1 prints what each LFO is doing on standard error.\n"
                  "A port that is not there yet is waited for; one that goes away is opened\n"
                  "again when a port of that name returns. Exit status: 0 after a signal,\n"
                  "1 on a failure at run time, 2 for bad usage.\n";
}

juce::String HeadlessOptions::version()
{
    // ONDULO_VERSION is a string literal here, joined to the text at compile time.
    return "ondulo-headless " ONDULO_VERSION "\n";
}
