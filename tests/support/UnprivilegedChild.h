#pragma once

#include <gtest/gtest.h>

#include <sched.h>

/** Runs the current test a second time in a child process that has no right
    to real-time scheduling, the way a normal user runs the program: the soft
    and hard RLIMIT_RTPRIO are 0, and when the tests run as root the child
    also takes the uid, gid and groups of an unprivileged user (nobody unless
    told otherwise), which leaves it no capabilities, and cannot gain new
    privileges through a set-user-ID program.

    The child is this test program again, started fresh (fork, drop the
    rights, exec) with a filter that selects only the current test, and with
    ONDULO_UNPRIVILEGED_CHILD set, so nothing of the parent's threads or
    state reaches it. Its output goes where the parent's goes.

    A test asks which side it is on:

        TEST (Suite, WithoutRealtime)
        {
            if (! UnprivilegedChild::isThisProcess())
            {
                EXPECT_TRUE (UnprivilegedChild::runThisTest());
                return;
            }

            // Only the child gets here.
            ASSERT_FALSE (UnprivilegedChild::canScheduleRealtime());
            ...
        }

    The parent's assertion fails when the child's test fails, when the child
    cannot be started or cannot drop its rights, and when it has not ended
    within the time limit (it is then killed and reaped). The child dies
    with its parent.

    The test program and the directories above it must be readable and
    executable by the unprivileged user; the child may write nothing where
    that user may not.
*/
class UnprivilegedChild
{
public:
    /** True in the child that runThisTest started. */
    static bool isThisProcess();

    /** Runs the current test in a child without the right to real time, as
        the named user when running as root, and waits for it to end.
    */
    static ::testing::AssertionResult runThisTest (const char* user = "nobody", int timeoutMs = 120000);

    /** Whether this process may start a thread with a real-time policy
        (SCHED_RR, the policy the framework asks for) right now, at the given
        priority; by default the lowest.
    */
    static bool canScheduleRealtime (int priority = sched_get_priority_min (SCHED_RR));
};
