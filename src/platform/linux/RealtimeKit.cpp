#include "platform/RealtimeKit.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* objectPath = "/org/freedesktop/RealtimeKit1";

using Clock = std::chrono::steady_clock;

struct BusCloser
{
    // Closes without flushing: flushing could wait on a bus that does not read.
    void operator() (sd_bus* bus) const { sd_bus_close_unref (bus); }
};

struct SlotReleaser
{
    void operator() (sd_bus_slot* slot) const { sd_bus_slot_unref (slot); }
};

struct MessageReleaser
{
    void operator() (sd_bus_message* message) const { sd_bus_message_unref (message); }
};

using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Slot = std::unique_ptr<sd_bus_slot, SlotReleaser>;
using Message = std::unique_ptr<sd_bus_message, MessageReleaser>;

/** One method call in flight: its reply, once it has come, unless it was an error. */
struct PendingCall
{
    Slot slot;
    bool answered = false;
    Message reply;

    static int onReply (sd_bus_message* message, void* userData, sd_bus_error*)
    {
        auto& call = *static_cast<PendingCall*> (userData);
        call.answered = true;

        if (! sd_bus_message_is_method_error (message, nullptr))
            call.reply.reset (sd_bus_message_ref (message));

        return 0;
    }
};

/** sd-bus's blocking calls wait up to its own 25 s default, and connecting
    (authentication, the bus's Hello) is done lazily inside them; so every call
    here is asynchronous, and this loop drives the connection until the calls
    are answered or the deadline has passed.
*/
bool waitForAnswers (sd_bus* bus, std::initializer_list<const PendingCall*> calls, Clock::time_point deadline)
{
    for (;;)
    {
        if (std::all_of (calls.begin(), calls.end(), [] (const PendingCall* c) { return c->answered; }))
            return true;

        const auto processed = sd_bus_process (bus, nullptr);

        if (processed < 0)
            return false;

        if (processed > 0)
            continue;

        const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - Clock::now());

        if (left.count() <= 0)
            return false;

        if (sd_bus_wait (bus, (uint64_t) left.count()) < 0)
            return false;
    }
}

bool startPropertyRead (sd_bus* bus, const char* property, PendingCall& call)
{
    sd_bus_slot* slot = nullptr;
    const auto r = sd_bus_call_method_async (bus, &slot, service, objectPath, "org.freedesktop.DBus.Properties", "Get", &PendingCall::onReply, &call, "ss", service, property);
    call.slot.reset (slot);
    return r >= 0;
}

template <typename Value>
std::optional<Value> readVariant (const PendingCall& call, const char* type)
{
    Value value {};

    if (call.reply == nullptr || sd_bus_message_read (call.reply.get(), "v", type, &value) < 0)
        return std::nullopt;

    return value;
}

/** The service grants only to a process whose real-time threads cannot run
    for longer than it allows without blocking; lowers the limit to that, as
    other clients of the service do. The generator blocks at every step.
*/
bool limitRealtimeCpuTime (int64_t maxUs)
{
    if (maxUs <= 0)
        return false;

    rlimit limit {};

    if (getrlimit (RLIMIT_RTTIME, &limit) != 0)
        return false;

    const auto allowed = (rlim_t) maxUs;

    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= allowed)
        return true;

    limit.rlim_cur = std::min (limit.rlim_cur, allowed);
    limit.rlim_max = allowed;
    return setrlimit (RLIMIT_RTTIME, &limit) == 0;
}
} // namespace

RealtimeKit::Request::Request (std::chrono::milliseconds limit)
{
    if (isCallingThreadRealtime() || raiseCallingThreadToRtprioLimit())
        return;

    const auto threadId = (long) gettid();
    helper = std::thread ([threadId, limit] {
        // A new thread takes its creator's name; this one must not pass for the generator in ps.
        pthread_setname_np (pthread_self(), "RealtimeKit");
        requestForThread (threadId, limit);
    });
}

RealtimeKit::Request::~Request()
{
    if (helper.joinable())
        helper.join();
}

bool RealtimeKit::raiseCallingThreadToRtprioLimit()
{
    // The framework asks for the top priority, 99, which a user with a lower
    // rtprio limit (95 for Debian's audio group) is refused as a whole.
    rlimit limit {};

    if (getrlimit (RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0)
        return false;

    const sched_param priority { (int) std::min<rlim_t> (limit.rlim_cur, (rlim_t) sched_get_priority_max (SCHED_RR)) };
    return pthread_setschedparam (pthread_self(), SCHED_RR, &priority) == 0;
}

bool RealtimeKit::isCallingThreadRealtime()
{
    // The kernel's answer: glibc's pthread_getschedparam reports the policy
    // the thread was created with, not one that the service set since.
    const auto policy = sched_getscheduler (0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

bool RealtimeKit::requestForCallingThread (std::chrono::milliseconds limit)
{
    return requestForThread ((long) gettid(), limit);
}

bool RealtimeKit::requestForThread (long threadId, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;

    sd_bus* opened = nullptr;

    // Connects without blocking; a missing bus fails here at once.
    if (sd_bus_open_system (&opened) < 0)
        return false;

    const Bus bus (opened);

    PendingCall priority, cpuTime;

    if (! startPropertyRead (bus.get(), "MaxRealtimePriority", priority)
        || ! startPropertyRead (bus.get(), "RTTimeUSecMax", cpuTime)
        || ! waitForAnswers (bus.get(), { &priority, &cpuTime }, deadline))
        return false;

    const auto maxPriority = readVariant<int32_t> (priority, "i");
    const auto maxCpuTimeUs = readVariant<int64_t> (cpuTime, "x");

    if (! maxPriority || ! maxCpuTimeUs || ! limitRealtimeCpuTime (*maxCpuTimeUs))
        return false;

    const auto granted = std::clamp ((int) *maxPriority, sched_get_priority_min (SCHED_RR), sched_get_priority_max (SCHED_RR));

    PendingCall request;
    sd_bus_slot* slot = nullptr;
    const auto sent = sd_bus_call_method_async (bus.get(), &slot, service, objectPath, service, "MakeThreadRealtime", &PendingCall::onReply, &request, "tu", (uint64_t) threadId, (uint32_t) granted);
    request.slot.reset (slot);

    return sent >= 0 && waitForAnswers (bus.get(), { &request }, deadline) && request.reply != nullptr;
}
