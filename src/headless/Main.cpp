/*
 * Parses the command line and, for a run with --config, reads the settings file before anything
 * opens, then acts on the action. Errors go to stderr with exit code 2, help and version go to
 * stdout with 0, and --list prints the ports. A run hands its rack, file and overrides to the
 * framework's application.
 */
#include "headless/HeadlessApplication.h"
#include "headless/HeadlessOptions.h"
#include "midi/JuceMidiPortSystem.h"
#include "platform/linux/SequencerProbe.h"

#include <iostream>
#include <optional>

namespace
{
// For the framework's application factory, which takes no arguments.
std::optional<HeadlessOptions::Outcome> parsed;

// Prints the output port names and then the input names, each indented by two spaces. It returns 1
// when the sequencer cannot be reached or when writing to stdout failed.
int listPorts()
{
    if (! SequencerProbe::isReachable())
    {
        std::cerr << HeadlessOptions::programName << ": " << SequencerProbe::unreachable << "\n";
        return 1;
    }

    JuceMidiPortSystem ports;
    const auto outputs = MidiPortSystem::namesOf (ports.getOutputs());
    const auto inputs = MidiPortSystem::namesOf (ports.getInputs());

    std::cout << "Outputs:\n";

    for (const auto& name : outputs)
        std::cout << "  " << name << "\n";

    std::cout << "Inputs:\n";

    for (const auto& name : inputs)
        std::cout << "  " << name << "\n";

    std::cout << std::flush;
    return std::cout.good() ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // Everything is checked before anything opens, the settings file too.
    auto outcome = HeadlessOptions::parse (argc, argv);

    // Only a run reads the file, so --help or --list given with --config never touch it. The
    // file's rack, with the overrides already applied by readConfig, replaces the one-LFO rack
    // that the options built.
    if (outcome.action == HeadlessOptions::Action::run && outcome.configFile != juce::File())
    {
        const auto file = HeadlessOptions::readConfig (outcome.configFile, outcome.overrides);

        if (! file.settings.has_value())
        {
            std::cerr << file.error << "\n";
            return 2;
        }

        outcome.rack = *file.settings;
    }

    switch (outcome.action)
    {
        case HeadlessOptions::Action::badUsage:
            std::cerr << outcome.error << "\n";
            return 2;
        case HeadlessOptions::Action::help:
            std::cout << HeadlessOptions::usage() << std::flush;
            return 0;
        case HeadlessOptions::Action::version:
            std::cout << HeadlessOptions::version() << std::flush;
            return 0;
        case HeadlessOptions::Action::list:
            return listPorts();
        case HeadlessOptions::Action::run:
            break;
    }

    // This must be set before main runs the factory, because the factory reads it.
    parsed = outcome;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new HeadlessApplication (parsed->rack, parsed->configFile, parsed->overrides); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
