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
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (int portIndex, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (int portIndex) override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    class StartAsSongPosition;
    class RestartInput;

    /** Opens through `open`, which hands the port its stand-in callback. */
    template <typename Open>
    std::unique_ptr<Input> openWith (juce::MidiInputCallback& callback, Open&& open);

    MidiPortSystem& inner;
};
