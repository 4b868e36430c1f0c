#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The command line of ondulo-headless: GNU long options, parsed with
    getopt_long, each value checked against the range of the window's control
    for it. A pure piece: it prints nothing and opens nothing.
*/
class HeadlessOptions
{
public:
    static constexpr const char* programName = "ondulo-headless";
    static constexpr int defaultResendMs = 1000;

    /** The LFO's settings and the ports to use; the defaults are the window's start values. */
    struct Settings
    {
        juce::String outputName;
        juce::String syncInputName;
        int waveform = 0; // 0 sine, 1 square, 2 saw, 3 triangle, as the generator numbers them
        double rate = 0.1;
        double depth = 1.0;
        int centre = 63;
        int channel = 1;
        int controller = 0;
        bool external = false;
        int divider = 1;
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
        juce::String error; // for badUsage: "ondulo-headless: what went wrong (the allowed range)"
    };

    /** Reads the arguments (argv[0] is the program); the last of a repeated option wins. */
    static Outcome parse (int argc, char* const argv[]);

    /** The text of --help. */
    static juce::String usage();

    static juce::String version();
};
