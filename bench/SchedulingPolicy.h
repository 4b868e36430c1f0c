#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <pthread.h>

/** How the kernel schedules a thread: its policy (SCHED_OTHER, SCHED_RR...)
    and its real-time priority, as the benchmarks read and report them.
*/
struct SchedulingPolicy
{
    int policy = SCHED_OTHER;
    int priority = 0;

    /** The policy of a running thread of this process, as the framework set
        it: glibc reports the policy a thread was created with, so a change
        made since by another process (RealtimeKit) does not show here.
    */
    static SchedulingPolicy of (pthread_t thread);

    /** The policy of a thread by its kernel id, as the kernel has it now. */
    static SchedulingPolicy ofKernelThread (pid_t thread);

    /** The kernel id of this process's thread of that name, if there is one. */
    static std::optional<pid_t> threadNamed (const juce::String& name);

    /** The most urgent policy among the threads of another process, from
        /proc/PID/task/TID/stat; nothing while the process has fewer threads
        than expected.
    */
    static std::optional<SchedulingPolicy> ofProcess (pid_t pid, int expectedThreads);

    bool isRealtime() const noexcept { return policy == SCHED_FIFO || policy == SCHED_RR; }

    /** e.g. "SCHED_RR 99" or "SCHED_OTHER". */
    juce::String describe() const;

    /** The name that cyclictest's --policy takes. */
    juce::String cyclictestName() const;

    bool operator== (const SchedulingPolicy& other) const noexcept { return policy == other.policy && priority == other.priority; }
};
