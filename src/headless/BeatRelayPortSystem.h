#pragma once

#include "engine/SharedBeatLine.h"
#include "midi/ForwardingPortSystem.h"

#include <atomic>

/** A port system whose inputs, after each message their callback has taken,
    hand on the beat line that the callback publishes to another one, with
    its Song Position Pointers: so the rack's generator follows the beat that
    the port manager's clock follower (MyMidiInputCallback, which publishes
    to a processing core's generator) draws, and that follower stays as the
    window program has it.

    On the MIDI input thread it reads one beat line and writes the other,
    each without a lock; nothing is allocated. Names and outputs are the
    wrapped system's own.
*/
class BeatRelayPortSystem : public ForwardingPortSystem
{
public:
    /** The beat line is handed to `to` from the first input opened after setSource. */
    BeatRelayPortSystem (MidiPortSystem& wrapped, SharedBeatLine& to);

    /** The beat line the callbacks publish to; set before an input opens. */
    void setSource (const SharedBeatLine* from) noexcept { source = from; }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    class Relay;
    class RelayInput;

    SharedBeatLine& target;
    std::atomic<const SharedBeatLine*> source { nullptr };
};
