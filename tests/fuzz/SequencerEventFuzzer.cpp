#include "midi/ClockPhase.h"
#include "platform/linux/QueueTimeBase.h"
#include "platform/linux/SequencerEventDecoder.h"

#include "FuzzBytes.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/*  Drives the sync input's handling of what its sequencer port reads: the
    events of any kind, flags, queue and time, between readings of the queue's
    clock of any width and order, and what comes out fed to the beat follower.

    Each byte is an operation, bit 0 its kind:
      0 a reading of the clocks: the counter before it moves on by the next
        two bytes in microseconds, the reading is the two after wide (or, with
        bit 1, the next four bytes give the queue's time in milliseconds apart
        from the counter's, as if the clocks had jumped);
      1 an event: the next bytes give its type, flags, queue, the seconds and
        nanoseconds of its time (four bytes each) and its twelve bytes of data;
        the handling comes the byte after in tenths of a millisecond later
        than the last one.
    Past the end of the input every byte reads 0.

    Every message must be a short MIDI message (a status byte and data bytes
    under 0x80) with a finite stamp no later than its handling, exactly the
    arrival on the queue where the event bears one of the port's queue and the
    clocks have been read, else the handling; the follower's line stays finite.
*/

namespace
{
constexpr int portQueue = 1;

bool isFinite (const BeatLine& line)
{
    return std::isfinite (line.originMs) && std::isfinite (line.originBeats) && std::isfinite (line.beatsPerMs);
}

class Session
{
public:
    explicit Session (FuzzBytes& bytesToUse) : bytes (bytesToUse) {}

    void run()
    {
        while (! bytes.isEmpty())
        {
            const auto op = bytes.next();

            if ((op & 1) == 0)
                readClocks ((op & 2) != 0);
            else
                handleEvent();
        }
    }

private:
    void readClocks (bool jumped)
    {
        counterMs += bytes.next16() * 0.001;
        const double widthMs = bytes.next16() * 0.001;
        // The queue started when the counter read 1000 ms.
        const double queueMs = counterMs - 1000.0 + (jumped ? (double) bytes.next32() : 0.0);
        timeBase.take (counterMs, queueMs, counterMs + widthMs);
        counterMs += widthMs;
    }

    void handleEvent()
    {
        snd_seq_event_t event;
        std::memset (&event, 0, sizeof (event));
        event.type = bytes.next();
        event.flags = bytes.next();
        event.queue = bytes.next();
        event.time.time.tv_sec = bytes.next32();
        event.time.time.tv_nsec = bytes.next32();

        for (auto& b : event.data.raw8.d)
            b = bytes.next();

        counterMs += bytes.next() * 0.1;
        const auto message = SequencerEventDecoder::decode (event, portQueue, timeBase, counterMs);

        if (! message.has_value())
        {
            expect (event.type != SND_SEQ_EVENT_CLOCK && event.type != SND_SEQ_EVENT_SONGPOS, "a clock or a pointer gave no message");
            return;
        }

        check (*message, event);
        follow (*message);
    }

    void check (const juce::MidiMessage& message, const snd_seq_event_t& event)
    {
        const int size = message.getRawDataSize();
        const auto* data = message.getRawData();
        expect (size >= 1 && size <= 3, "a message of " + std::to_string (size) + " bytes");
        expect (data[0] >= 0x80 && data[0] != 0xf0 && data[0] != 0xf7, "no status byte first: " + std::to_string (data[0]));
        expect (juce::MidiMessage::getMessageLengthFromFirstByte (data[0]) == size, "a message whose length does not match its status");

        for (int i = 1; i < size; ++i)
            expect (data[i] < 0x80, "a data byte of 0x80 or more");

        const double stampMs = message.getTimeStamp() * 1000.0;
        expect (std::isfinite (stampMs), "a stamp that is not finite");
        expect (stampMs <= counterMs + 1.0e-6, "a stamp after its handling");

        const bool onQueue = event.queue == portQueue && (event.flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL;
        const auto arrival = timeBase.counterMsOf (SequencerEventDecoder::millisecondsOf (event.time.time));
        const double expected = onQueue && arrival.has_value() ? std::min (*arrival, counterMs) : counterMs;
        expect (std::abs (stampMs - expected) <= 1.0e-6 * std::max (1.0, std::abs (expected)),
                "stamped " + std::to_string (stampMs) + ", not " + std::to_string (expected));
    }

    void follow (const juce::MidiMessage& message)
    {
        const double stampMs = message.getTimeStamp() * 1000.0;

        if (message.isMidiClock())
            expect (isFinite (phase.clock (stampMs)), "the follower's line is not finite after a clock");
        else if (message.isSongPositionPointer())
            expect (isFinite (phase.songPosition (stampMs)), "the follower's line is not finite after a pointer");
    }

    FuzzBytes& bytes;
    QueueTimeBase timeBase;
    ClockPhase phase;
    double counterMs = 1000.0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzBytes bytes (data, size);
    Session session (bytes);
    session.run();
    return 0;
}
