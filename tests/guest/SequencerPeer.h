#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <vector>

/** Another client of the ALSA sequencer, written straight on alsa-lib, that
    the tests use to talk to the program's ports: source ports that send MIDI
    clock (scheduled on a queue, so the kernel times them) and other messages,
    and a sink port that records what arrives, with the time it was read and
    the kernel's stamp of its arrival.
*/
class SequencerPeer
{
public:
    struct Received
    {
        std::vector<std::uint8_t> bytes;
        double timeMs = 0.0; // when it was read
        double stampMs = 0.0; // when it arrived: the kernel's stamp, on the peer's queue
    };

    /** Creates the client with these source port names and, optionally, one sink. */
    SequencerPeer (const std::string& clientName, const std::vector<std::string>& sourceNames, const std::string& sinkName = {});
    ~SequencerPeer();

    bool isOpen() const noexcept { return handle != nullptr; }
    int getClientId() const noexcept { return clientId; }

    /** Sends raw MIDI bytes (one message) from the source at once. */
    void sendNow (int source, const std::vector<std::uint8_t>& bytes);

    /** Queues `count` clocks from the source at this tempo, the first one
        `startInMs` from now, timed by the kernel.
    */
    void scheduleClock (int source, double bpm, int count, double startInMs = 0.0);

    /** Drops every clock still queued. */
    void cancelClock();

    /** Waits up to timeoutMs for messages on the sink and returns what came. */
    std::vector<Received> receive (int timeoutMs);

    /** Returns everything that arrives on the sink within this time. */
    std::vector<Received> receiveFor (int durationMs);

private:
    snd_seq_t* handle = nullptr;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int clientId = -1;
    int queue = -1;
    std::vector<int> sources;
    int sink = -1;
};
