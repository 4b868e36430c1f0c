/*
 * Sets up an ALSA sequencer client for the tests: the constructor opens it nonblocking, creates
 * the named source ports, one queue, and optionally a sink port that the kernel stamps with that
 * queue's real time, then starts the queue. sendNow delivers bytes to a source's subscribers at
 * once, scheduleClock places clocks on the queue relative to its current time, and cancelClock
 * drops the ones still pending. receive and receiveFor poll the client and keep only decoded
 * messages addressed to the sink. If opening fails, the handle stays null; the other methods
 * expect an open client.
 */
#include "SequencerPeer.h"

#include <poll.h>

#include <chrono>
#include <cmath>

namespace
{
double nowMs()
{
    using namespace std::chrono;
    // A steady clock, so only differences between readings are meaningful; receive and receiveFor
    // use it for deadlines and read times.
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

SequencerPeer::SequencerPeer (const std::string& clientName, const std::vector<std::string>& sourceNames, const std::string& sinkName)
{
    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
    {
        // A null handle is what isOpen reports and what the destructor checks before freeing
        // anything.
        handle = nullptr;
        return;
    }

    snd_seq_nonblock (handle, 1);
    snd_seq_set_client_name (handle, clientName.c_str());
    clientId = snd_seq_client_id (handle);
    snd_midi_event_new (256, &encoder);
    snd_midi_event_new (256, &decoder);
    // Without running status every decoded message starts with its own status byte.
    snd_midi_event_no_status (decoder, 1);

    for (const auto& name : sourceNames)
        sources.push_back (snd_seq_create_simple_port (handle, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));

    // One queue both schedules the clocks and stamps arrivals at the sink, so clock times and
    // stampMs share a time base.
    queue = snd_seq_alloc_named_queue (handle, "clock");

    if (! sinkName.empty())
    {
        // As a simple port, and stamped by the kernel on arrival with the queue's real time.
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca (&info);
        snd_seq_port_info_set_name (info, sinkName.c_str());
        snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_port_info_set_midi_channels (info, 16);
        snd_seq_port_info_set_timestamping (info, 1);
        snd_seq_port_info_set_timestamp_real (info, 1);
        snd_seq_port_info_set_timestamp_queue (info, queue);
        // On failure sink stays -1, which no event's port matches, so receive then keeps nothing.
        sink = snd_seq_create_port (handle, info) == 0 ? snd_seq_port_info_get_port (info) : -1;
    }

    snd_seq_start_queue (handle, queue, nullptr);
    snd_seq_drain_output (handle);
}

SequencerPeer::~SequencerPeer()
{
    if (handle == nullptr)
        return;

    snd_midi_event_free (encoder);
    snd_midi_event_free (decoder);
    snd_seq_close (handle);
}

void SequencerPeer::sendNow (int source, const std::vector<std::uint8_t>& bytes)
{
    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
    snd_midi_event_reset_encode (encoder);
    snd_midi_event_encode (encoder, bytes.data(), (long) bytes.size(), &event);
    // at() throws std::out_of_range for a source index beyond the ports created.
    snd_seq_ev_set_source (&event, (unsigned char) sources.at ((size_t) source));
    snd_seq_ev_set_subs (&event);
    snd_seq_ev_set_direct (&event);
    snd_seq_event_output_direct (handle, &event);
}

void SequencerPeer::scheduleClock (int source, double bpm, int count, double startInMs)
{
    snd_seq_queue_status_t* status;
    snd_seq_queue_status_alloca (&status);
    snd_seq_get_queue_status (handle, queue, status);
    const auto* now = snd_seq_queue_status_get_real_time (status);
    const double startNs = (double) now->tv_sec * 1.0e9 + (double) now->tv_nsec + startInMs * 1.0e6;
    // At 120 BPM this is 60e9 / 120 / 24 ≈ 20,833,333 ns, about 20.83 ms per clock.
    const double clockNs = 60.0e9 / bpm / 24.0;

    for (int i = 0; i < count; ++i)
    {
        // Each time is computed from the start rather than by adding intervals, so rounding does
        // not accumulate over many clocks.
        const auto at = (long long) std::llround (startNs + i * clockNs);
        snd_seq_real_time_t time { (unsigned int) (at / 1000000000LL), (unsigned int) (at % 1000000000LL) };

        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_CLOCK;
        snd_seq_ev_set_source (&event, (unsigned char) sources.at ((size_t) source));
        snd_seq_ev_set_subs (&event);
        // ALSA's macro clears the time flags with an int mask, which
        // -Wsign-conversion reports here, where the macro expands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
        snd_seq_ev_schedule_real (&event, queue, 0, &time);
#pragma GCC diagnostic pop
        snd_seq_event_output (handle, &event);
    }

    snd_seq_drain_output (handle);
}

void SequencerPeer::cancelClock()
{
    snd_seq_remove_events_t* remove;
    snd_seq_remove_events_alloca (&remove);
    snd_seq_remove_events_set_queue (remove, queue);
    snd_seq_remove_events_set_condition (remove, SND_SEQ_REMOVE_OUTPUT | SND_SEQ_REMOVE_IGNORE_OFF);
    // Acts on events this client has output to the queue and not yet delivered.
    snd_seq_remove_events (handle, remove);
}

std::vector<SequencerPeer::Received> SequencerPeer::receive (int timeoutMs)
{
    std::vector<Received> received;
    const auto count = snd_seq_poll_descriptors_count (handle, POLLIN);
    std::vector<pollfd> fds ((size_t) count);
    snd_seq_poll_descriptors (handle, fds.data(), (unsigned int) count, POLLIN);

    const double end = nowMs() + timeoutMs;

    // Stops at the first pass that yields any message, or when the deadline passes; a non-positive
    // timeout returns empty without polling.
    for (double left = timeoutMs; received.empty() && left > 0.0; left = end - nowMs())
    {
        // Rounding up keeps a fraction of a millisecond left from becoming a zero-length poll.
        poll (fds.data(), (nfds_t) count, (int) std::ceil (left));
        snd_seq_event_t* event = nullptr;

        // The client is nonblocking, so this drains everything already queued and ends when input
        // returns an error.
        while (snd_seq_event_input (handle, &event) >= 0 && event != nullptr)
        {
            std::uint8_t buffer[256];
            const auto size = snd_midi_event_decode (decoder, buffer, sizeof (buffer), event);
            // Resetting after each event keeps a partial message from spilling into the next
            // decode.
            snd_midi_event_reset_decode (decoder);

            if (size > 0 && event->dest.port == sink)
                received.push_back ({ std::vector<std::uint8_t> (buffer, buffer + size),
                                      nowMs(),
                                      (double) event->time.time.tv_sec * 1000.0 + (double) event->time.time.tv_nsec / 1.0e6 });
        }
    }

    return received;
}

std::vector<SequencerPeer::Received> SequencerPeer::receiveFor (int durationMs)
{
    std::vector<Received> all;
    const double end = nowMs() + durationMs;

    // receive returns after its first batch, so this calls it again with the remaining time until
    // the whole duration is spent.
    for (double left = durationMs; left > 0.0; left = end - nowMs())
    {
        auto some = receive ((int) std::ceil (left));
        all.insert (all.end(), some.begin(), some.end());
    }

    return all;
}
