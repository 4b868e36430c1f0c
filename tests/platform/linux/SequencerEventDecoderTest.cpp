/*
 * Checks how SequencerEventDecoder turns ALSA sequencer events into the framework's MIDI messages
 * and how it stamps them. Small helpers build a cleared event of a type, fill its note or control
 * fields, and give it a real-time stamp on a queue. Table-driven cases then pass each event to
 * decode, with a queue number, a QueueTimeBase and the handling time in milliseconds, and compare
 * either the raw bytes or the time stamp. A default QueueTimeBase, with no reading taken, stands
 * for one that cannot yet map queue time.
 */
#include "platform/linux/SequencerEventDecoder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
// The queue passed to decode as the decoder's own; an event stamped on any other queue gets the
// handling time instead.
constexpr int ourQueue = 3;

// Copies the bytes into ints so that a mismatch prints as numbers beside the expected vectors.
std::vector<int> bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

snd_seq_event_t eventOf (snd_seq_event_type_t type)
{
    snd_seq_event_t event;
    // Zeroes the whole event, so queue is 0 and the time-stamp bits read as tick mode; the "no
    // stamp at all" case relies on this.
    snd_seq_ev_clear (&event);
    event.type = type;
    return event;
}

snd_seq_event_t note (snd_seq_event_type_t type, int channel, int key, int velocity)
{
    auto event = eventOf (type);
    // The casts keep eight bits, and the decoder trims further: channel 0x13 gives status 0x93,
    // key 200 gives 72, and velocity 255 gives 0x7f.
    event.data.note.channel = (unsigned char) channel;
    event.data.note.note = (unsigned char) key;
    event.data.note.velocity = (unsigned char) velocity;
    return event;
}

snd_seq_event_t control (snd_seq_event_type_t type, int channel, unsigned int param, int value)
{
    auto event = eventOf (type);
    event.data.control.channel = (unsigned char) channel;
    event.data.control.param = param;
    // value is signed, so a pitch bend can carry -8192.
    event.data.control.value = value;
    return event;
}

/** Stamped as the port stamps on arrival: real time of this queue. */
snd_seq_event_t stamped (snd_seq_event_t event, int queue, unsigned int seconds, unsigned int nanoseconds)
{
    event.queue = (unsigned char) queue;
    // Only the time-stamp bits are replaced, so the event's length bits stay as they were.
    event.flags = (unsigned char) ((event.flags & ~SND_SEQ_TIME_STAMP_MASK) | SND_SEQ_TIME_STAMP_REAL);
    event.time.time.tv_sec = seconds;
    event.time.time.tv_nsec = nanoseconds;
    return event;
}

TEST (SequencerEventDecoder, GivesTheMessageOfEachEventOfUpToThreeBytes)
{
    struct Case
    {
        const char* name;
        snd_seq_event_t event;
        std::vector<int> bytes; // empty: nothing is delivered
    };

    unsigned char sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    auto systemExclusive = eventOf (SND_SEQ_EVENT_SYSEX);
    // As snd_seq_ev_set_sysex does, whose mask arithmetic is a signed int.
    systemExclusive.flags = (unsigned char) ((systemExclusive.flags & (unsigned) ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_VARIABLE);
    systemExclusive.data.ext.len = sizeof (sysex);
    systemExclusive.data.ext.ptr = sysex;

    // Two-byte values are split into seven-bit halves, low half first: 0x1234 gives 0x34 and then
    // 0x1234 >> 7 = 0x24. Pitch bend adds 8192 first, so 0 becomes 0x2000, which is 0x00 then
    // 0x40. Events that expand to several messages or to more than three bytes give nothing.
    const Case cases[] = {
        { "clock", eventOf (SND_SEQ_EVENT_CLOCK), { 0xf8 } },
        { "start", eventOf (SND_SEQ_EVENT_START), { 0xfa } },
        { "continue", eventOf (SND_SEQ_EVENT_CONTINUE), { 0xfb } },
        { "stop", eventOf (SND_SEQ_EVENT_STOP), { 0xfc } },
        { "song position pointer 0", control (SND_SEQ_EVENT_SONGPOS, 0, 0, 0), { 0xf2, 0, 0 } },
        { "song position pointer 0x1234", control (SND_SEQ_EVENT_SONGPOS, 0, 0, 0x1234), { 0xf2, 0x34, 0x24 } },
        { "song position pointer, highest", control (SND_SEQ_EVENT_SONGPOS, 0, 0, 0x3fff), { 0xf2, 0x7f, 0x7f } },
        { "song select", control (SND_SEQ_EVENT_SONGSEL, 0, 0, 5), { 0xf3, 5 } },
        { "quarter frame", control (SND_SEQ_EVENT_QFRAME, 0, 0, 0x35), { 0xf1, 0x35 } },
        { "tune request", eventOf (SND_SEQ_EVENT_TUNE_REQUEST), { 0xf6 } },
        { "active sensing", eventOf (SND_SEQ_EVENT_SENSING), { 0xfe } },
        { "reset", eventOf (SND_SEQ_EVENT_RESET), { 0xff } },
        { "note on", note (SND_SEQ_EVENT_NOTEON, 2, 60, 100), { 0x92, 60, 100 } },
        { "note on, velocity 0", note (SND_SEQ_EVENT_NOTEON, 15, 61, 0), { 0x9f, 61, 0 } },
        { "note off", note (SND_SEQ_EVENT_NOTEOFF, 0, 60, 64), { 0x80, 60, 64 } },
        { "key pressure", note (SND_SEQ_EVENT_KEYPRESS, 1, 62, 33), { 0xa1, 62, 33 } },
        { "out-of-range note bytes keep seven bits", note (SND_SEQ_EVENT_NOTEON, 0x13, 200, 255), { 0x93, 200 & 0x7f, 0x7f } },
        { "control change", control (SND_SEQ_EVENT_CONTROLLER, 4, 74, 90), { 0xb4, 74, 90 } },
        { "program change", control (SND_SEQ_EVENT_PGMCHANGE, 9, 0, 12), { 0xc9, 12 } },
        { "channel pressure", control (SND_SEQ_EVENT_CHANPRESS, 3, 0, 70), { 0xd3, 70 } },
        { "pitch bend, centre", control (SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), { 0xe0, 0, 0x40 } },
        { "pitch bend, lowest", control (SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), { 0xe0, 0, 0 } },
        { "pitch bend, highest", control (SND_SEQ_EVENT_PITCHBEND, 0, 0, 8191), { 0xe0, 0x7f, 0x7f } },
        { "system exclusive", systemExclusive, {} },
        { "a 14-bit controller (two messages)", control (SND_SEQ_EVENT_CONTROL14, 0, 7, 5000), {} },
        { "a registered parameter (several messages)", control (SND_SEQ_EVENT_REGPARAM, 0, 1, 2), {} },
        { "a note with a length", note (SND_SEQ_EVENT_NOTE, 0, 60, 100), {} },
        { "a subscription notice", eventOf (SND_SEQ_EVENT_PORT_SUBSCRIBED), {} },
        { "no event", eventOf (SND_SEQ_EVENT_NONE), {} },
    };

    // With no reading taken, decode has no queue time here, and 1000.0 only serves as the handling
    // time.
    const QueueTimeBase noReading;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto message = SequencerEventDecoder::decode (c.event, ourQueue, noReading, 1000.0);

        // An empty expectation means that decode must return no message at all.
        if (c.bytes.empty())
        {
            EXPECT_FALSE (message.has_value());
            continue;
        }

        ASSERT_TRUE (message.has_value());
        EXPECT_EQ (bytesOf (*message), c.bytes);
    }
}

