#pragma once

#include "engine/LfoRanges.h"
#include "headless/RackConfig.h"
#include "headless/RackSettings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>
#include <vector>

/** The command line of ondulo-headless: GNU long options, parsed with
    getopt_long, each value checked against the range of the window's control
    for it (LfoRanges). One table of the options drives getopt_long, --help,
    the checks of each value and the keys of the settings file (RackConfig),
    so that an option and its key take the same values with the same
    messages. A pure piece: it prints nothing and opens nothing (but
    readConfig, which reads the file).
*/
class HeadlessOptions
{
public:
    static constexpr const char* programName = "ondulo-headless";

    /** The longest name of the sequencer client, in bytes: the sequencer
        keeps 63 and cuts the rest, where a patchbay would not find it again.
    */
    static constexpr size_t longestClientName = 63;

    /** The value a take is given for a switch set false in the settings
        file; told by its address, as a port may be named "false".
    */
    static constexpr char setFalse[] = "false";

    enum class Action
    {
        run,
        list,
        help,
        version,
        badUsage
    };

    /** The shared settings that the command line gives beside --config: they
        win over the file's, at the start and at each reading of the file.
    */
    struct Overrides
    {
        std::optional<juce::String> name, syncInputName;
        bool restartOnStart = false; // --restart-on-start: on, whatever the file says
        bool waitForPorts = true;

        void applyTo (RackSettings& rack) const;
    };

    struct Outcome
    {
        Action action = Action::badUsage;
        RackSettings rack; // a rack of one LFO from the options, or the file's rack
        juce::File configFile; // --config's; none without it
        Overrides overrides; // with --config: what the command line sets of the rack
        juce::String error; // for badUsage: "ondulo-headless: what went wrong (the allowed range)"
    };

    /** What an option takes after its name (in the settings file, the TOML
        type named beside each).
    */
    enum class Argument
    {
        none, // true or false
        portName, // a string
        clientName, // a string
        fileName,
        waveform, // a string
        number, // within the option's range; a whole number where its step is 1 (a number)
        optionalNumber // the same, given with '=' only; the range's start without it (true, false or a number)
    };

    /** Where an option is taken: on the command line only, or in the settings
        file as well, at its top level (what the LFOs share) or in each
        [[lfo]] table; an LFO's key that is the file's alone.
    */
    enum class Scope
    {
        commandLine,
        rack,
        lfo,
        fileLfo
    };

    /** One option of the command line, or key of the settings file. */
    struct Option;

    /** What a parse has read so far: the command line's and the settings
        file's reader each fill one, through the takes of the table.
    */
    struct Parser
    {
        Parser();

        RackSettings rack; // with the LFO being read last
        bool inFile = false; // the messages name a key, not an option
        juce::String error; // what went wrong, without the program's or file's name
        bool list = false, help = false, version = false;
        juce::File configFile;

        RackSettings::Lfo& lfo() { return rack.lfos.back(); }

        /** "--rate" or "key 'rate'", as the messages start. */
        juce::String subject (const Option& option) const;

        bool fail (const juce::String& what);

        /** Refuses a 14-bit pair whose controller has no partner 32 above. */
        bool checkPair();
        bool number (const Option& option, const char* text, int& target);
        bool number (const Option& option, const char* text, double& target);
    };

    struct Option
    {
        const char* name; // the option's, and its key's in the settings file
        char shortName; // 0 for none
        Argument argument;
        const char* argumentName; // in --help: "--rate HZ"
        const LfoRanges::Range* range; // for the numbers
        const char* help; // what it does; --help adds the allowed values and the default
        Scope scope;

        /** Takes the option's value: its text, nullptr where it has none, or
            "false" for a flag set false in the file. False where it is
            refused, with the parser's error set.
        */
        bool (*take) (Parser& parser, const Option& option, const char* argument);

        bool isOnCommandLine() const noexcept { return scope != Scope::fileLfo; }
        bool isInFile() const noexcept { return scope != Scope::commandLine; }
    };

    /** The values an option takes, as a message's parentheses tell them:
        "(0.1 to 12)", "(sine, square, saw or triangle)".
    */
    static juce::String allowedOf (const Option& option);

    /** Every option and key, in the order of --help. */
    static const std::vector<Option>& options();

    /** The option or key of this name; nullptr for none. */
    static const Option* optionNamed (std::string_view name);

    /** Reads the arguments (argv[0] is the program); the last of a repeated
        option wins. --config's file is named, not read: readConfig reads it.
    */
    static Outcome parse (int argc, char* const argv[]);

    /** Reads --config's file, with the command line's shared settings over its own. */
    static RackConfig::Outcome readConfig (const juce::File& file, const Overrides& overrides);

    /** The text of --help. */
    static juce::String usage();

    static juce::String version();
};
