#include "platform/linux/QueueTimeBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
TEST (QueueTimeBase, KnowsNothingBeforeItsFirstReading)
{
    QueueTimeBase base;
    EXPECT_FALSE (base.counterMsOf (10.0).has_value());
}

TEST (QueueTimeBase, TakesTheCounterAfterTheReadingAsTheQueuesTime)
{
    // Queue time 12.5 read between counter 5000.000 and 5000.010: the queue's
    // time was at most 12.5 when the counter read 5000.010.
    QueueTimeBase base;
    ASSERT_TRUE (base.take (5000.0, 12.5, 5000.010));
    EXPECT_NEAR (*base.counterMsOf (12.5), 5000.010, 1.0e-9);
    EXPECT_NEAR (*base.counterMsOf (1012.5), 6000.010, 1.0e-9);
}

TEST (QueueTimeBase, KeepsTheTightestBound)
{
    struct Case
    {
        const char* name;
        double laterByMs, boundMs; // the new reading's bound, against the kept one's 0
        bool taken;
    };

    // A kept bound loosens by a hundredth of a microsecond a millisecond.
    const Case cases[] = {
        { "a tighter one, at once", 1.0, -0.004, true },
        { "one as tight, a moment later", 1.0, 0.0, true },
        { "a looser one, at once", 1.0, 0.010, false },
        { "a lagging queue's, a minute later", 60000.0, 3.0, false },
        { "a slightly looser one, a second later", 1000.0, 0.008, true },
        { "a lagging queue's, after a long silence", 400000.0, 3.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QueueTimeBase base;
        ASSERT_TRUE (base.take (999.99, 0.0, 1000.0));

        // The new reading is 5 microseconds wide.
        const double after = 1000.0 + c.laterByMs;
        EXPECT_EQ (base.take (after - 0.005, after - 1000.0 - c.boundMs, after), c.taken);
        EXPECT_NEAR (*base.counterMsOf (0.0), c.taken ? 1000.0 + c.boundMs : 1000.0, 1.0e-9);
    }
}

TEST (QueueTimeBase, RefusesWhatIsNoReading)
{
    const double nan = std::nan ("");
    const double inf = INFINITY;

    struct Case
    {
        double before, queue, after;
    };

    for (const auto& c : { Case { 10.0, 0.0, 9.0 }, Case { nan, 0.0, 1.0 }, Case { 0.0, inf, 1.0 }, Case { 0.0, 0.0, nan }, Case { -inf, 0.0, inf } })
    {
        QueueTimeBase base;
        EXPECT_FALSE (base.take (c.before, c.queue, c.after));
        EXPECT_FALSE (base.counterMsOf (0.0).has_value());
    }
}

TEST (QueueTimeBase, FollowsDriftForAnHourThroughLaggingAndInterruptedReadings)
{
    // The queue's timer runs 5 parts per million fast or slow against the
    // counter. The thread reads both at each wake, 48 times a second, each
    // reading a few microseconds wide; in one in fifty the queue lags by up
    // to 10 ms, and one in fifty is interrupted for up to 3 ms after the
    // queue was read, as seen in the test guest under load.
    for (const double rate : { 1.0 + 5.0e-6, 1.0 - 5.0e-6 })
    {
        SCOPED_TRACE (rate);
        std::mt19937 random (7);
        std::uniform_real_distribution<double> usual (0.002, 0.020), lag (0.5, 10.0), interrupted (0.5, 3.0), where (0.0, 1.0);

        const auto queueAt = [rate] (double counterMs) { return (counterMs - 100.0) * rate; };
        QueueTimeBase base;
        double worstMs = 0.0;

        for (double counterMs = 100.0; counterMs < 3600.0e3; counterMs += 1000.0 / 48.0)
        {
            double width = usual (random);
            const double readAt = counterMs + where (random) * width;
            double queueMs = queueAt (readAt);
            const auto dice = random() % 50;

            if (dice == 0)
                queueMs -= lag (random);
            else if (dice == 1)
                width += interrupted (random);

            base.take (counterMs, queueMs, counterMs + width);

            // An event that arrived 10 ms before this wake, stamped with the queue's time then.
            const double arrivedMs = counterMs - 10.0;
            worstMs = std::max (worstMs, std::abs (*base.counterMsOf (queueAt (arrivedMs)) - arrivedMs));
        }

        // Kept for good, the first reading would be 18 ms off at the end;
        // taking every reading as it came, up to 10 ms off at a lag.
        EXPECT_LT (worstMs, 0.05);
    }
}
} // namespace
