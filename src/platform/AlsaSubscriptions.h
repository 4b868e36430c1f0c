#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct _snd_seq; // alsa-lib's snd_seq_t

/** Asks the ALSA sequencer about the subscriptions between this process's
    ports and another port, through a sequencer client of its own that has no
    ports (so it does not show among the system's ports).

    JUCE connects each port it opens to the chosen port with a subscription,
    but tells neither the address of its own port nor whether that
    subscription still holds. A subscription ends when either port goes, and a
    restarted synth often gets back the client number, and so the identifier,
    of the one that went: the subscription, not the identifier, says whether
    an open port still reaches its synth.

    Message thread only.
*/
class AlsaSubscriptions
{
public:
    enum class Direction
    {
        fromPort, // this process reads from the port (an input)
        toPort // this process writes to the port (an output)
    };

    struct Address
    {
        int client = -1, port = -1;
        bool operator== (const Address& other) const noexcept { return client == other.client && port == other.port; }
        bool isValid() const noexcept { return client >= 0 && port >= 0; }
    };

    AlsaSubscriptions();
    ~AlsaSubscriptions();

    /** The port of a JUCE identifier ("client-port"); invalid if it is none. */
    static Address addressOf (const juce::String& identifier);

    /** The ports of this process's other sequencer clients subscribed with
        `peer` in this direction; empty also when the sequencer cannot be asked.
    */
    std::vector<Address> ourPortsSubscribedWith (Address peer, Direction direction);

    /** Whether the subscription between our port and `peer` holds. */
    bool isSubscribed (Address ours, Address peer, Direction direction);

    bool canAsk() const noexcept { return handle != nullptr; }

private:
    bool isOurs (int client);

    _snd_seq* handle = nullptr;
    int ownClient = -1;

    JUCE_DECLARE_NON_COPYABLE (AlsaSubscriptions)
};
