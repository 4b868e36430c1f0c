#include "headless/HeadlessApplication.h"

#include "engine/LinkedEngine.h"
#include "headless/BeatRelayPortSystem.h"
#include "headless/PortFollower.h"
#include "headless/RackDiff.h"
#include "headless/RackThread.h"
#include "headless/RestartOnStartPortSystem.h"
#include "headless/UnlistedPort.h"
#include "midi/JuceMidiPortSystem.h"
#include "platform/linux/SequencerProbe.h"

#include <cstring>
#include <iostream>

namespace
{
// A port that returns is opened again within this, and a little more.
constexpr int rescanIntervalMs = 250;

// SIGUSR1's figures are over the last ten seconds, from a reading of the counters a second.
constexpr double sampleIntervalMs = 1000.0;

juce::String quotedList (const juce::StringArray& names)
{
    if (names.isEmpty())
        return "there are none";

    juce::StringArray quoted;

    for (const auto& name : names)
        quoted.add ("'" + name + "'");

    return "there are " + quoted.joinIntoString (", ");
}

juce::String countOf (int count, const char* what)
{
    return juce::String (count) + " " + what;
}
} // namespace

HeadlessApplication::HeadlessApplication (RackSettings rackToRun, juce::File configFileToUse, HeadlessOptions::Overrides overridesToUse)
    : rack (std::move (rackToRun)), configFile (std::move (configFileToUse)), overrides (std::move (overridesToUse)), clientName (rack.name)
{
}

HeadlessApplication::~HeadlessApplication() = default;

// The program's clients on the sequencer take this name: the framework's own
// when it makes it (at the first port call), and each output's (AlsaOutput)
// and the sync input's (AlsaSyncInput), named as the framework names its client.
const juce::String HeadlessApplication::getApplicationName()
{
    return clientName;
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
        report ("cannot watch for signals (" + juce::String (std::strerror (errno)) + ")");
        setApplicationReturnValue (1);
        quit();
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (signals->getReadEnd(), [this] (int) { handleSignals(); });

    systemPorts = std::make_unique<JuceMidiPortSystem>();

    if (! SequencerProbe::isReachable())
    {
        report (SequencerProbe::unreachable);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    if (! rack.waitForPorts && ! namedPortsAreListed())
    {
        setApplicationReturnValue (1);
        quit();
        return;
    }

    rackThread = std::make_unique<RackThread>();
    makeSyncSide();

    const RackGenerator::Layout none;
    const auto layout = rackThread->getGenerator().apply (rack);
    rackThread->startAtTopPriority();

    const auto explain = [] (const juce::String& name, bool asOutput) {
        return UnlistedPort::why (name, asOutput ? UnlistedPort::Side::output : UnlistedPort::Side::syncInput, SequencerPorts::list());
    };

    follower = std::make_unique<PortFollower> (*systemPorts, &HeadlessApplication::report, explain);
    followPorts (none, layout);
    follower->followSyncInput (rack.syncInputName, PortFollower::syncInputOf (engine->getMidiDevice()));
    follower->rescan();

    lastSampleMs = juce::Time::getMillisecondCounterHiRes();
    status.sample (lastSampleMs, rackThread->getCounters().read());
    startTimer (rescanIntervalMs);
}

void HeadlessApplication::makeSyncSide()
{
    MidiPortSystem* inputs = systemPorts.get();

    if (rack.restartOnStart)
    {
        restartOnStart = std::make_unique<RestartOnStartPortSystem> (*inputs);
        inputs = restartOnStart.get();
    }

    // The port manager's clock follower publishes to its core's generator,
    // which never runs here; the relay hands that beat on to the rack's.
    beatRelay = std::make_unique<BeatRelayPortSystem> (*inputs, rackThread->getGenerator().beatLine);
    engine = std::make_unique<LinkedEngine> (*beatRelay);
    beatRelay->setSource (&engine->getProcessingCore().thread.beatLine);
}

void HeadlessApplication::followPorts (const RackGenerator::Layout& before, const RackGenerator::Layout& after)
{
    // A port slot keeps its name while an LFO still sends to it; one whose
    // name changed is closed first, then followed under its new name.
    for (int p = 0; p < RackGenerator::maxPorts; ++p)
    {
        const auto& was = before.portNames[(size_t) p];

        if (was.isNotEmpty() && was != after.portNames[(size_t) p])
        {
            follower->forgetOutput (was);
            rackThread->releaseOutput (p);
            openIdentifiers[(size_t) p] = {};
        }
    }

    for (int p = 0; p < RackGenerator::maxPorts; ++p)
    {
        const auto& name = after.portNames[(size_t) p];

        if (name.isEmpty() || name == before.portNames[(size_t) p])
            continue;

        follower->followOutput (name,
                                { [this, p]() -> PortReconnect::OpenPort {
                                     return { openIdentifiers[(size_t) p], rackThread->isOutputConnected (p) };
                                 },
                                  [this, p] (const juce::String& identifier) {
            // As the port manager swaps its output: the old one goes first.
            rackThread->releaseOutput (p);
            openIdentifiers[(size_t) p] = {};
            auto port = systemPorts->openOutput (identifier);

            if (port == nullptr)
                return false;

            rackThread->attachOutput (p, std::move (port));
            openIdentifiers[(size_t) p] = identifier;
            return true;
                                 } });
    }
}

void HeadlessApplication::shutdown()
{
    stopTimer();
    follower = nullptr;

    // No clock reaches the rack as it goes; the rack sends no more before
    // the ports go, and the port manager goes in its own order.
    if (engine != nullptr)
        engine->getMidiDevice().closeMidiInputSync();

    rackThread = nullptr;
    engine = nullptr;
    beatRelay = nullptr;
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

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now - lastSampleMs >= sampleIntervalMs)
    {
        lastSampleMs = now;
        status.sample (now, rackThread->getCounters().read());
    }
}

