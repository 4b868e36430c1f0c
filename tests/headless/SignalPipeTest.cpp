/*
 * Tests SignalPipe. While one exists, SIGINT and SIGTERM raise its end flag, SIGHUP its reload
 * flag and SIGUSR1 its report flag. drain() returns the flags raised since the last drain and
 * clears them. Destroying it puts back the SIGHUP handler that was there before.
 */
#include "headless/SignalPipe.h"

#include <gtest/gtest.h>

#include <csignal>

TEST (SignalPipe, TellsWhichSignalsCame)
{
    struct Case
    {
        const char* what;
        std::vector<int> raised;
        bool end, reload, report;
    };

    // Repeats of one signal collapse into a single flag. Ending and reporting can both be set by
    // one drain.
    const Case cases[] = {
        { "SIGINT", { SIGINT }, true, false, false },
        { "SIGTERM", { SIGTERM }, true, false, false },
        { "SIGHUP", { SIGHUP }, false, true, false },
        { "SIGUSR1", { SIGUSR1 }, false, false, true },
        { "SIGHUP twice and SIGUSR1", { SIGHUP, SIGUSR1, SIGHUP }, false, true, true },
        { "SIGUSR1, then SIGTERM", { SIGUSR1, SIGTERM }, true, false, true },
    };

    SignalPipe signals;
    // A usable read end is non-negative.
    ASSERT_GE (signals.getReadEnd(), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // raise() runs the handler on this thread before it returns.
        for (const auto signal : c.raised)
            ASSERT_EQ (std::raise (signal), 0);

        const auto arrived = signals.drain();
        EXPECT_EQ (arrived.end, c.end);
        EXPECT_EQ (arrived.reload, c.reload);
        EXPECT_EQ (arrived.report, c.report);
        EXPECT_TRUE (arrived.any());

        // drain() clears what it returned, so a second drain right away finds nothing.
        EXPECT_FALSE (signals.drain().any()) << "each signal is told once";
    }
}

TEST (SignalPipe, GivesTheSignalsBackWhenItGoes)
{
    struct sigaction before
    {
    };
    // With a null new action, sigaction only reads the handler in place.
    sigaction (SIGHUP, nullptr, &before);

    {
        SignalPipe signals;
        struct sigaction during
        {
        };
        sigaction (SIGHUP, nullptr, &during);
        EXPECT_NE (during.sa_handler, before.sa_handler);
    }

    struct sigaction after
    {
    };
    sigaction (SIGHUP, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}
