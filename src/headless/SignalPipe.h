#pragma once

#include <csignal>

/** Turns SIGINT and SIGTERM into a readable byte on a pipe, so that the
    program ends from its message loop, not inside the signal handler. The
    handler only writes one byte (write is async-signal-safe). Restores the
    signals' previous handlers when it goes. One at a time per process.
*/
class SignalPipe
{
public:
    SignalPipe();
    ~SignalPipe();

    /** Becomes readable once a signal has arrived. */
    int getReadEnd() const noexcept { return readEnd; }

    /** Reads what the handler wrote; returns whether a signal had arrived. */
    bool drain() noexcept;

    SignalPipe (const SignalPipe&) = delete;
    SignalPipe& operator= (const SignalPipe&) = delete;

private:
    int readEnd = -1;
    struct sigaction previousInterrupt
    {
    }, previousTerminate {};
};
