#include "headless/HeadlessOptions.h"

#include "engine/MyThread.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <string>
#include <string_view>

using Argument = HeadlessOptions::Argument;
using Option = HeadlessOptions::Option;
using Parser = HeadlessOptions::Parser;
using Settings = HeadlessOptions::Settings;

namespace
{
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

    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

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
    juce::StringArray all (names, (int) size);
    const auto last = all[all.size() - 1];
    all.remove (all.size() - 1);
    return all.joinIntoString (", ") + " or " + last;
}
} // namespace

struct HeadlessOptions::Parser
{
    Outcome outcome;
    bool list = false, help = false, version = false;

    bool fail (const juce::String& what)
    {
        outcome.action = Action::badUsage;
        outcome.error = failure (what);
        return false;
    }

    bool number (const Option& option, const char* text, int& target)
    {
        const auto value = numberFrom<long long> (text);
        const auto& limits = *option.range;
        const auto range = "(" + rangeText (limits) + ")";

        if (! value.has_value())
            return fail ("--" + juce::String (option.name) + " needs a whole number, not '" + text + "' " + range);

        if (*value < limits.minimum || *value > limits.maximum)
            return fail ("--" + juce::String (option.name) + " " + text + " is out of range " + range);

        target = (int) *value;
        return true;
    }

    bool number (const Option& option, const char* text, double& target)
    {
        const auto value = numberFrom<double> (text);
        const auto& limits = *option.range;
        const auto range = "(" + rangeText (limits) + ")";

        if (! value.has_value())
            return fail ("--" + juce::String (option.name) + " needs a number, not '" + text + "' " + range);

        if (*value < limits.minimum || *value > limits.maximum)
            return fail ("--" + juce::String (option.name) + " " + text + " is out of range " + range);

        // Snapped as the window's knob snaps it.
        target = juce::NormalisableRange<double> (limits.minimum, limits.maximum, limits.interval).snapToLegalValue (*value);
        return true;
    }
};

