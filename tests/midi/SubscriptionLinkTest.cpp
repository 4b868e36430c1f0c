/*
 * Checks SubscriptionLink, which finds the subscription that opening a port added by comparing the
 * address lists before and after. holds then judges whether the port is still connected. The
 * checker is asked only when one is given and exactly one new subscription with an address was
 * found. In every other row the port counts as connected and nothing is asked. The stub records
 * each question, so the test can check that it was asked at most once, about our address, the peer
 * and the given direction.
 */
#include "midi/SubscriptionLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Address = SubscriptionLink::Address;
using Direction = SubscriptionLink::Direction;

/** Answers as it is told, and notes what it was asked. */
struct StubChecker
{
    // Records every question before answering, so a case can check both how often the checker was
    // asked and with what arguments.
    bool isSubscribed (Address ours, Address peer, Direction direction)
    {
        asked.push_back ({ ours, peer, direction });
        return answer;
    }

    struct Question
    {
        Address ours, peer;
        Direction direction;
    };

    bool answer = false;
    std::vector<Question> asked;
};

// An open port is taken for gone only on the checker's word about the one
// subscription that opening it made; wherever that cannot be told, it counts
// as connected.
TEST (SubscriptionLink, ConnectedUnlessTheCheckerSaysTheOneNewSubscriptionIsGone)
{
    // ours is the only address any row adds as the single new subscription, so whenever the
    // checker is asked, the question must be about ours.
    const Address peer { 128, 0 }, old { 129, 0 }, other { 130, 1 }, ours { 131, 0 };

    struct Case
    {
        const char* what;
        bool checker;
        bool answer; // the checker's, if it is asked
        std::vector<Address> before, after;
        Direction direction;
        bool connected;
        bool asked;
    };

    // In the last row old is dropped and ours appears, and only ours counts as new. An address
    // counts as new only if it appears after and not before, and a vanished one does not stop the
    // check.
    const Case cases[] = {
        { "no checker", false, false, { old }, { old, ours }, Direction::toPort, true, false },
        { "no new subscription", true, false, { old }, { old }, Direction::toPort, true, false },
        { "no subscription at all", true, false, {}, {}, Direction::fromPort, true, false },
        { "two new subscriptions", true, false, { old }, { old, ours, other }, Direction::toPort, true, false },
        { "the new subscription's port has no address", true, false, { old }, { old, Address {} }, Direction::fromPort, true, false },
        { "one new, the checker says gone", true, false, { old }, { old, ours }, Direction::toPort, false, true },
        { "one new, the checker says subscribed", true, true, { old }, { old, ours }, Direction::toPort, true, true },
        { "one new from the port, the checker says gone", true, false, {}, { ours }, Direction::fromPort, false, true },
        { "one new while an old one went, the checker says gone", true, false, { old, other }, { ours, other }, Direction::fromPort, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StubChecker checker;
        checker.answer = c.answer;

        const auto found = SubscriptionLink::newSubscription (c.before, c.after);
        EXPECT_EQ (SubscriptionLink::holds (c.checker ? &checker : nullptr, found, peer, c.direction), c.connected);

        ASSERT_EQ (checker.asked.size(), c.asked ? 1u : 0u);

        if (c.asked)
        {
            EXPECT_EQ (checker.asked[0].ours, ours);
            EXPECT_EQ (checker.asked[0].peer, peer);
            EXPECT_EQ (checker.asked[0].direction, c.direction);
        }
    }
}
} // namespace
