#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

struct _snd_seq; // alsa-lib's snd_seq_t
struct snd_midi_event; // and snd_midi_event_t

/** An output on the ALSA sequencer: a client of its own, named as the
    framework names the program's client, with one port, named after the port
    it sends to and subscribed to it, as the framework's own output ports are.

    The framework's output would do, but it names its port after the name it
    read, and reads every name that is not ASCII wrongly (see
    SequencerPortName): `aconnect -l` would show "Synth 'Ã\x9c' #2" for a port
    made for "Synth 'Ü' #2". Only a port's own client may rename it, and the
    framework's client is its own, out of reach. So on Linux the output is
    this port, named as the sequencer names the port it sends to, and it sends
    as the framework's does: each message encoded into sequencer events and
    sent directly, never waiting for room (what does not fit is dropped).

    Open and destroy on the message thread; send from one thread at a time.
    Destroying the output ends its client, and with it its port and subscription.
*/
class AlsaOutput
{
public:
    /** Opens the output to the port at this address; null when the sequencer
        cannot be reached or refuses the port or the subscription (the port
        has gone, or does not let itself be written to).
    */
    static std::unique_ptr<AlsaOutput> open (const juce::String& clientName,
                                             const juce::String& portName,
                                             int destinationClient,
                                             int destinationPort);

    ~AlsaOutput();

    /** Sends the message at once, from the calling thread; allocates nothing,
        takes no lock and does not block.
    */
    void sendMessageNow (const juce::MidiMessage& message) noexcept;

    /** The address of this output's own port. */
    int getClient() const noexcept { return client; }
    int getPort() const noexcept { return port; }

private:
    struct CloseSequencer
    {
        void operator() (_snd_seq* handle) const noexcept;
    };

    struct FreeEncoder
    {
        void operator() (snd_midi_event* encoder) const noexcept;
    };

    AlsaOutput() = default;

    bool connect (const juce::String& clientName, const juce::String& portName, int destinationClient, int destinationPort);

    std::unique_ptr<_snd_seq, CloseSequencer> handle;
    std::unique_ptr<snd_midi_event, FreeEncoder> encoder; // the sending thread's
    int client = -1, port = -1;

    JUCE_DECLARE_NON_COPYABLE (AlsaOutput)
};
