#pragma once

#include "engine/RealtimeThread.h"
#include "platform/linux/QueueTimeBase.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

struct _snd_seq; // alsa-lib's snd_seq_t
struct _snd_seq_queue_status; // and snd_seq_queue_status_t

/** The sync input on the ALSA sequencer: a client of its own, named as the
    framework names the program's client, with one port, named after the
    port it listens to and subscribed to it, as the framework's own input
    ports are; and a thread that reads that port and hands each message to
    the callback, stamped with when it arrived.

    The framework's MIDI input cannot tell when a message arrived: it stamps
    each one when its thread, of ordinary priority and shared by every input,
    gets to it. Here the sequencer stamps each event as it arrives at the
    port, with the real time of a queue this client runs for that alone, and
    the reading thread turns that time into the framework's high-resolution
    counter (QueueTimeBase, from a reading of both clocks at each wake). So a
    clock keeps the time it arrived at however late the thread reads it. The
    thread runs as the generator does: real time where the system allows it.

    start() starts the thread, stop() ends it and waits for it: when stop
    returns no delivery is in progress, and what arrives while stopped is
    dropped at the next start. Deliveries come one at a time, from that
    thread, with no MidiInput (the callback's source is null); the delivery
    path allocates nothing, logs nothing and takes no lock. Destroying the
    input ends its client, and with it its port, queue and subscription.

    Open, start, stop and destroy on the message thread.
*/
class AlsaSyncInput : private RealtimeThread
{
public:
    /** Opens the input on the source port at this address; null when the
        sequencer cannot be reached or refuses the port, its queue or the
        subscription (the source port has gone, or does not let itself be read).
    */
    static std::unique_ptr<AlsaSyncInput> open (const juce::String& clientName,
                                                const juce::String& portName,
                                                int sourceClient,
                                                int sourcePort,
                                                juce::MidiInputCallback& callback);

    ~AlsaSyncInput() override;

    void start();
    void stop();

    /** The address of this input's own port. */
    int getClient() const noexcept { return client; }
    int getPort() const noexcept { return port; }

private:
    struct CloseSequencer
    {
        void operator() (_snd_seq* handle) const noexcept;
    };

    struct FreeQueueStatus
    {
        void operator() (_snd_seq_queue_status* status) const noexcept;
    };

    explicit AlsaSyncInput (juce::MidiInputCallback& callback);

    bool connect (const juce::String& clientName, const juce::String& portName, int sourceClient, int sourcePort);
    void runAtTopPriority() override;
    void readTimeBase() noexcept;
    bool deliverPending();

    juce::MidiInputCallback& callback;
    std::unique_ptr<_snd_seq, CloseSequencer> handle;
    std::unique_ptr<_snd_seq_queue_status, FreeQueueStatus> queueStatus;
    int client = -1, port = -1, queue = -1;

    // Written by stop() to wake the reading thread from its wait.
    int wakeDescriptor = -1;

    QueueTimeBase timeBase; // the reading thread's own

    JUCE_DECLARE_NON_COPYABLE (AlsaSyncInput)
};
