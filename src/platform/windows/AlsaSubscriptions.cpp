#include "platform/AlsaSubscriptions.h"

// Windows has no ALSA sequencer to ask, and its MIDI ports have no client and
// port numbers: no port has an address, so nothing is ever reported
// subscribed, and the port system counts each open port as connected, as it
// does on Linux when the sequencer gives no answer.

AlsaSubscriptions::AlsaSubscriptions() = default;

AlsaSubscriptions::~AlsaSubscriptions() = default;

AlsaSubscriptions::Address AlsaSubscriptions::addressOf (const juce::String&)
{
    return {};
}

std::vector<AlsaSubscriptions::Address> AlsaSubscriptions::ourPortsSubscribedWith (Address, Direction)
{
    return {};
}

bool AlsaSubscriptions::isSubscribed (Address, Address, Direction)
{
    return true;
}

bool AlsaSubscriptions::isOurs (int)
{
    return false;
}
