/*
 * Installs handlers for the watched signals that write each signal's number as a byte to a pipe,
 * and drain reads the bytes back as flags for the message loop to act on. The constructor sets the
 * shared write end before it installs the handlers, and the destructor restores the previous
 * handlers before it closes that end.
 */
#include "headless/SignalPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler's only state: the pipe's write end, set before the handlers are installed.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void writeSignalByte (int signal)
{
    // The handler may interrupt code between a failing call and its reading of errno, so errno is
    // put back as it was found.
    const int savedErrno = errno;
    const auto byte = (unsigned char) signal;
    [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
    errno = savedErrno;
}
} // namespace

const int SignalPipe::watched[signalCount] = { SIGINT, SIGTERM, SIGHUP, SIGUSR1 };

SignalPipe::SignalPipe()
{
    int ends[2];

    // Non-blocking, so a full pipe drops the byte instead of stalling the handler, and drain's
    // loop ends on an empty pipe. If this fails, readEnd stays -1, no handler is installed and the
    // destructor does nothing.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];

    struct sigaction action
    {
    };
    action.sa_handler = writeSignalByte;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (int i = 0; i < signalCount; ++i)
        sigaction (watched[i], &action, &previous[i]);
}

SignalPipe::~SignalPipe()
{
    if (readEnd < 0)
        return;

    for (int i = 0; i < signalCount; ++i)
        sigaction (watched[i], &previous[i], nullptr);

    ::close (writeEnd);
    writeEnd = -1;
    ::close (readEnd);
}

SignalPipe::Arrived SignalPipe::drain() noexcept
{
    Arrived arrived;
    unsigned char bytes[16];
    ssize_t count = 0;

    while ((count = ::read (readEnd, bytes, sizeof (bytes))) > 0)
    {
        for (ssize_t i = 0; i < count; ++i)
        {
            const int signal = bytes[i];
            arrived.end = arrived.end || signal == SIGINT || signal == SIGTERM;
            arrived.reload = arrived.reload || signal == SIGHUP;
            arrived.report = arrived.report || signal == SIGUSR1;
        }
    }

    return arrived;
}
