#include "platform/linux/AlsaOutput.h"

#include <alsa/asoundlib.h>

namespace
{
// The encoder's buffer: a short message fits whole; a longer system
// exclusive message leaves in events of this many bytes.
constexpr size_t encoderBytes = 256;
} // namespace

void AlsaOutput::CloseSequencer::operator() (_snd_seq* sequencer) const noexcept
{
    snd_seq_close (sequencer);
}

void AlsaOutput::FreeEncoder::operator() (snd_midi_event* toFree) const noexcept
{
    snd_midi_event_free (toFree);
}

AlsaOutput::~AlsaOutput() = default;

std::unique_ptr<AlsaOutput> AlsaOutput::open (const juce::String& clientName,
                                              const juce::String& portName,
                                              int destinationClient,
                                              int destinationPort)
{
    std::unique_ptr<AlsaOutput> output (new AlsaOutput());

    if (! output->connect (clientName, portName, destinationClient, destinationPort))
        return nullptr;

    return output;
}

bool AlsaOutput::connect (const juce::String& clientName, const juce::String& portName, int destinationClient, int destinationPort)
{
    snd_seq_t* opened = nullptr;

    // Non-blocking, as the framework's client: a send never waits for room.
    if (snd_seq_open (&opened, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return false;

    handle.reset (opened);
    snd_seq_set_client_name (opened, clientName.toRawUTF8());
    client = snd_seq_client_id (opened);

    snd_midi_event_t* made = nullptr;

    if (snd_midi_event_new (encoderBytes, &made) < 0)
        return false;

    encoder.reset (made);

    // As the framework makes the port of an output it opens: readable, but
    // only this client may subscribe it, so no other program lists it.
    port = snd_seq_create_simple_port (opened, portName.toRawUTF8(), SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0)
        return false;

    return snd_seq_connect_to (opened, port, destinationClient, destinationPort) >= 0;
}

void AlsaOutput::sendMessageNow (const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    long remaining = message.getRawDataSize();

    while (remaining > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const long used = snd_midi_event_encode (encoder.get(), data, remaining, &event);

        if (used <= 0)
            break;

        remaining -= used;
        data += used;

        // A message whose last byte has not come yet makes no event.
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;

        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);

        if (snd_seq_event_output_direct (handle.get(), &event) < 0)
            break;
    }

    snd_midi_event_reset_encode (encoder.get());
}
