#pragma once

#include "midi/MidiPortSystem.h"

/** A port system whose inputs hand a MIDI Start (0xFA) to their callback as a
    Song Position Pointer to the beginning, so that a sequencer that sends
    Start without a position restarts a running wave as one that sends the
    position does. Every other message passes unchanged.

    Names and outputs are the wrapped system's own.
*/
class RestartOnStartPortSystem : public MidiPortSystem
{
public:
    explicit RestartOnStartPortSystem (MidiPortSystem& wrapped);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<Input> openInput (int portIndex, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (int portIndex) override;

private:
    class StartAsSongPosition;
    class RestartInput;

    MidiPortSystem& inner;
};
