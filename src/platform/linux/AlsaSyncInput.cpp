#include "platform/linux/AlsaSyncInput.h"

#include "platform/linux/SequencerEventDecoder.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace
{
// A sequencer client polls on one descriptor; room for a few more.
constexpr int maxSequencerDescriptors = 4;
} // namespace

void AlsaSyncInput::CloseSequencer::operator() (_snd_seq* sequencer) const noexcept
{
    snd_seq_close (sequencer);
}

void AlsaSyncInput::FreeQueueStatus::operator() (_snd_seq_queue_status* status) const noexcept
{
    snd_seq_queue_status_free (status);
}

AlsaSyncInput::AlsaSyncInput (juce::MidiInputCallback& callbackToUse)
    : RealtimeThread ("Sync Input"), callback (callbackToUse)
{
}

AlsaSyncInput::~AlsaSyncInput()
{
    stop();

    if (wakeDescriptor >= 0)
        close (wakeDescriptor);
}

std::unique_ptr<AlsaSyncInput> AlsaSyncInput::open (const juce::String& clientName,
                                                    const juce::String& portName,
                                                    int sourceClient,
                                                    int sourcePort,
                                                    juce::MidiInputCallback& callback)
{
    std::unique_ptr<AlsaSyncInput> input (new AlsaSyncInput (callback));

    if (! input->connect (clientName, portName, sourceClient, sourcePort))
        return nullptr;

    return input;
}

bool AlsaSyncInput::connect (const juce::String& clientName, const juce::String& portName, int sourceClient, int sourcePort)
{
    snd_seq_t* opened = nullptr;

    // Duplex: starting the queue is an event this client sends.
    if (snd_seq_open (&opened, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;

    handle.reset (opened);
    snd_seq_set_client_name (opened, clientName.toRawUTF8());
    client = snd_seq_client_id (opened);

    queue = snd_seq_alloc_named_queue (opened, "Sync input arrivals");

    if (queue < 0)
        return false;

    // The port as the framework makes its input ports (snd_seq_create_simple_port
    // with these capabilities and type: only this client may subscribe it), and
    // stamped on arrival with the queue's real time.
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    snd_seq_port_info_set_name (info, portName.toRawUTF8());
    snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE);
    snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_midi_channels (info, 16);
    snd_seq_port_info_set_midi_voices (info, 64);
    snd_seq_port_info_set_synth_voices (info, 0);
    snd_seq_port_info_set_timestamping (info, 1);
    snd_seq_port_info_set_timestamp_real (info, 1);
    snd_seq_port_info_set_timestamp_queue (info, queue);

    if (snd_seq_create_port (opened, info) < 0)
        return false;

    port = snd_seq_port_info_get_port (info);

    if (snd_seq_start_queue (opened, queue, nullptr) < 0 || snd_seq_drain_output (opened) < 0)
        return false;

    if (snd_seq_connect_from (opened, port, sourceClient, sourcePort) < 0)
        return false;

    snd_seq_queue_status_t* status = nullptr;

    if (snd_seq_queue_status_malloc (&status) < 0)
        return false;

    queueStatus.reset (status);
    wakeDescriptor = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wakeDescriptor >= 0;
}

void AlsaSyncInput::start()
{
    if (isThreadRunning())
        return;

    // What came while stopped is not delivered.
    snd_seq_drop_input (handle.get());
    startAtTopPriority();
}

void AlsaSyncInput::stop()
{
    signalThreadShouldExit();

    if (wakeDescriptor >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (wakeDescriptor, &one, sizeof (one));
    }

    waitForThreadToExit (-1);

    // The next start waits afresh.
    if (wakeDescriptor >= 0)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = read (wakeDescriptor, &count, sizeof (count));
    }
}

void AlsaSyncInput::runAtTopPriority()
{
    std::array<pollfd, maxSequencerDescriptors + 1> descriptors {};
    const int count = snd_seq_poll_descriptors (handle.get(), descriptors.data(), maxSequencerDescriptors, POLLIN);

    if (count <= 0)
        return;

    descriptors[(size_t) count] = { wakeDescriptor, POLLIN, 0 };

    while (! threadShouldExit())
    {
        if (poll (descriptors.data(), (nfds_t) count + 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        if (threadShouldExit())
            return;

        // A sequencer that has failed would wake the poll at once, again and
        // again: the input ends instead, delivering nothing more.
        for (int i = 0; i < count; ++i)
            if ((descriptors[(size_t) i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return;

        if (! deliverPending())
            return;
    }
}

void AlsaSyncInput::readTimeBase() noexcept
{
    const double before = juce::Time::getMillisecondCounterHiRes();

    if (snd_seq_get_queue_status (handle.get(), queue, queueStatus.get()) < 0)
        return;

    const double after = juce::Time::getMillisecondCounterHiRes();
    timeBase.take (before, SequencerEventDecoder::millisecondsOf (*snd_seq_queue_status_get_real_time (queueStatus.get())), after);
}

bool AlsaSyncInput::deliverPending()
{
    // One reading of the clocks for all that waits: over the time it waited,
    // the two clocks have not drifted apart measurably.
    readTimeBase();

    while (! threadShouldExit())
    {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input (handle.get(), &event);

        if (result == -EAGAIN)
            return true;

        // The sequencer's buffer for this client ran over while the thread
        // was away: the events that did not fit are lost, the rest follow.
        if (result == -ENOSPC || result == -EINTR)
            continue;

        if (result < 0)
            return false;

        if (event == nullptr)
            continue;

        if (const auto message = SequencerEventDecoder::decode (*event, queue, timeBase, juce::Time::getMillisecondCounterHiRes()))
            callback.handleIncomingMidiMessage (nullptr, *message);
    }

    return true;
}
