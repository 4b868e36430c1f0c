/*
 * Lists the ports of every sequencer client except the system client and this process's own, each
 * with its name decoded from UTF-8 and four capability flags. A handle is opened just for the
 * listing and closed afterwards. If the sequencer cannot be opened, the list is empty.
 */
#include "platform/linux/SequencerPorts.h"

#include "platform/linux/SequencerPortName.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

std::vector<SequencerPorts::Port> SequencerPorts::list()
{
    std::vector<Port> ports;
    snd_seq_t* handle = nullptr;

    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return ports;

    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca (&client);
    snd_seq_port_info_alloca (&port);
    // With -1 the first query yields the lowest-numbered client.
    snd_seq_client_info_set_client (client, -1);

    while (snd_seq_query_next_client (handle, client) >= 0)
    {
        const int clientId = snd_seq_client_info_get_client (client);

        // Our own ports bear the names of the ports they connect to.
        if (clientId == SND_SEQ_CLIENT_SYSTEM || snd_seq_client_info_get_pid (client) == (int) getpid())
            continue;

        snd_seq_port_info_set_client (port, clientId);
        // Likewise, -1 starts this client's port walk before its first port.
        snd_seq_port_info_set_port (port, -1);

        while (snd_seq_query_next_port (handle, port) >= 0)
        {
            const auto capability = snd_seq_port_info_get_capability (port);
            // Flags in order: readable, writable, open to read subscriptions, open to write
            // subscriptions.
            ports.push_back ({ SequencerPortName::fromBytes (snd_seq_port_info_get_name (port)),
                               (capability & SND_SEQ_PORT_CAP_READ) != 0,
                               (capability & SND_SEQ_PORT_CAP_WRITE) != 0,
                               (capability & SND_SEQ_PORT_CAP_SUBS_READ) != 0,
                               (capability & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0 });
        }
    }

    snd_seq_close (handle);
    return ports;
}
