#pragma once

#include "platform/linux/QueueTimeBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

struct snd_seq_event; // alsa-lib's snd_seq_event_t
struct snd_seq_real_time; // and snd_seq_real_time_t

/** What the sync input delivers for one event read from its sequencer port:
    the MIDI message the event carries, stamped with when it arrived.

    The port has the sequencer stamp each event with its queue's real time as
    the event arrives, whenever the reading thread gets to it. An event with
    such a stamp, of that queue, is stamped with the counter's time of it; any
    other (the port's stamping was refused, or the time base has no reading
    yet) with the time it is handled. A stamp is never later than the
    handling, which no arrival can be.

    Only messages of up to three bytes come out, which a juce::MidiMessage
    holds without allocating: the clock, Start, Continue, Stop, Song Position
    Pointer and the rest of the system messages, and the channel messages.
    System exclusive and the sequencer's own events (14-bit and parameter
    controllers, which are several messages, notes with a length, queue and
    port events) give nothing; the clock follower ignores them all.

    Pure: no allocation, no lock, no call into the sequencer.
*/
class SequencerEventDecoder
{
public:
    /** The message of this event, stamped in seconds of the counter;
        queue is the queue the port stamps with, nowMs the counter's time now.
    */
    static std::optional<juce::MidiMessage> decode (const snd_seq_event& event, int queue, const QueueTimeBase& timeBase, double nowMs) noexcept;

    /** A queue's real time in milliseconds. */
    static double millisecondsOf (const snd_seq_real_time& time) noexcept;
};