void HeadlessApplication::handleSignals()
{
    const auto arrived = signals->drain();

    if (arrived.end)
    {
        quit();
        return;
    }

    // Before the rack runs (or after it has gone) there is nothing to reload or tell.
    if (rackThread == nullptr || follower == nullptr)
        return;

    if (arrived.reload)
        reload();

    if (arrived.report)
        reportStatus();
}

void HeadlessApplication::reload()
{
    if (configFile == juce::File())
    {
        report ("SIGHUP: there is no settings file to read again; the rack is the command line's");
        return;
    }

    // RackConfig::load, with the command line's shared settings over the file's, as at the start.
    const auto outcome = HeadlessOptions::readConfig (configFile, overrides);

    if (! outcome.settings.has_value())
    {
        report (outcome.error + "; nothing changed, the rack runs on as it was");
        return;
    }

    const auto next = *outcome.settings;
    const auto diff = RackDiff::between (rack, next);

    if (diff.restartOnStartChanged)
    {
        // The sync input's decorators are made with the port manager: make both again.
        follower->followSyncInput ({}, {});
        engine->getMidiDevice().closeMidiInputSync();
        engine = nullptr;
        beatRelay = nullptr;
        restartOnStart = nullptr;
        rack.restartOnStart = next.restartOnStart;
        makeSyncSide();
    }

    const auto before = rackThread->getGenerator().getLayout();
    const auto after = rackThread->getGenerator().apply (next);
    followPorts (before, after);

    if (diff.syncInputChanged || diff.restartOnStartChanged)
    {
        if (next.syncInputName.isEmpty())
            engine->getMidiDevice().closeMidiInputSync();

        follower->followSyncInput (next.syncInputName, PortFollower::syncInputOf (engine->getMidiDevice()));
    }

    int changed = 0, added = 0, removed = 0;

    for (const auto& lfo : diff.lfos)
    {
        changed += lfo.change == RackDiff::Change::changed ? 1 : 0;
        added += lfo.change == RackDiff::Change::added ? 1 : 0;
        removed += lfo.change == RackDiff::Change::removed ? 1 : 0;
    }

    rack = next;

    if (diff.isEmpty())
        report ("read " + configFile.getFullPathName() + " again: nothing changed");
    else
        report ("read " + configFile.getFullPathName() + " again: " + countOf (changed, "changed") + ", " + countOf (added, "added") + ", "
                + countOf (removed, "removed"));

    if (diff.nameChanged)
        report ("the sequencer client keeps its name '" + clientName + "' until the program starts again");

    follower->rescan();
}

void HeadlessApplication::reportStatus()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    status.sample (now, rackThread->getCounters().read());
    lastSampleMs = now;

    std::array<bool, RackGenerator::maxPorts> connected {};

    for (int p = 0; p < RackGenerator::maxPorts; ++p)
        connected[(size_t) p] = rackThread->isOutputConnected (p);

    for (const auto& line : status.lines (rack, rackThread->getGenerator().getLayout(), connected))
        report (line);
}

bool HeadlessApplication::namedPortsAreListed()
{
    const auto outputs = MidiPortSystem::namesOf (systemPorts->getOutputs());

    for (const auto& name : RackDiff::outputsOf (rack))
    {
        if (! outputs.contains (name))
        {
            report ("no output port is named '" + name + "' (" + quotedList (outputs) + ")");
            return false;
        }
    }

    const auto inputs = MidiPortSystem::namesOf (systemPorts->getInputs());

    if (rack.syncInputName.isNotEmpty() && ! inputs.contains (rack.syncInputName))
    {
        report ("no input port is named '" + rack.syncInputName + "' (" + quotedList (inputs) + ")");
        return false;
    }

    return true;
}

void HeadlessApplication::report (const juce::String& line)
{
    std::cerr << HeadlessOptions::programName << ": " << line << std::endl;
}
