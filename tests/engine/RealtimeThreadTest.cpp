#include "engine/RealtimeThread.h"

#include "UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>

namespace
{
/** Notes the scheduling its work begins with, as the kernel has it, and ends. */
class SchedulingProbe : public RealtimeThread
{
public:
    SchedulingProbe() : RealtimeThread ("Scheduling probe") {}

    ~SchedulingProbe() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    /** Waits (bounded) for the work to have run; true when it has. */
    bool waitForTheWork() { return ran.wait (30000); }

    std::atomic<int> policy { -1 };
    std::atomic<int> priority { -1 };

private:
    void runAtTopPriority() override
    {
        sched_param parameters {};
        sched_getparam (0, &parameters);
        policy = sched_getscheduler (0) & ~SCHED_RESET_ON_FORK;
        priority = parameters.sched_priority;
        ran.signal();
    }

    juce::WaitableEvent ran;
};
} // namespace

TEST (RealtimeThread, WhereTheSystemAllowsItTheWorkRunsRealTimeAtTheTopPriorityFromItsStart)
{
    const int top = sched_get_priority_max (SCHED_RR);

    if (! UnprivilegedChild::canScheduleRealtime (top))
        GTEST_SKIP() << "this process may not start a thread at real-time priority " << top;

    SchedulingProbe probe;
    probe.startAtTopPriority();
    ASSERT_TRUE (probe.waitForTheWork());

    EXPECT_EQ (probe.policy.load(), SCHED_RR);
    EXPECT_EQ (probe.priority.load(), top);
}

TEST (RealtimeThread, WhereRealTimeIsRefusedTheWorkStillRunsWithOrdinaryScheduling)
{
    if (! UnprivilegedChild::isThisProcess())
    {
        EXPECT_TRUE (UnprivilegedChild::runThisTest());
        return;
    }

    ASSERT_FALSE (UnprivilegedChild::canScheduleRealtime());

    // No bus: the desktop's RealtimeKit cannot grant while the probe looks.
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondulo-no-bus", 1);

    SchedulingProbe probe;
    probe.startAtTopPriority();
    ASSERT_TRUE (probe.waitForTheWork());

    EXPECT_EQ (probe.policy.load(), SCHED_OTHER);
}
