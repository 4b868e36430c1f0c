#include "headless/HeadlessOptions.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <string_view>

namespace
{
enum OptionId
{
    optionHelp = 'h',
    optionVersion = 'V',
    optionList = 'l',
    optionOutput = 256,
    optionSyncInput,
    optionWaveform,
    optionRate,
    optionDepth,
    optionCentre,
    optionChannel,
    optionController,
    optionExternal,
    optionDivider,
    optionSendOnChange,
    optionRestartOnStart,
    optionNoWait
};

const option longOptions[] = {
    { "help", no_argument, nullptr, optionHelp },
    { "version", no_argument, nullptr, optionVersion },
    { "list", no_argument, nullptr, optionList },
    { "output", required_argument, nullptr, optionOutput },
    { "sync-input", required_argument, nullptr, optionSyncInput },
    { "waveform", required_argument, nullptr, optionWaveform },
    { "rate", required_argument, nullptr, optionRate },
    { "depth", required_argument, nullptr, optionDepth },
    { "centre", required_argument, nullptr, optionCentre },
    { "channel", required_argument, nullptr, optionChannel },
    { "cc", required_argument, nullptr, optionController },
    { "external", no_argument, nullptr, optionExternal },
    { "divider", required_argument, nullptr, optionDivider },
    { "send-on-change", optional_argument, nullptr, optionSendOnChange },
    { "restart-on-start", no_argument, nullptr, optionRestartOnStart },
    { "no-wait", no_argument, nullptr, optionNoWait },
    { nullptr, 0, nullptr, 0 }
};

const char* const waveformNames[] = { "sine", "square", "saw", "triangle" };

juce::String failure (const juce::String& what)
{
    return juce::String (HeadlessOptions::programName) + ": " + what;
}

const char* nameOf (int id)
{
    for (const auto& entry : longOptions)
        if (entry.val == id)
            return entry.name;

    return "";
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

struct Parser
{
    HeadlessOptions::Outcome outcome;
    bool list = false, help = false, version = false;

    bool fail (const juce::String& what)
    {
        outcome.action = HeadlessOptions::Action::badUsage;
        outcome.error = failure (what);
        return false;
    }

    bool integer (int id, const char* text, int low, int high, int& target)
    {
        const auto value = numberFrom<long long> (text);
        const auto range = "(" + juce::String (low) + " to " + juce::String (high) + ")";

        if (! value.has_value())
            return fail ("--" + juce::String (nameOf (id)) + " needs a whole number, not '" + text + "' " + range);

        if (*value < low || *value > high)
            return fail ("--" + juce::String (nameOf (id)) + " " + text + " is out of range " + range);

        target = (int) *value;
        return true;
    }

    bool real (int id, const char* text, double low, double high, double interval, double& target)
    {
        const auto value = numberFrom<double> (text);
        const auto range = "(" + juce::String (low) + " to " + juce::String (high) + ")";

        if (! value.has_value())
            return fail ("--" + juce::String (nameOf (id)) + " needs a number, not '" + text + "' " + range);

        if (*value < low || *value > high)
            return fail ("--" + juce::String (nameOf (id)) + " " + text + " is out of range " + range);

        // Snapped as the window's knob snaps it.
        target = juce::NormalisableRange<double> (low, high, interval).snapToLegalValue (*value);
        return true;
    }

    bool waveform (const char* text)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (std::string_view (text) == waveformNames[i])
            {
                outcome.settings.waveform = i;
                return true;
            }
        }

        return fail ("--waveform '" + juce::String (text) + "' is not a waveform (sine, square, saw or triangle)");
    }

    bool portName (int id, const char* text, juce::String& target)
    {
        if (*text == 0)
            return fail ("--" + juce::String (nameOf (id)) + " needs a port's name (ondulo-headless --list shows them)");

        target = juce::String::fromUTF8 (text);
        return true;
    }

