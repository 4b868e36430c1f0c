/*
 * Turns one sequencer event into the MIDI message it carries and a counter timestamp. bytesOf
 * chooses up to three bytes by event type, and arrivalMs maps the event's real-time stamp through
 * the time base, capped at the handling time. decode joins the two and gives nothing for an event
 * without bytes.
 */
#include "platform/linux/SequencerEventDecoder.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace
{
// Fixed room for three bytes, so nothing is allocated; size counts the bytes in use, and 0 means
// none.
struct Bytes
{
    juce::uint8 data[3] {};
    int size = 0;
};

// ORs the status with the channel's low four bits, e.g. 0x90 on channel 3 gives 0x93.
juce::uint8 channelStatus (int status, const snd_seq_event& event) noexcept
{
    return (juce::uint8) (status | (event.data.control.channel & 0x0f));
}

// Masks rather than clamps, so 130 becomes 2; every data byte stays within 0..127.
juce::uint8 sevenBits (unsigned int value) noexcept
{
    return (juce::uint8) (value & 0x7f);
}

// The bytes of the MIDI message an event carries, as alsa-lib's decoder
// writes them; size 0 for an event that carries none of up to three bytes.
Bytes bytesOf (const snd_seq_event& event) noexcept
{
    const auto& note = event.data.note;
    const auto& control = event.data.control;

    switch (event.type)
    {
        case SND_SEQ_EVENT_NOTEOFF:
            return { { channelStatus (0x80, event), sevenBits (note.note), sevenBits (note.velocity) }, 3 };
        case SND_SEQ_EVENT_NOTEON:
            return { { channelStatus (0x90, event), sevenBits (note.note), sevenBits (note.velocity) }, 3 };
        case SND_SEQ_EVENT_KEYPRESS:
            return { { channelStatus (0xa0, event), sevenBits (note.note), sevenBits (note.velocity) }, 3 };
        case SND_SEQ_EVENT_CONTROLLER:
            return { { channelStatus (0xb0, event), sevenBits (control.param), sevenBits ((unsigned int) control.value) }, 3 };
        case SND_SEQ_EVENT_PGMCHANGE:
            return { { channelStatus (0xc0, event), sevenBits ((unsigned int) control.value) }, 2 };
        case SND_SEQ_EVENT_CHANPRESS:
            return { { channelStatus (0xd0, event), sevenBits ((unsigned int) control.value) }, 2 };
        // Worked cases: -8192 gives bytes 0x00 0x00, 0 gives 0x00 0x40, and 8191 gives 0x7f 0x7f,
        // least significant seven bits first.
        case SND_SEQ_EVENT_PITCHBEND:
        {
            // The sequencer's bend is centred on 0, the message's on 8192.
            const auto bend = (unsigned int) control.value + 8192u;
            return { { channelStatus (0xe0, event), sevenBits (bend), sevenBits (bend >> 7) }, 3 };
        }
        case SND_SEQ_EVENT_QFRAME:
            return { { 0xf1, sevenBits ((unsigned int) control.value) }, 2 };
        // The 14-bit position is split low seven bits first, e.g. 200 gives 0x48 then 0x01.
        case SND_SEQ_EVENT_SONGPOS:
            return { { 0xf2, sevenBits ((unsigned int) control.value), sevenBits ((unsigned int) control.value >> 7) }, 3 };
        case SND_SEQ_EVENT_SONGSEL:
            return { { 0xf3, sevenBits ((unsigned int) control.value) }, 2 };
        case SND_SEQ_EVENT_TUNE_REQUEST:
            return { { 0xf6 }, 1 };
        case SND_SEQ_EVENT_CLOCK:
            return { { 0xf8 }, 1 };
        case SND_SEQ_EVENT_START:
            return { { 0xfa }, 1 };
        case SND_SEQ_EVENT_CONTINUE:
            return { { 0xfb }, 1 };
        case SND_SEQ_EVENT_STOP:
            return { { 0xfc }, 1 };
        case SND_SEQ_EVENT_SENSING:
            return { { 0xfe }, 1 };
        case SND_SEQ_EVENT_RESET:
            return { { 0xff }, 1 };
        // Any other type leaves size 0, and decode then yields nothing.
        default:
            return {};
    }
}

// When the event arrived, in milliseconds of the counter.
double arrivalMs (const snd_seq_event& event, int queue, const QueueTimeBase& timeBase, double nowMs) noexcept
{
    // Only a real-time stamp from this input's own queue can be mapped; any other event is dated
    // by its handling.
    if (event.queue != queue || (event.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL)
        return nowMs;

    const auto stampMs = timeBase.counterMsOf (SequencerEventDecoder::millisecondsOf (event.time.time));

    // With no reading taken yet, the handling time stands in for the arrival.
    if (! stampMs.has_value() || ! std::isfinite (*stampMs))
        return nowMs;

    // The offset is an upper bound, so a mapped stamp can land past now; e.g. 1000.4 against now
    // 1000.1 gives 1000.1.
    return std::min (*stampMs, nowMs);
}
} // namespace

std::optional<juce::MidiMessage> SequencerEventDecoder::decode (const snd_seq_event& event, int queue, const QueueTimeBase& timeBase, double nowMs) noexcept
{
    const auto bytes = bytesOf (event);

    if (bytes.size == 0)
        return std::nullopt;

    // The message's timestamp is in seconds, so 1500 ms becomes 1.5.
    return juce::MidiMessage (bytes.data, bytes.size, arrivalMs (event, queue, timeBase, nowMs) * 0.001);
}

double SequencerEventDecoder::millisecondsOf (const snd_seq_real_time& time) noexcept
{
    // E.g. 2 s and 500000 ns give 2000.5 ms.
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec * 1.0e-6;
}
