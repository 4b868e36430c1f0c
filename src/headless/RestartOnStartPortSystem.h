#pragma once

#include "midi/ForwardingPortSystem.h"

/** A port system whose inputs hand a MIDI Start (0xFA) to their callback as a
    Song Position Pointer to the beginning, so that a sequencer that sends
    Start without a position restarts a running wave as one that sends the
    position does. Every other message passes unchanged.

    Names and outputs are the wrapped system's own.
*/
class RestartOnStartPortSystem : public ForwardingPortSystem
{
public:
    explicit RestartOnStartPortSystem (MidiPortSystem& wrapped);

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    class StartAsSongPosition;
    class RestartInput;
};
