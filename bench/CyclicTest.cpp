#include "CyclicTest.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

CyclicTest::CyclicTest (const SchedulingPolicy& policy, int intervalUs, int loops, const juce::File& outputFile)
    : CyclicTest (policy, intervalUs, loops, outputFile, {})
{
}

CyclicTest::CyclicTest (const SchedulingPolicy& policy, int intervalUs, int loops, const juce::File& outputFile, const juce::StringArray& launcher)
    : output (outputFile)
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
                                  "--policy=" + policy.cyclictestName(),
                                  "-p",
                                  juce::String (policy.isRealtime() ? policy.priority : 0),
                                  "-i",
                                  juce::String (intervalUs),
                                  "-l",
                                  juce::String (loops) };

    arguments.insertArray (0, launcher.begin(), launcher.size());
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
}

std::unique_ptr<CyclicTest> CyclicTest::grantedByRealtimeKit (int priority, int intervalUs, int loops, const juce::File& outputFile)
{
    const juce::StringArray launcher { "prlimit", "--rttime=200000:200000", "--" };
    std::unique_ptr<CyclicTest> cyclictest (new CyclicTest ({ SCHED_OTHER, 0 }, intervalUs, loops, outputFile, launcher));
    const auto thread = cyclictest->measuringThread();

    if (! thread)
        return cyclictest;

    // dbus-send, the bus's own client: the service grants a thread of another
    // process to a caller of the same user.
    juce::ChildProcess request;
    const juce::StringArray command { "dbus-send",
                                      "--system",
                                      "--print-reply",
                                      "--reply-timeout=5000",
                                      "--dest=org.freedesktop.RealtimeKit1",
                                      "/org/freedesktop/RealtimeKit1",
                                      "org.freedesktop.RealtimeKit1.MakeThreadRealtimeWithPID",
                                      "uint64:" + juce::String (cyclictest->pid),
                                      "uint64:" + juce::String (*thread),
                                      "uint32:" + juce::String (priority) };

    if (request.start (command))
        request.waitForProcessToFinish (10000);

    return cyclictest;
}

std::optional<pid_t> CyclicTest::measuringThread() const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;

    while (pid > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getFileName().getIntValue() != pid && task.getChildFile ("comm").loadFileAsString().trim() == "cyclictest")
                return (pid_t) task.getFileName().getIntValue();

        juce::Thread::sleep (2);
    }

    return std::nullopt;
}

CyclicTest::~CyclicTest()
{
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

        if (fields.size() == 3 && fields[0].trim().containsOnly ("0123456789") && fields[2].trim().containsOnly ("0123456789") && fields[2].trim().isNotEmpty())
            lateness.push_back (fields[2].trim().getDoubleValue() / 1000.0);
    }

    return lateness;
}