namespace
{
// How each option's value lands in the settings: the table below names one
// of these for each.

template <auto member>
bool takeNumber (Parser& parser, const Option& option, const char* text)
{
    return parser.number (option, text, parser.outcome.settings.*member);
}

template <auto member>
bool takeOptionalNumber (Parser& parser, const Option& option, const char* text)
{
    int value = (int) option.range->start;

    if (text != nullptr && ! parser.number (option, text, value))
        return false;

    parser.outcome.settings.*member = value;
    return true;
}

template <auto member>
bool takePortName (Parser& parser, const Option& option, const char* text)
{
    if (*text == 0)
        return parser.fail ("--" + juce::String (option.name) + " needs a port's name (ondulo-headless --list shows them)");

    parser.outcome.settings.*member = juce::String::fromUTF8 (text);
    return true;
}

bool takeWaveform (Parser& parser, const Option& option, const char* text)
{
    const auto waveform = waveformNamed (text);

    if (! waveform.has_value())
        return parser.fail ("--" + juce::String (option.name) + " '" + juce::String (text) + "' is not a waveform (" + alternatives (waveformNames) + ")");

    parser.outcome.settings.waveform = *waveform;
    return true;
}

template <auto member, auto value>
bool set (Parser& parser, const Option&, const char*)
{
    parser.outcome.settings.*member = value;
    return true;
}

// --help, --version and --list: which one is done is decided after the whole
// command line is read.
template <bool Parser::*request>
bool ask (Parser& parser, const Option&, const char*)
{
    parser.*request = true;
    return true;
}

int hasArgument (Argument argument)
{
    switch (argument)
    {
        case Argument::none:
            return no_argument;
        case Argument::optionalNumber:
            return optional_argument;
        case Argument::portName:
        case Argument::waveform:
        case Argument::number:
            break;
    }

    return required_argument;
}

// getopt_long's value for an option: its letter, or a number past every letter.
int idOf (const std::vector<Option>& options, size_t position)
{
    const auto letter = options[position].shortName;
    return letter != 0 ? (int) (unsigned char) letter : 256 + (int) position;
}

RackSettings rackOf (const Settings& settings)
{
    RackSettings rack;
    rack.syncInputName = settings.syncInputName;
    rack.restartOnStart = settings.restartOnStart;
    rack.waitForPorts = settings.waitForPorts;

    RackSettings::Lfo lfo;
    lfo.outputName = settings.outputName;
    lfo.waveform = settings.waveform;
    lfo.rate = settings.rate;
    lfo.depth = settings.depth;
    lfo.centre = settings.centre;
    lfo.channel = settings.channel;
    lfo.controller = settings.controller;
    lfo.syncMode = settings.syncMode;
    lfo.divider = settings.divider;
    lfo.resendMs = settings.resendMs;
    rack.lfos.push_back (lfo);
    return rack;
}

const Option* optionWithId (int id)
{
    const auto& options = HeadlessOptions::options();

    for (size_t i = 0; i < options.size(); ++i)
        if (idOf (options, i) == id)
            return &options[i];

    return nullptr;
}

// The values an option takes and its default, as --help tells them.
juce::String allowedValues (const Option& option)
{
    switch (option.argument)
    {
        case Argument::waveform:
            return alternatives (waveformNames) + " (" + nameOf (Settings().waveform) + ")";
        case Argument::number:
        case Argument::optionalNumber:
        {
            const auto& range = *option.range;
            auto text = rangeText (range);

            if (! range.isWhole())
                text << ", in steps of " << juce::String (range.interval);

            return text + " (" + juce::String (range.start) + ")";
        }
        case Argument::none:
        case Argument::portName:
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
    what.removeEmptyStrings();

    auto line = names.length() < textColumn ? names.paddedRight (' ', textColumn) : names + "  ";
    bool lineHasText = false;
    juce::String lines;

    for (const auto& word : juce::StringArray::fromTokens (what.joinIntoString (", "), " ", {}))
    {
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
    static const std::vector<Option> table {
        { "list", 'l', Argument::none, "", nullptr, "print the output and input ports, then exit", ask<&Parser::list> },
        { "output", 0, Argument::portName, "NAME", nullptr, "the output port to send to, by its exact name", takePortName<&Settings::outputName> },
        { "waveform", 0, Argument::waveform, "WAVE", nullptr, "", takeWaveform },
        { "rate", 0, Argument::number, "HZ", &LfoRanges::rate, "", takeNumber<&Settings::rate> },
        { "depth", 0, Argument::number, "D", &LfoRanges::depth, "", takeNumber<&Settings::depth> },
        { "centre", 0, Argument::number, "N", &LfoRanges::centre, "", takeNumber<&Settings::centre> },
        { "channel", 0, Argument::number, "N", &LfoRanges::channel, "", takeNumber<&Settings::channel> },
        { "cc", 0, Argument::number, "N", &LfoRanges::controller, "the controller number", takeNumber<&Settings::controller> },
        { "sync-input", 0, Argument::portName, "NAME", nullptr, "the input port whose MIDI clock sets the tempo and whose Song Position Pointer restarts the wave", takePortName<&Settings::syncInputName> },
        { "external", 0, Argument::none, "", nullptr, "follow the sync input's clock instead of the rate", set<&Settings::syncMode, SyncMode::external> },
        { "divider", 0, Argument::number, "N", &LfoRanges::divider, "beats per cycle in external sync", takeNumber<&Settings::divider> },
        { "send-on-change", 0, Argument::optionalNumber, "MS", &LfoRanges::resendInterval, "send a value only when it changes, and at least every MS milliseconds", takeOptionalNumber<&Settings::resendMs> },
        { "restart-on-start", 0, Argument::none, "", nullptr, "MIDI Start on the sync input restarts the wave too", set<&Settings::restartOnStart, true> },
        { "no-wait", 0, Argument::none, "", nullptr, "exit with status 1 if a named port is not there, instead of waiting for it", set<&Settings::waitForPorts, false> },
        { "help", 'h', Argument::none, "", nullptr, "print this help, then exit", ask<&Parser::help> },
        { "version", 'V', Argument::none, "", nullptr, "print the version, then exit", ask<&Parser::version> },
    };

    return table;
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
        const int argument = hasArgument (entry.argument);
        longOptions.push_back ({ entry.name, argument, nullptr, idOf (table, i) });

        if (entry.shortName != 0)
        {
            shortOptions += entry.shortName;

            if (argument == required_argument)
                shortOptions += ":";
            else if (argument == optional_argument)
                shortOptions += "::";
        }
    }

    longOptions.push_back ({ nullptr, 0, nullptr, 0 });
    Parser parser;

    // getopt_long keeps its place in globals: 0 starts it afresh, and its
    // own messages are off, as every message here names the allowed values.
    optind = 0;
    opterr = 0;

    for (;;)
    {
        const int id = getopt_long (argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);

        if (id == -1)
            break;

        if (id == '?')
        {
            // Not recognised, an abbreviation of more than one, or a value
            // given to an option that takes none.
            const juce::String given = juce::String::fromUTF8 (argv[optind - 1]);

            if (! given.startsWith ("--"))
                parser.fail ("unknown option '-" + juce::String::charToString ((juce::juce_wchar) optopt) + "' (ondulo-headless --help lists them)");
            else if (optopt != 0)
                parser.fail (given.upToFirstOccurrenceOf ("=", false, false) + " takes no value (ondulo-headless --help lists the options)");
            else
                parser.fail ("unknown option '" + given + "' (ondulo-headless --help lists them)");

            return parser.outcome;
        }

        const auto* entry = optionWithId (id == ':' ? optopt : id);

        if (entry == nullptr)
        {
            parser.fail ("unexpected option");
            return parser.outcome;
        }

        if (id == ':')
        {
            parser.fail ("--" + juce::String (entry->name) + " needs a value (ondulo-headless --help tells its range)");
            return parser.outcome;
        }

        if (! entry->take (parser, *entry, optarg))
            return parser.outcome;
    }

    if (optind < argc)
    {
        parser.fail ("unexpected argument '" + juce::String::fromUTF8 (argv[optind])
                     + "' (port names go after --output or --sync-input)");
        return parser.outcome;
    }

    auto& outcome = parser.outcome;

    if (parser.help)
        outcome.action = Action::help;
    else if (parser.version)
        outcome.action = Action::version;
    else if (parser.list)
        outcome.action = Action::list;
    else if (outcome.settings.outputName.isEmpty())
        parser.fail ("--output NAME is needed (ondulo-headless --list shows the names)");
    else
        outcome.action = Action::run;

    outcome.rack = rackOf (outcome.settings);
    return outcome;
}

void HeadlessOptions::apply (const Settings& settings, MyThread& generator)
{
    generator.setLfoWaveform (toIndex (settings.waveform));
    generator.rate = settings.rate;
    generator.depth = settings.depth;
    generator.centerValue = settings.centre;
    generator.midiChannel = settings.channel;
    generator.ccNumber = settings.controller;
    generator.syncMode = toIndex (settings.syncMode);
    generator.divider = settings.divider;
}

juce::String HeadlessOptions::usage()
{
    juce::String text = "Usage: ondulo-headless --output NAME [OPTION]...\n"
                        "       ondulo-headless --list\n"
                        "Sends a MIDI control change about a hundred times a second to the output\n"
                        "port NAME, following a low-frequency wave, until SIGINT or SIGTERM.\n"
                        "\n";

    for (const auto& entry : options())
        text << helpLines (entry);

    return text + "\n"
                  "A port that is not there yet is waited for; one that goes away is opened\n"
                  "again when a port of that name returns. Exit status: 0 after a signal,\n"
                  "1 on a failure at run time, 2 for bad usage.\n";
}

juce::String HeadlessOptions::version()
{
    return "ondulo-headless " ONDULO_VERSION "\n";
}
