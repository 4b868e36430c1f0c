#pragma once

#include "headless/HeadlessOptions.h"
#include "headless/SignalPipe.h"

#include <juce_events/juce_events.h>

#include <memory>

class LinkedEngine;
class MidiPortSystem;
class PortFollower;

/** The LFO without a window, run by JUCE's message loop: the same port
    manager and processing core as the window program, set once from the
    command line, with the chosen ports followed by name. Ends on SIGINT or
    SIGTERM, which reach the loop through a self-pipe.
*/
class HeadlessApplication : public juce::JUCEApplicationBase,
                            private juce::Timer
{
public:
    explicit HeadlessApplication (HeadlessOptions::Settings settings);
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
    bool namedPortsAreListed();
    static void report (const juce::String& line);

    const HeadlessOptions::Settings settings;

    std::unique_ptr<SignalPipe> signals;
    std::unique_ptr<MidiPortSystem> systemPorts, restartOnStart, sendOnChange;
    MidiPortSystem* ports = nullptr; // the outermost of the above
    std::unique_ptr<LinkedEngine> engine;
    std::unique_ptr<PortFollower> follower;
};
