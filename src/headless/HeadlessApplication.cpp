#include "headless/HeadlessApplication.h"

#include "engine/LinkedEngine.h"
#include "headless/PortFollower.h"
#include "headless/RestartOnStartPortSystem.h"
#include "headless/SendOnChangePortSystem.h"
#include "midi/JuceMidiPortSystem.h"
#include "platform/linux/SequencerProbe.h"

#include <cstring>
#include <iostream>

namespace
{
// A port that returns is opened again within this, and a little more.
constexpr int rescanIntervalMs = 250;

juce::String quotedList (const juce::StringArray& names)
{
    if (names.isEmpty())
        return "there are none";

    juce::StringArray quoted;

    for (const auto& name : names)
        quoted.add ("'" + name + "'");

    return "there are " + quoted.joinIntoString (", ");
}
} // namespace

HeadlessApplication::HeadlessApplication (HeadlessOptions::Settings settingsToUse)
    : settings (std::move (settingsToUse))
{
}

HeadlessApplication::~HeadlessApplication() = default;

// The program's client on the sequencer takes this name.
const juce::String HeadlessApplication::getApplicationName()
{
    return HeadlessOptions::programName;
}

const juce::String HeadlessApplication::getApplicationVersion()
{
    return ONDULO_VERSION;
}

bool HeadlessApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void HeadlessApplication::initialise (const juce::String&)
{
    // After the framework's own SIGINT handler, which this one replaces.
    signals = std::make_unique<SignalPipe>();

    if (signals->getReadEnd() < 0)
    {
        report ("cannot watch for SIGINT and SIGTERM (" + juce::String (std::strerror (errno)) + ")");
        setApplicationReturnValue (1);
        quit();
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (signals->getReadEnd(), [this] (int) {
        if (signals->drain().end)
            quit();
    });

    systemPorts = std::make_unique<JuceMidiPortSystem>();
    ports = systemPorts.get();

    if (settings.restartOnStart)
    {
        restartOnStart = std::make_unique<RestartOnStartPortSystem> (*ports);
        ports = restartOnStart.get();
    }

    if (settings.resendMs.has_value())
    {
        sendOnChange = std::make_unique<SendOnChangePortSystem> (*ports, *settings.resendMs);
        ports = sendOnChange.get();
    }

    if (! SequencerProbe::isReachable())
    {
        report (SequencerProbe::unreachable);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    if (! settings.waitForPorts && ! namedPortsAreListed())
    {
        setApplicationReturnValue (1);
        quit();
        return;
    }

    engine = std::make_unique<LinkedEngine> (*ports);

    HeadlessOptions::apply (settings, engine->getProcessingCore().thread);

    engine->getProcessingCore().start();

    follower = std::make_unique<PortFollower> (*ports, engine->getMidiDevice(), settings.outputName, settings.syncInputName, &HeadlessApplication::report);
    follower->rescan();
    startTimer (rescanIntervalMs);
}

void HeadlessApplication::shutdown()
{
    stopTimer();
    follower = nullptr;

    // The engine goes in its own order, before the ports it uses.
    engine = nullptr;
    sendOnChange = nullptr;
    restartOnStart = nullptr;
    systemPorts = nullptr;

    if (signals != nullptr && signals->getReadEnd() >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (signals->getReadEnd());

    signals = nullptr;
}

void HeadlessApplication::systemRequestedQuit()
{
    quit();
}

void HeadlessApplication::unhandledException (const std::exception* e, const juce::String&, int)
{
    report (juce::String ("stopped by an unexpected error: ") + (e != nullptr ? e->what() : "unknown"));
    setApplicationReturnValue (1);
    quit();
}

void HeadlessApplication::timerCallback()
{
    follower->rescan();
}

bool HeadlessApplication::namedPortsAreListed()
{
    const auto outputs = MidiPortSystem::namesOf (ports->getOutputs());

    if (! outputs.contains (settings.outputName))
    {
        report ("no output port is named '" + settings.outputName + "' (" + quotedList (outputs) + ")");
        return false;
    }

    const auto inputs = MidiPortSystem::namesOf (ports->getInputs());

    if (settings.syncInputName.isNotEmpty() && ! inputs.contains (settings.syncInputName))
    {
        report ("no input port is named '" + settings.syncInputName + "' (" + quotedList (inputs) + ")");
        return false;
    }

    return true;
}

void HeadlessApplication::report (const juce::String& line)
{
    std::cerr << HeadlessOptions::programName << ": " << line << std::endl;
}
