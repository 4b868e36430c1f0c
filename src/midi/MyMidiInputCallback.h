#pragma once

#include "midi/ClockPhase.h"
#include "midi/ClockTempo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

class ProcessingCore;

/** Receives the sync input: measures the tempo of its MIDI clock into the
    generator's clockBeatRate, and follows its beat into the generator's
    beatLine; a Song Position Pointer starts the wave again from its
    beginning (the generator picks it up at its next step, so this never
    waits for the generator). Everything else is ignored.

    Each message's time stamp is when it arrived, in seconds of the
    framework's high-resolution millisecond counter, as the port system's
    inputs stamp what they deliver.

    Runs on the MIDI input thread: no allocation, no logging, no lock.
*/
class MyMidiInputCallback : public juce::MidiInputCallback
{
public:
    MyMidiInputCallback() = default;
    ~MyMidiInputCallback() override = default;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source,
                                    const juce::uint8* messageData,
                                    int numBytesSoFar,
                                    double timestamp) override;

    /** The core whose generator this drives; set once, before any input opens. */
    void setProcessingCore (ProcessingCore* core) noexcept;

    /** Handles one message as if it had arrived at the given stamp, in
        milliseconds of the framework's high-resolution counter.
    */
    void handleMessageAt (const juce::MidiMessage& message, double stampMs);

    /** The stamp of a message that arrives now, in seconds, as inputs stamp them. */
    static double stampNow() noexcept;

    const ClockTempo& getClockTempo() const noexcept { return clockTempo; }
    const ClockPhase& getClockPhase() const noexcept { return clockPhase; }

private:
    std::atomic<ProcessingCore*> processingCore { nullptr };

    // The MIDI input thread's own: the clock measurements.
    ClockTempo clockTempo;
    ClockPhase clockPhase;

    JUCE_DECLARE_NON_COPYABLE (MyMidiInputCallback)
};
