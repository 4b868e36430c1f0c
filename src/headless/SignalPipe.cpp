#include "headless/SignalPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler's only state: the pipe's write end, set before the handlers are installed.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void writeSignalByte (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
    errno = savedErrno;
}
} // namespace

SignalPipe::SignalPipe()
{
    int ends[2];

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
    sigaction (SIGINT, &action, &previousInterrupt);
    sigaction (SIGTERM, &action, &previousTerminate);
}

SignalPipe::~SignalPipe()
{
    if (readEnd < 0)
        return;

    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTerminate, nullptr);
    ::close (writeEnd);
    writeEnd = -1;
    ::close (readEnd);
}

bool SignalPipe::drain() noexcept
{
    bool arrived = false;
    char bytes[16];

    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        arrived = true;

    return arrived;
}
