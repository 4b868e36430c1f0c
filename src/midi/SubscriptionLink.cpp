/*
 * Finds our own subscription as the single address that appears after opening but not before.
 */
#include "midi/SubscriptionLink.h"

#include <algorithm>

SubscriptionLink::Address SubscriptionLink::newSubscription (const std::vector<Address>& before, const std::vector<Address>& after)
{
    Address ours;
    int found = 0;

    for (const auto& address : after)
    {
        if (std::find (before.begin(), before.end(), address) == before.end())
        {
            ours = address;
            ++found;
        }
    }

    // Zero new addresses, or two or more, give a default Address.
    return found == 1 ? ours : Address {};
}
