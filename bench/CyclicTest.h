#pragma once

#include "SchedulingPolicy.h"

#include <optional>
#include <sys/types.h>
#include <vector>

/** Debian's cyclictest (rt-tests) as a child process: one measuring thread
    that sleeps a relative interval again and again, as the generator does,
    and notes how late each wake-up came. Its figures are the floor that any
    thread sleeping the same way on this machine can reach.
*/
class CyclicTest
{
public:
    /** Starts it: this many wake-ups at this interval, under this policy,
        its output written to this file.
    */
    CyclicTest (const SchedulingPolicy& policy, int intervalUs, int loops, const juce::File& output);

    /** Forks now and starts it later, with the policy that begin() passes:
        for a benchmark that is to give up root before it knows the policy
        (cyclictest insists on being allowed real time even when asked for
        ordinary scheduling, so a normal user cannot run it). Call while the
        process still has one thread; the child stays root and does nothing
        but wait for begin() or for this process to end.
    */
    CyclicTest (int intervalUs, int loops, const juce::File& output);

    /** Starts the cyclictest of the forking constructor with this policy. */
    bool begin (const SchedulingPolicy& policy);

    /** Waits for it to end; kills it only if it is still running long after it should have ended. */
    ~CyclicTest();

    bool isStarted() const noexcept { return pid > 0; }

    /** The policy that its measuring thread got, read while it runs: waits
        (bounded) for it to take the policy asked for, else tells what it has.
    */
    std::optional<SchedulingPolicy> readPolicy (const SchedulingPolicy& expected);

    /** Waits for it to end, at most this long; true when it ended by itself with status 0. */
    bool waitForEnd (int timeoutMs);

    /** The lateness of each wake-up, in microseconds, from its output. */
    std::vector<double> latenessUs() const;

private:
    static juce::StringArray argumentsFor (const SchedulingPolicy& policy, int intervalUs, int loops);

    pid_t pid = -1;
    int beginPipe = -1;
    int intervalUs = 0;
    int loops = 0;
    juce::File output;
    bool ended = false;
    int status = -1;

    JUCE_DECLARE_NON_COPYABLE (CyclicTest)
};
