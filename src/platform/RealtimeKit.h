#pragma once

#include <chrono>
#include <thread>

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

    /** Held by a thread for as long as it runs, from its start: when the
        thread is not real-time already (the system refused the framework's
        request), makes it SCHED_RR at the process's rtprio limit where that
        is above 0, or else asks RealtimeKit, from a helper thread, to make it
        real-time at the highest priority the service allows. The thread
        goes on at once with ordinary scheduling and turns real-time when the
        grant comes (a few milliseconds; hundreds on a loaded machine, whose
        polkit and bus run with ordinary scheduling too), so a start or a
        restart never waits for the bus. The destructor waits for the helper,
        at most the timeout, so that no request names a thread id after the
        thread has ended.
    */
    class Request
    {
    public:
        explicit Request (std::chrono::milliseconds limit = timeout);
        ~Request();

        /** Whether a request to the service was made, for the tests. */
        bool askedTheService() const noexcept { return helper.joinable(); }

    private:
        std::thread helper;

        Request (const Request&) = delete;
        Request& operator= (const Request&) = delete;
    };

    /** Makes the calling thread SCHED_RR at the rtprio limit, if that is above 0. */
    static bool raiseCallingThreadToRtprioLimit();

    /** Whether the calling thread has a real-time policy, as the kernel sees it. */
    static bool isCallingThreadRealtime();

    /** Asks RealtimeKit to make the calling thread real-time, within the
        limit; true when the service granted it.
    */
    static bool requestForCallingThread (std::chrono::milliseconds limit);

    /** The same for a thread of this process, by its kernel id. */
    static bool requestForThread (long threadId, std::chrono::milliseconds limit);
};
