#pragma once

#include "platform/AlsaSubscriptions.h"

#include <vector>

/** Whether a port this program opened still reaches the port it was opened
    on, told by the sequencer's subscription between the two (see
    AlsaSubscriptions).

    JUCE does not tell which of its ports it created, so an opening compares
    this process's subscriptions with the chosen port before and after: the
    one that is new is ours. Where that cannot be told (no sequencer to ask,
    no new subscription or several, our port without an address), the port
    counts as connected, as it did before anyone asked: a port is never taken
    for gone for want of an answer.

    Pure: the subscriptions come in as lists, and the checker is passed in.
*/
class SubscriptionLink
{
public:
    using Address = AlsaSubscriptions::Address;
    using Direction = AlsaSubscriptions::Direction;

    /** Our port: the one address of `after` that is not in `before`; an
        invalid address unless exactly one is new.
    */
    static Address newSubscription (const std::vector<Address>& before, const std::vector<Address>& after);

    /** Whether our port counts as connected with `peer`: the answer of
        `checker->isSubscribed (ours, peer, direction)` where there is a
        checker and our port has an address, connected otherwise.
    */
    template <typename Checker>
    static bool holds (Checker* checker, Address ours, Address peer, Direction direction)
    {
        if (checker == nullptr || ! ours.isValid())
            return true;

        return checker->isSubscribed (ours, peer, direction);
    }
};
