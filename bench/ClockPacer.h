#pragma once

#include "engine/MyThread.h"
#include "engine/RealtimeThread.h"
#include "midi/MyMidiInputCallback.h"

#include "InMemoryMidiPortSystem.h"

#include <vector>

/** A MIDI clock source in real time: delivers 24 clock messages per beat to a
    source of the in-memory ports, each at its own moment on an absolute
    schedule (so lateness never accumulates), displaced by a random jitter when
    asked. It plays the part of the sequencer and of the framework's MIDI input
    thread at once, and notes after each clock what the follower made of it.
*/
class ClockPacer : public RealtimeThread
{
public:
    struct Settings
    {
        double beatsPerMinute = 120.0;
        double jitterMs = 0.0; // each clock moves by up to this much either way
        int clocks = 0;
        unsigned int seed = 1;
    };

    /** One delivered clock: when it was sent, and whether the follower
        reported a tempo on it, and which.
    */
    struct Clock
    {
        double sentMs = 0.0;
        bool reported = false;
        double tempo = 0.0;
    };

    ClockPacer (InMemoryMidiPortSystem& ports, juce::String sourceName, const MyMidiInputCallback& follower, const MyThread& generator, Settings settings);
    ~ClockPacer() override;

    /** Waits until every clock has been sent. */
    void waitUntilDone();

    /** The clocks sent; complete once waitUntilDone has returned. */
    const std::vector<Clock>& getClocks() const noexcept { return clocks; }

    double clockIntervalMs() const noexcept { return 60000.0 / (settings.beatsPerMinute * 24.0); }

private:
    void runAtTopPriority() override;

    InMemoryMidiPortSystem& ports;
    const juce::String sourceName;
    const MyMidiInputCallback& follower;
    const MyThread& generator;
    const Settings settings;

    std::vector<double> offsetsMs;
    std::vector<Clock> clocks;

    JUCE_DECLARE_NON_COPYABLE (ClockPacer)
};
