/*
 * Opens a non-blocking duplex sequencer client with no ports and asks it about subscriptions by
 * address. ourPortsSubscribedWith walks a peer's subscriber list and keeps the ports whose client
 * runs in this process, while isSubscribed checks one sender-to-destination pair. Every query
 * gives an empty list or false when the client could not be opened or an address is invalid. The
 * client closes with the object.
 */
#include "platform/AlsaSubscriptions.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

AlsaSubscriptions::AlsaSubscriptions()
{
    // Without a sequencer there are no ports to ask about.
    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
    {
        // Reset to null because canAsk and every query test it; ownClient stays -1 in this case.
        handle = nullptr;
        return;
    }

    snd_seq_set_client_name (handle, "Ondulo port check");
    ownClient = snd_seq_client_id (handle);
}

AlsaSubscriptions::~AlsaSubscriptions()
{
    if (handle != nullptr)
        snd_seq_close (handle);
}

// "20-0" gives client 20, port 0; "20-", "x-1" and "20-0-1" (whose port text is "0-1") give the
// invalid default address.
AlsaSubscriptions::Address AlsaSubscriptions::addressOf (const juce::String& identifier)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);

    if (client.isEmpty() || port.isEmpty() || ! client.containsOnly ("0123456789") || ! port.containsOnly ("0123456789"))
        return {};

    return { client.getIntValue(), port.getIntValue() };
}

std::vector<AlsaSubscriptions::Address> AlsaSubscriptions::ourPortsSubscribedWith (Address peer, Direction direction)
{
    std::vector<Address> ours;

    if (handle == nullptr || ! peer.isValid())
        return ours;

    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca (&query);

    snd_seq_addr_t root;
    root.client = (unsigned char) peer.client;
    root.port = (unsigned char) peer.port;
    snd_seq_query_subscribe_set_root (query, &root);

    // READ lists the ports that read from the root, WRITE those that write to it.
    snd_seq_query_subscribe_set_type (query, direction == Direction::fromPort ? SND_SEQ_QUERY_SUBS_READ : SND_SEQ_QUERY_SUBS_WRITE);

    // Each query asks for one subscriber by index, and the first index the sequencer rejects ends
    // the list, so the loop needs no count.
    for (int index = 0;; ++index)
    {
        snd_seq_query_subscribe_set_index (query, index);

        if (snd_seq_query_port_subscribers (handle, query) < 0)
            break;

        const auto* address = snd_seq_query_subscribe_get_addr (query);

        if (isOurs (address->client))
            ours.push_back ({ address->client, address->port });
    }

    return ours;
}

bool AlsaSubscriptions::isSubscribed (Address ours, Address peer, Direction direction)
{
    if (handle == nullptr || ! ours.isValid() || ! peer.isValid())
        return false;

    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);

    snd_seq_addr_t own { (unsigned char) ours.client, (unsigned char) ours.port };
    snd_seq_addr_t other { (unsigned char) peer.client, (unsigned char) peer.port };

    const bool reading = direction == Direction::fromPort;
    // Reading means the peer sends to our port; writing means our port sends to the peer.
    snd_seq_port_subscribe_set_sender (subscription, reading ? &other : &own);
    snd_seq_port_subscribe_set_dest (subscription, reading ? &own : &other);

    // Zero means the sequencer found this exact subscription; any error, including a port that has
    // gone, reads as not subscribed.
    return snd_seq_get_port_subscription (handle, subscription) == 0;
}

bool AlsaSubscriptions::isOurs (int client)
{
    // The checking client has no ports and shares this process's id, so it is excluded by number
    // first.
    if (client == ownClient)
        return false;

    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);

    // A client whose information cannot be read counts as not ours.
    if (snd_seq_get_any_client_info (handle, client, info) < 0)
        return false;

    // Clients opened elsewhere in this process share its process id, which is how they are told
    // apart from other programs' clients.
    return snd_seq_client_info_get_pid (info) == (int) getpid();
}
