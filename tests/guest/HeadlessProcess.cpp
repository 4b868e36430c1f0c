/*
 * Runs a program as a child with its standard output discarded and its standard error on a
 * non-blocking pipe. readAvailable drains that pipe into one growing string, and waitForLine and
 * waitForExit call it between their checks, so errorOutput returns everything read so far.
 * waitForExit reaps the child once and records its status; the destructor kills and reaps a child
 * that was not seen to exit.
 */
#include "HeadlessProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

HeadlessProcess::HeadlessProcess (const std::string& program, const std::vector<std::string>& arguments)
{
    int ends[2];

    // With O_CLOEXEC, only the copy that dup2 puts on the child's standard error reaches the
    // child. If this fails, pid stays -1 and isStarted is false.
    if (pipe2 (ends, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> all { program };
    all.insert (all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& argument : all)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    // The parent closes its write end so that a read returns 0 once the child's copy closes, which
    // sets errorClosed.
    close (ends[1]);
    errorPipe = ends[0];
    fcntl (errorPipe, F_SETFL, O_NONBLOCK);
}

HeadlessProcess::~HeadlessProcess()
{
    if (pid > 0 && ! exited)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    if (errorPipe >= 0)
        close (errorPipe);
}

void HeadlessProcess::readAvailable (int timeoutMs)
{
    pollfd fd { errorPipe, POLLIN, 0 };

    if (poll (&fd, 1, timeoutMs) <= 0)
        return;

    char buffer[4096];

    ssize_t got;

    while ((got = read (errorPipe, buffer, sizeof (buffer))) > 0)
        collected.append (buffer, (size_t) got);

    if (got == 0)
        errorClosed = true;
}

bool HeadlessProcess::waitForLine (const std::string& text, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;

    for (;;)
    {
        if (collected.find (text) != std::string::npos)
            return true;

        const double left = end - nowMs();

        if (left <= 0.0 || errorClosed)
            return false;

        // The +1 keeps a wait below one millisecond (0.3 ms truncates to 0) from becoming a poll
        // that does not block.
        readAvailable ((int) left + 1);
    }
}

std::string HeadlessProcess::errorOutput()
{
    readAvailable (0);
    return collected;
}

void HeadlessProcess::signal (int signalNumber)
{
    if (pid > 0 && ! exited)
        kill (pid, signalNumber);
}

int HeadlessProcess::waitForExit (int timeoutMs)
{
    const double start = nowMs();

    while (! exited)
    {
        int raw = 0;
        const auto result = waitpid (pid, &raw, WNOHANG);

        if (result == pid)
        {
            exited = true;
            // A child ended by a signal gives -1, the same value as one that still runs.
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
            lastWaitMs = nowMs() - start;
            break;
        }

        if (result < 0 || nowMs() - start > timeoutMs)
            return -1;

        readAvailable (5);
    }

    readAvailable (0);
    return status;
}
