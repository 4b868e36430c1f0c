#pragma once

#include "midi/ClockTempo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

class ProcessingCore;

/** Receives the sync input: measures the tempo of its MIDI clock into the
    generator's clockBeatRate, and restarts a running generator from the start
    of its wave on a Song Position Pointer. Everything else is ignored.

    Runs on the framework's MIDI input thread: no allocation, no logging, and no
    lock but the core's start/stop lock on a restart.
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

    /** Handles one message as if it had arrived at the given stamp. */
    void handleMessageAt (const juce::MidiMessage& message, std::uint32_t stampMs);

    /** The millisecond counter now, truncated to whole milliseconds modulo 2^32. */
    static std::uint32_t stampNow() noexcept;

    const ClockTempo& getClockTempo() const noexcept { return clockTempo; }

private:
    std::atomic<ProcessingCore*> processingCore { nullptr };

    // The MIDI input thread's own: the clock measurement.
    ClockTempo clockTempo;

    JUCE_DECLARE_NON_COPYABLE (MyMidiInputCallback)
};