TEST (SequencerEventDecoder, StampsWithTheArrivalOnTheQueueOrElseWithTheHandling)
{
    // The queue's time 0 is the counter's 2000 ms.
    QueueTimeBase base;
    // Asserted, because every case that uses base needs its reading.
    ASSERT_TRUE (base.take (2000.0, 0.0, 2000.0));
    const QueueTimeBase noReading;
    const auto clock = eventOf (SND_SEQ_EVENT_CLOCK);

    struct Case
    {
        const char* name;
        snd_seq_event_t event;
        const QueueTimeBase& timeBase;
        double nowMs, stampMs;
    };

    auto onTick = clock;
    onTick.queue = ourQueue;
    // The flags are set outright to tick mode with tick 5, which is not a real-time stamp, so the
    // handling time is used.
    onTick.flags = SND_SEQ_TIME_STAMP_TICK;
    onTick.time.tick = 5;

    // A real-time stamp on our queue becomes 2000 + its queue milliseconds when that is not after
    // nowMs. For example, 3 s 250000000 ns gives 5250, which is before 5300 and so is kept. 10 s
    // gives 12000, past 4000, so the stamp is 4000. The largest time also lies past nowMs.
    const Case cases[] = {
        { "arrived on the queue, handled later", stamped (clock, ourQueue, 3, 250000000), base, 5300.0, 5250.0 },
        { "arrived to a fraction of a millisecond", stamped (clock, ourQueue, 0, 20833333), base, 2100.0, 2020.833333 },
        { "a song position pointer as well", stamped (control (SND_SEQ_EVENT_SONGPOS, 0, 0, 16), ourQueue, 1, 0), base, 3000.5, 3000.0 },
        { "a stamp after the handling is the handling", stamped (clock, ourQueue, 10, 0), base, 4000.0, 4000.0 },
        { "another queue's time", stamped (clock, ourQueue + 1, 0, 500000000), base, 2600.0, 2600.0 },
        { "a stamp in ticks", onTick, base, 2700.0, 2700.0 },
        { "no stamp at all", clock, base, 2800.0, 2800.0 },
        { "before the time base's first reading", stamped (clock, ourQueue, 0, 500000000), noReading, 2900.0, 2900.0 },
        { "the largest time the queue can give", stamped (clock, ourQueue, 0xffffffffu, 999999999u), base, 3100.0, 3100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto message = SequencerEventDecoder::decode (c.event, ourQueue, c.timeBase, c.nowMs);
        ASSERT_TRUE (message.has_value());
        // getTimeStamp is in seconds; scaling by 1000 compares milliseconds to within a millionth.
        EXPECT_NEAR (message->getTimeStamp() * 1000.0, c.stampMs, 1.0e-6);
    }
}

TEST (SequencerEventDecoder, ReadsTheQueuesRealTimeInMilliseconds)
{
    // The result is seconds × 1000 + nanoseconds / 1e6: {2, 500000} gives 2000.5. 4000000000 s
    // gives 4.0e12 ms, far beyond a 32-bit count, so the sum must not wrap.
    EXPECT_DOUBLE_EQ (SequencerEventDecoder::millisecondsOf ({ 0, 0 }), 0.0);
    EXPECT_DOUBLE_EQ (SequencerEventDecoder::millisecondsOf ({ 2, 500000 }), 2000.5);
    EXPECT_DOUBLE_EQ (SequencerEventDecoder::millisecondsOf ({ 4000000000u, 1 }), 4.0e12 + 1.0e-6);
}
} // namespace