    bool take (int id, const char* argument)
    {
        auto& s = outcome.settings;

        switch (id)
        {
            case optionHelp:
                help = true;
                return true;
            case optionVersion:
                version = true;
                return true;
            case optionList:
                list = true;
                return true;
            case optionOutput:
                return portName (id, argument, s.outputName);
            case optionSyncInput:
                return portName (id, argument, s.syncInputName);
            case optionWaveform:
                return waveform (argument);
            case optionRate:
                return real (id, argument, 0.1, 12.0, 0.05, s.rate);
            case optionDepth:
                return real (id, argument, 0.0, 1.0, 0.001, s.depth);
            case optionCentre:
                return integer (id, argument, 0, 127, s.centre);
            case optionChannel:
                return integer (id, argument, 1, 16, s.channel);
            case optionController:
                return integer (id, argument, 0, 127, s.controller);
            case optionExternal:
                s.external = true;
                return true;
            case optionDivider:
                return integer (id, argument, 1, 4, s.divider);
            case optionRestartOnStart:
                s.restartOnStart = true;
                return true;
            case optionNoWait:
                s.waitForPorts = false;
                return true;
            case optionSendOnChange:
            {
                int ms = HeadlessOptions::defaultResendMs;

                if (argument != nullptr && ! integer (id, argument, 1, 60000, ms))
                    return false;

                s.resendMs = ms;
                return true;
            }
            default:
                return fail ("unexpected option");
        }
    }
};
} // namespace

HeadlessOptions::Outcome HeadlessOptions::parse (int argc, char* const argv[])
{
    Parser parser;

    // getopt_long keeps its place in globals: 0 starts it afresh, and its
    // own messages are off, as every message here names the allowed values.
    optind = 0;
    opterr = 0;

    for (;;)
    {
        const int id = getopt_long (argc, argv, ":hlV", longOptions, nullptr);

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

        if (id == ':')
        {
            const auto name = juce::String (nameOf (optopt));
            parser.fail ("--" + name + " needs a value (ondulo-headless --help tells its range)");
            return parser.outcome;
        }

        if (! parser.take (id, optarg))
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

    return outcome;
}

juce::String HeadlessOptions::usage()
{
    return "Usage: ondulo-headless --output NAME [OPTION]...\n"
           "       ondulo-headless --list\n"
           "Sends a MIDI control change about a hundred times a second to the output\n"
           "port NAME, following a low-frequency wave, until SIGINT or SIGTERM.\n"
           "\n"
           "  -l, --list             print the output and input ports, then exit\n"
           "      --output NAME      the output port to send to, by its exact name\n"
           "      --waveform WAVE    sine, square, saw or triangle (sine)\n"
           "      --rate HZ          0.1 to 12, in steps of 0.05 (0.1)\n"
           "      --depth D          0 to 1, in steps of 0.001 (1)\n"
           "      --centre N         0 to 127 (63)\n"
           "      --channel N        1 to 16 (1)\n"
           "      --cc N             the controller number, 0 to 127 (0)\n"
           "      --sync-input NAME  the input port whose MIDI clock sets the tempo and\n"
           "                         whose Song Position Pointer restarts the wave\n"
           "      --external         follow the sync input's clock instead of the rate\n"
           "      --divider N        beats per cycle in external sync, 1 to 4 (1)\n"
           "      --send-on-change[=MS]  send a value only when it changes, and at\n"
           "                         least every MS milliseconds, 1 to 60000 (1000)\n"
           "      --restart-on-start MIDI Start on the sync input restarts the wave too\n"
           "      --no-wait          exit with status 1 if a named port is not there,\n"
           "                         instead of waiting for it\n"
           "  -h, --help             print this help, then exit\n"
           "  -V, --version          print the version, then exit\n"
           "\n"
           "A port that is not there yet is waited for; one that goes away is opened\n"
           "again when a port of that name returns. Exit status: 0 after a signal,\n"
           "1 on a failure at run time, 2 for bad usage.\n";
}

juce::String HeadlessOptions::version()
{
    return "ondulo-headless " ONDULO_VERSION "\n";
}
