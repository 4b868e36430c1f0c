#pragma once

#include <chrono>

/** Real-time scheduling through the desktop's RealtimeKit service
    (org.freedesktop.RealtimeKit1 on the system bus), for a process that may
    not set a real-time policy itself: a normal user without an rtprio limit.

    The service makes one thread of the asking process real-time (SCHED_RR) at
    a modest priority, provided the process has limited the CPU time that a
    real-time thread may take without blocking (RLIMIT_RTTIME). Every step of
    the request, connecting to the bus included, is bounded by one timeout;
    a missing bus, a missing service, a refusal or a bus that does not answer
    all leave the thread as it was.
*/
class RealtimeKit
{
public:
    /** How long a request may take in all. The service asks polkit, which
        on a busy machine takes tens of milliseconds (more than a second in
        an emulated one); the bound is what a bus that does not answer costs
        each start of the generator. A grant that comes after it still
        applies: the thread turns real-time from then on.
    */
    static constexpr std::chrono::milliseconds timeout { 3000 };

    /** Called by a thread as it starts, before its first step: when the
        thread is not real-time already (the system refused the framework's
        request), makes it SCHED_RR at the process's rtprio limit where that
        is above 0, or else asks RealtimeKit to make it real-time at the
        highest priority the service allows. Returns whether the thread is
        real-time afterwards, whichever way it became so.
    */
    static bool raiseCallingThreadIfOrdinary (std::chrono::milliseconds limit = timeout);

    /** Makes the calling thread SCHED_RR at the rtprio limit, if that is above 0. */
    static bool raiseCallingThreadToRtprioLimit();

    /** Whether the calling thread has a real-time policy, as the kernel sees it. */
    static bool isCallingThreadRealtime();

    /** Asks RealtimeKit to make the calling thread real-time, within the
        limit; true when the service granted it.
    */
    static bool requestForCallingThread (std::chrono::milliseconds limit);
};
