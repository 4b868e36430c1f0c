#pragma once

#include <csignal>

/** Turns SIGINT, SIGTERM, SIGHUP and SIGUSR1 into bytes on a pipe, so that
    the program ends, reloads its settings or reports from its message loop,
    not inside the signal handler. The handler only writes the signal's
    number as one byte (write is async-signal-safe). Restores the signals'
    previous handlers when it goes. One at a time per process.
*/
class SignalPipe
{
public:
    SignalPipe();
    ~SignalPipe();

    /** Becomes readable once a signal has arrived. */
    int getReadEnd() const noexcept { return readEnd; }

    /** Which signals came since the last drain. */
    struct Arrived
    {
        bool end = false; // SIGINT or SIGTERM
        bool reload = false; // SIGHUP
        bool report = false; // SIGUSR1

        bool any() const noexcept { return end || reload || report; }
    };

    /** Reads what the handler wrote. */
    Arrived drain() noexcept;

    SignalPipe (const SignalPipe&) = delete;
    SignalPipe& operator= (const SignalPipe&) = delete;

private:
    static constexpr int signalCount = 4;
    static const int watched[signalCount];

    int readEnd = -1;
    struct sigaction previous[signalCount]
    {
    };
};
