#pragma once

#include "engine/LfoRanges.h"
#include "engine/SyncMode.h"
#include "engine/Waveform.h"
#include "headless/RackSettings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class MyThread;

/** The command line of ondulo-headless: GNU long options, parsed with
    getopt_long, each value checked against the range of the window's control
    for it (LfoRanges). One table of the options drives getopt_long, --help
    and the checks of each value. A pure piece: it prints nothing and opens
    nothing.
*/
class HeadlessOptions
{
public:
    static constexpr const char* programName = "ondulo-headless";

    /** The LFO's settings and the ports to use; the defaults are the window's start values. */
    struct Settings
    {
        juce::String outputName;
        juce::String syncInputName;
        Waveform waveform = Waveform::sine;
        double rate = LfoRanges::rate.start;
        double depth = LfoRanges::depth.start;
        int centre = (int) LfoRanges::centre.start;
        int channel = (int) LfoRanges::channel.start;
        int controller = (int) LfoRanges::controller.start;
        SyncMode syncMode = SyncMode::internal;
        int divider = (int) LfoRanges::divider.start;
        std::optional<int> resendMs; // set by --send-on-change
        bool restartOnStart = false;
        bool waitForPorts = true;
    };

    enum class Action
    {
        run,
        list,
        help,
        version,
        badUsage
    };

    struct Outcome
    {
        Action action = Action::badUsage;
        Settings settings;
        RackSettings rack; // a rack of one LFO from the options, or the file's rack
        juce::File configFile; // --config's; none without it
        juce::String error; // for badUsage: "ondulo-headless: what went wrong (the allowed range)"
    };

    /** What an option takes after its name. */
    enum class Argument
    {
        none,
        portName,
        waveform,
        number, // within the option's range; a whole number where its step is 1
        optionalNumber // the same, given with '=' only; the range's start without it
    };

    /** The parse in progress; HeadlessOptions.cpp's own. */
    struct Parser;

    /** One option of the command line. */
    struct Option
    {
        const char* name;
        char shortName; // 0 for none
        Argument argument;
        const char* argumentName; // in --help: "--rate HZ"
        const LfoRanges::Range* range; // for the numbers
        const char* help; // what it does; --help adds the allowed values and the default
        bool (*take) (Parser& parser, const Option& option, const char* argument);
    };

    /** Every option, in the order of --help. */
    static const std::vector<Option>& options();

    /** Reads the arguments (argv[0] is the program); the last of a repeated option wins. */
    static Outcome parse (int argc, char* const argv[]);

    /** Sets the generator to the LFO's settings (the ports are not its). */
    static void apply (const Settings& settings, MyThread& generator);

    /** The text of --help. */
    static juce::String usage();

    static juce::String version();
};
