#pragma once

#include "headless/HeadlessOptions.h"
#include "headless/RackGenerator.h"
#include "headless/RackReport.h"
#include "headless/RackSettings.h"
#include "headless/SignalPipe.h"

#include <juce_events/juce_events.h>

#include <array>
#include <memory>

class BeatRelayPortSystem;
class LinkedEngine;
class MidiPortSystem;
class PortFollower;
class RackThread;

/** The LFOs without a window, run by JUCE's message loop: a rack of them
    (the command line's one, or a settings file's) on one generator thread,
    each distinct output followed by name, and the window program's port
    manager for the sync input, whose clock follower draws the beat that the
    rack follows. Ends on SIGINT or SIGTERM, reads the settings file again on
    SIGHUP and reports what each LFO is doing on SIGUSR1; every signal
    reaches the loop through a self-pipe.
*/
class HeadlessApplication : public juce::JUCEApplicationBase,
                            private juce::Timer
{
public:
    /** configFile: the file to read again on SIGHUP, none for a rack from the
        command line; overrides: what the command line set beside it, which
        wins over the file at each reading.
    */
    HeadlessApplication (RackSettings rack, juce::File configFile, HeadlessOptions::Overrides overrides = {});
    ~HeadlessApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override;

private:
    void timerCallback() override;
    void handleSignals();
    bool namedPortsAreListed();
    void makeSyncSide();
    void followPorts (const RackGenerator::Layout& before, const RackGenerator::Layout& after);
    void reload();
    void reportStatus();
    static void report (const juce::String& line);

    RackSettings rack;
    const juce::File configFile;
    const HeadlessOptions::Overrides overrides;
    const juce::String clientName; // as the program started: the sequencer reads it when it makes a client

    std::unique_ptr<SignalPipe> signals;
    std::unique_ptr<MidiPortSystem> systemPorts, restartOnStart;
    std::unique_ptr<BeatRelayPortSystem> beatRelay; // the outermost, for the sync input
    std::unique_ptr<RackThread> rackThread;
    std::unique_ptr<LinkedEngine> engine; // the sync input and its clock follower; its own generator never runs
    std::unique_ptr<PortFollower> follower;

    // By port slot: the identifier of the port open there, as the follower asks.
    std::array<juce::String, RackGenerator::maxPorts> openIdentifiers;

    RackReport status;
    double lastSampleMs = 0.0;
};
