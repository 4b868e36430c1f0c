#include "CpuHogs.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

CpuHogs::CpuHogs (int count)
{
    // A shell loop, spawned rather than forked, so that nothing of this
    // process's threads is copied into the hogs.
    const char* argv[] = { "sh", "-c", "while :; do :; done", nullptr };

    for (int i = 0; i < count; ++i)
    {
        pid_t pid = -1;

        if (posix_spawnp (&pid, "sh", nullptr, nullptr, const_cast<char**> (argv), environ) == 0)
            pids.push_back (pid);
    }
}

CpuHogs::~CpuHogs()
{
    for (const auto pid : pids)
        kill (pid, SIGKILL);

    for (const auto pid : pids)
        waitpid (pid, nullptr, 0);
}
