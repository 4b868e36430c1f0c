#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** Watches the progress of the threads of a test from a thread of its own, and
    ends the process when one of them stands still for longer than the limit: a
    thread that gets nowhere for seconds is deadlocked, and ending the process
    with the names of the stuck threads says more than ctest's timeout would.

    Each watched thread is a probe that reads, without blocking, a number that
    changes as the thread gets on; a probe that returns nothing is not expected
    to move just now (a generator that is switched off).
*/
class Watchdog
{
public:
    using Probe = std::function<std::optional<std::uint64_t>()>;

    explicit Watchdog (int stallLimitMs = 2000);
    ~Watchdog();

    /** Adds a probe; call before start. */
    void watch (std::string name, Probe probe);

    void start();
    void stop();

    /** The longest that any probe stood still while it was expected to move. */
    int getLongestStallMs() const;

private:
    struct Watched
    {
        std::string name;
        Probe probe;
        std::optional<std::uint64_t> lastValue;
        double lastMoveMs = 0.0;
    };

    void run();
    [[noreturn]] void reportDeadlock (const Watched& stuck, double nowMs);

    const int stallLimitMs;
    std::vector<Watched> watched;
    std::thread thread;

    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    int longestStallMs = 0;
};
