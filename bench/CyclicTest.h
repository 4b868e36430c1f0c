#pragma once

#include "SchedulingPolicy.h"

#include <memory>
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

    /** Starts it with ordinary scheduling and asks the desktop's RealtimeKit
        to make its measuring thread real-time at this priority, as the
        generator of a normal user is made so: with the process's RLIMIT_RTTIME
        at the service's limit (rtkit-daemon's default, 200 ms). The wake-ups
        before the grant are in its output too; waits (bounded) for the grant.
    */
    static std::unique_ptr<CyclicTest> grantedByRealtimeKit (int priority, int intervalUs, int loops, const juce::File& output);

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
    CyclicTest (const SchedulingPolicy& policy, int intervalUs, int loops, const juce::File& output, const juce::StringArray& launcher);

    /** The kernel id of its measuring thread, once it runs (bounded wait). */
    std::optional<pid_t> measuringThread() const;

    pid_t pid = -1;
    juce::File output;
    bool ended = false;
    int status = -1;

    JUCE_DECLARE_NON_COPYABLE (CyclicTest)
};
