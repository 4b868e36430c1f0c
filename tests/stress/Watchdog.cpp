/*
 * Polls each probe every 50 ms on its own thread and aborts the process once one has returned the
 * same value for longer than stallLimitMs. Probes are added with watch before start, which records
 * their first values and launches the thread. stop sets the flag under the lock and joins the
 * thread, and the destructor calls stop as well; a second call finds nothing to join. The loop
 * holds the lock through each sweep, so getLongestStallMs waits out a sweep in progress.
 */
#include "Watchdog.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog (int stallLimitMsToUse)
    : stallLimitMs (stallLimitMsToUse)
{
}

Watchdog::~Watchdog()
{
    stop();
}

void Watchdog::watch (std::string name, Probe probe)
{
    watched.push_back ({ std::move (name), std::move (probe), std::nullopt, 0.0 });
}

void Watchdog::start()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    for (auto& w : watched)
    {
        w.lastValue = w.probe();
        w.lastMoveMs = now;
    }

    thread = std::thread ([this] { run(); });
}

void Watchdog::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

int Watchdog::getLongestStallMs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return longestStallMs;
}

void Watchdog::run()
{
    std::unique_lock<std::mutex> guard (lock);

    // wait_for returns true only once stopping is set, which ends the loop; otherwise each 50 ms
    // timeout runs one sweep.
    while (! wake.wait_for (guard, std::chrono::milliseconds (50), [this] { return stopping; }))
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        for (auto& w : watched)
        {
            const auto value = w.probe();

            if (! value.has_value() || value != w.lastValue)
            {
                w.lastValue = value;
                w.lastMoveMs = now;
                continue;
            }

            // For example, with the 2000 ms limit, a value unchanged since 1000 ms and read again
            // at 3100 ms has stalled 2100 ms and triggers the report.
            const auto stalledMs = (int) (now - w.lastMoveMs);
            longestStallMs = std::max (longestStallMs, stalledMs);

            if (stalledMs > stallLimitMs)
                reportDeadlock (w, now);
        }
    }
}

void Watchdog::reportDeadlock (const Watched& stuck, double nowMs)
{
    std::fprintf (stderr, "\nWatchdog: '%s' has made no progress for %d ms: deadlock.\n", stuck.name.c_str(), (int) (nowMs - stuck.lastMoveMs));

    for (const auto& w : watched)
        std::fprintf (stderr, "  %-12s last moved %6d ms ago, at %llu\n", w.name.c_str(), (int) (nowMs - w.lastMoveMs), (unsigned long long) w.lastValue.value_or (0));

    std::fflush (stderr);
    std::abort();
}
