/*
 * Runs cyclictest as a child process in one of two ways: spawned at once with a known policy, or
 * forked early and left waiting on a pipe until begin() writes it a "policy priority" line.
 * argumentsFor builds the command line for both paths. Standard output goes to the output file and
 * standard error to /dev/null. readPolicy polls the child while it runs, waitForEnd reaps it and
 * keeps its exit status (which the destructor relies on before resorting to SIGKILL), and
 * latenessUs parses the file once the run is over.
 */
#include "CyclicTest.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

juce::StringArray CyclicTest::argumentsFor (const SchedulingPolicy& policy, int intervalUs, int loops)
{
    // -r: a relative sleep, as the generator's; -v -N: every wake-up's
    // lateness in nanoseconds; --default-system: leave the machine's power
    // management alone, as the generator finds it.
    juce::StringArray arguments { "cyclictest",
                                  "-q",
                                  "-t1",
                                  "-r",
                                  "-v",
                                  "-N",
                                  "--default-system",
                                  "-i",
                                  juce::String (intervalUs),
                                  "-l",
                                  juce::String (loops) };

    // -p alone switches cyclictest to SCHED_FIFO: the policy comes after it,
    // and an ordinary policy goes without it.
    if (policy.isRealtime())
        arguments.addArray ({ "-p", juce::String (policy.priority) });

    arguments.add ("--policy=" + policy.cyclictestName());
    return arguments;
}

CyclicTest::CyclicTest (const SchedulingPolicy& policy, int intervalUsToUse, int loopsToRun, const juce::File& outputFile)
    : intervalUs (intervalUsToUse), loops (loopsToRun), output (outputFile)
{
    auto arguments = argumentsFor (policy, intervalUs, loops);
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // These file actions take effect only in the child: its standard output becomes the output
    // file, truncated first, and its standard error is discarded.
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    // On failure pid stays -1, so isStarted is false and readPolicy, waitForEnd and the destructor
    // return without touching any process.
    if (posix_spawnp (&pid, "cyclictest", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
}

CyclicTest::CyclicTest (int intervalUsToUse, int loopsToRun, const juce::File& outputFile)
    : intervalUs (intervalUsToUse), loops (loopsToRun), output (outputFile)
{
    int fds[2] = { -1, -1 };

    if (pipe (fds) != 0)
        return;

    // From here the child holds a copy of both pipe ends; each side closes the end it does not
    // use.
    pid = fork();

    if (pid == 0)
    {
        // Without closing its copy of the write end, the child's read would never see end of file,
        // and it would hang if the parent never calls begin().
        close (fds[1]);
        // If the parent dies, the kernel kills this child, so a child still running as root does
        // not outlive it.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // "policy priority", or the end of the pipe when the parent gives up.
        char line[64] = {};
        // Blocks until begin() writes its line or the parent closes the write end (the destructor
        // does this); end of file gives length 0 and exits 1.
        const auto length = read (fds[0], line, sizeof (line) - 1);
        int policy = SCHED_OTHER, priority = 0;

        if (length <= 0 || std::sscanf (line, "%d %d", &policy, &priority) != 2)
            _exit (1);

        auto arguments = argumentsFor ({ policy, priority }, intervalUs, loops);
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.toRawUTF8()));

        argv.push_back (nullptr);
        const int out = open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devNull = open ("/dev/null", O_WRONLY);

        if (out < 0 || devNull < 0 || dup2 (out, 1) < 0 || dup2 (devNull, 2) < 0)
            _exit (1);

        // _exit rather than exit, so that the forked copy runs none of the parent's exit handlers
        // or static destructors.
        execvp (argv[0], argv.data());
        _exit (127);
    }

    close (fds[0]);

    if (pid < 0)
        close (fds[1]);
    else
        beginPipe = fds[1];
}

bool CyclicTest::begin (const SchedulingPolicy& policy)
{
    if (beginPipe < 0)
        return false;

    const auto line = juce::String (policy.policy) + " " + juce::String (policy.priority) + "\n";
    // True only if the whole line went out in one write; the pipe is closed either way, so the
    // child gets either the line or end of file.
    const bool sent = write (beginPipe, line.toRawUTF8(), (size_t) line.getNumBytesAsUTF8()) == (ssize_t) line.getNumBytesAsUTF8();
    close (beginPipe);
    beginPipe = -1;
    return sent;
}

CyclicTest::~CyclicTest()
{
    if (beginPipe >= 0)
        close (beginPipe);

    // Once waitForEnd has reaped the child, its pid must not be waited on again.
    if (pid <= 0 || ended)
        return;

    if (! waitForEnd (5000))
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

std::optional<SchedulingPolicy> CyclicTest::readPolicy (const SchedulingPolicy& expected)
{
    if (pid <= 0)
        return std::nullopt;

    // Its main thread and its measuring thread, which sets its own policy once it runs.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    std::optional<SchedulingPolicy> seen;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        seen = SchedulingPolicy::ofProcess (pid, 2);

        // If the expected policy never appears within 3 s, the last reading is returned, which may
        // be nullopt.
        if (seen == expected)
            break;

        juce::Thread::sleep (5);
    }

    return seen;
}

bool CyclicTest::waitForEnd (int timeoutMs)
{
    if (pid <= 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! ended)
    {
        // WNOHANG lets the loop poll every 10 ms until the deadline; status is kept, so later
        // calls after ended give the same verdict without waiting again.
        if (waitpid (pid, &status, WNOHANG) == pid)
            ended = true;
        else if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        else
            juce::Thread::sleep (10);
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

std::vector<double> CyclicTest::latenessUs() const
{
    std::vector<double> lateness;

    // Lines of -v: "thread: loop: lateness", the lateness in ns with -N.
    for (const auto& line : juce::StringArray::fromLines (output.loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, ":", "");

        // For example, "0: 12: 4321" splits into "0", " 12" and " 4321", giving 4.321 us; header
        // lines fail the digit checks and are skipped.
        if (fields.size() == 3 && fields[0].trim().containsOnly ("0123456789") && fields[2].trim().containsOnly ("0123456789") && fields[2].trim().isNotEmpty())
            lateness.push_back (fields[2].trim().getDoubleValue() / 1000.0);
    }

    return lateness;
}
