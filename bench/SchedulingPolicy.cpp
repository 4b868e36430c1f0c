/*
 * Reads a thread's scheduling policy and real-time priority through pthreads, through the sched
 * calls, or from /proc, and names policies for reports and for cyclictest. The two direct readers
 * mask out SCHED_RESET_ON_FORK, so a policy compares by its base value. ofProcess returns the
 * highest real-time priority among another process's threads.
 */
#include "SchedulingPolicy.h"

#include <sched.h>

SchedulingPolicy SchedulingPolicy::of (pthread_t thread)
{
    int policy = SCHED_OTHER;
    sched_param parameters {};
    pthread_getschedparam (thread, &policy, &parameters);
    return { policy & ~SCHED_RESET_ON_FORK, parameters.sched_priority };
}

SchedulingPolicy SchedulingPolicy::ofKernelThread (pid_t thread)
{
    sched_param parameters {};
    sched_getparam (thread, &parameters);
    return { sched_getscheduler (thread) & ~SCHED_RESET_ON_FORK, parameters.sched_priority };
}

std::optional<pid_t> SchedulingPolicy::threadNamed (const juce::String& name)
{
    // Each directory under /proc/self/task is named by a thread id. Its comm file holds the
    // thread's name with a trailing newline, which trim removes. The first match wins.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return (pid_t) task.getFileName().getIntValue();

    return std::nullopt;
}

std::optional<SchedulingPolicy> SchedulingPolicy::ofProcess (pid_t pid, int expectedThreads)
{
    const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false);

    // While the process has not yet started all the threads it is expected to have, this returns
    // nothing rather than a partial answer.
    if (tasks.size() < expectedThreads)
        return std::nullopt;

    // Starts at SCHED_OTHER with priority 0, which is what comes back when no thread is real-time.
    SchedulingPolicy mostUrgent;

    for (const auto& task : tasks)
    {
        // The command name, in parentheses, may hold spaces: count the fields after it.
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        // Fields 40 (rt_priority) and 41 (policy) of proc(5), numbered from the state, field 3.
        if (fields.size() < 39)
            continue;

        // In the trimmed list, index 37 is field 40 (rt_priority) and index 38 is field 41
        // (policy); the struct takes the policy first.
        const SchedulingPolicy policy { fields[38].getIntValue(), fields[37].getIntValue() };

        // With >=, a later thread of equal priority replaces an earlier one, and a real-time
        // thread at priority 0 still beats the starting default.
        if (policy.isRealtime() && policy.priority >= mostUrgent.priority)
            mostUrgent = policy;
    }

    return mostUrgent;
}

juce::String SchedulingPolicy::describe() const
{
    // Any policy not listed here, SCHED_OTHER included, reads as SCHED_OTHER; only FIFO and RR
    // show a priority.
    switch (policy)
    {
        case SCHED_FIFO:
            return "SCHED_FIFO " + juce::String (priority);
        case SCHED_RR:
            return "SCHED_RR " + juce::String (priority);
        case SCHED_BATCH:
            return "SCHED_BATCH";
        case SCHED_IDLE:
            return "SCHED_IDLE";
        default:
            return "SCHED_OTHER";
    }
}

juce::String SchedulingPolicy::cyclictestName() const
{
    switch (policy)
    {
        case SCHED_FIFO:
            return "fifo";
        case SCHED_RR:
            return "rr";
        case SCHED_BATCH:
            return "batch";
        case SCHED_IDLE:
            return "idle";
        default:
            return "other";
    }
}
