// The generator of a normal user, beside the desktop's RealtimeKit or without
// it. Run by tests/guest/realtimekit, as a user without the right to real
// time, on the private bus of scripts/realtimekit-session; each test names
// the situation it expects and says so when it does not find it.

#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"
#include "platform/RealtimeKit.h"

#include "InMemoryMidiPortSystem.h"
#include "UnprivilegedChild.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
struct KernelPolicy
{
    int policy = -1;
    int priority = 0;

    bool isRealtime() const { return policy == SCHED_RR || policy == SCHED_FIFO; }
};

/** The kernel id of this process's one thread of that name. */
std::optional<pid_t> threadNamed (const juce::String& name)
{
    std::optional<pid_t> found;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            found = (pid_t) task.getFileName().getIntValue();

    return found;
}

/** As the kernel has it: glibc's pthread_getschedparam would still report
    the policy the thread was created with.
*/
KernelPolicy policyOf (pid_t thread)
{
    sched_param parameters {};
    sched_getparam (thread, &parameters);
    return { sched_getscheduler (thread) & ~SCHED_RESET_ON_FORK, parameters.sched_priority };
}

/** A core linked to a port manager with an open output in memory, as the panel builds it. */
class NormalUser : public ::testing::Test
{
protected:
    NormalUser() { engine.getMidiDevice().setMidiOutput (0); }

    void SetUp() override
    {
        ASSERT_NE (geteuid(), 0u) << "run as a normal user";
        ASSERT_FALSE (UnprivilegedChild::canScheduleRealtime (sched_get_priority_max (SCHED_RR))) << "this user may start a thread at the framework's real-time priority by itself";
    }

    /** Starts the generator, waits for its first messages and reads its thread's policy. */
    KernelPolicy startAndReadPolicy()
    {
        ports.clearSent();
        core.start();
        EXPECT_TRUE (waitFor ([&] { return ports.getSentCount() >= 3; },
                              30000))
            << "the generator does not send";
        return policyOfTheGenerator();
    }

    /** The generator thread's policy, once it is real-time or the request's
        timeout (and a margin for a slow machine) has passed: the grant comes
        while the generator already runs.
    */
    KernelPolicy policyOfTheGenerator()
    {
        const auto thread = threadNamed ("Sequencer");
        EXPECT_TRUE (thread.has_value()) << "no thread named Sequencer";

        if (! thread)
            return {};

        waitFor ([&] { return policyOf (*thread).isRealtime(); },
                 (int) RealtimeKit::timeout.count() + 5000);
        return policyOf (*thread);
    }

    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    LinkedEngine engine { ports };
    ProcessingCore& core = engine.getProcessingCore();
};

/** A socket that takes connections and never says a word. */
class SilentBus
{
public:
    SilentBus()
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copy (address.sun_path, sizeof (address.sun_path) - 1);
        unlink (path.c_str());
        listening = fd >= 0 && bind (fd, (const sockaddr*) &address, sizeof (address)) == 0 && listen (fd, 16) == 0;
    }

    ~SilentBus()
    {
        close (fd);
        unlink (path.c_str());
    }

    std::string path = "/tmp/ondulo-silent-bus-" + std::to_string (getpid());
    int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    bool listening = false;
};
} // namespace

TEST_F (NormalUser, WithRealtimeKitTheGeneratorIsRealTimeAtTheServicesPriorityAndStaysSoOverARestart)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto policy = startAndReadPolicy();
    std::cout << "first message after " << ports.getSent().front().timeMs - started << " ms, real-time after "
              << juce::Time::getMillisecondCounterHiRes() - started << " ms\n";
    EXPECT_TRUE (policy.isRealtime()) << "policy " << policy.policy;
    // rtkit-daemon's default MaxRealtimePriority, as scripts/realtimekit-session starts it.
    EXPECT_EQ (policy.priority, 20);

    // The service asks for a bound on a real-time thread's CPU time between blocking calls.
    rlimit cpuTime {};
    ASSERT_EQ (getrlimit (RLIMIT_RTTIME, &cpuTime), 0);
    EXPECT_LE (cpuTime.rlim_max, (rlim_t) 200000);

    // A Song Position Pointer restarts the generator on a new thread; it asks again.
    const auto firstThread = threadNamed ("Sequencer");
    core.restartIfRunning();
    const auto before = ports.getSentCount();
    ASSERT_TRUE (waitFor ([&] { return ports.getSentCount() >= before + 3; },
                          30000));
    const auto thread = threadNamed ("Sequencer");
    ASSERT_TRUE (thread.has_value());
    EXPECT_NE (thread, firstThread) << "a restart runs on a new thread";
    EXPECT_TRUE (policyOfTheGenerator().isRealtime());
}

TEST_F (NormalUser, WithoutRealtimeKitTheGeneratorRunsWithOrdinaryScheduling)
{
    const auto policy = startAndReadPolicy();
    EXPECT_EQ (policy.policy, SCHED_OTHER);
}

TEST_F (NormalUser, ABusThatDoesNotAnswerDelaysNeitherTheFirstMessageNorTheStopBeyondTheTimeout)
{
    const SilentBus silent;
    ASSERT_TRUE (silent.listening);
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + silent.path).c_str(), 1);

    const auto timeoutMs = (double) RealtimeKit::timeout.count();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    core.start();
    ASSERT_TRUE (waitFor ([&] { return ports.getSentCount() >= 1; },
                          60000))
        << "the generator does not send";
    const auto firstMs = ports.getSent().front().timeMs - started;
    std::cout << "first message after " << firstMs << " ms\n";

    // The generator does not wait for the bus: its first message comes well
    // before the request gives up.
    EXPECT_LT (firstMs, timeoutMs);

    // Its stop waits for the request to give up, no longer.
    core.stop();
    const auto stoppedMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (stoppedMs, timeoutMs + 5000.0);

    EXPECT_EQ (core.isRunning(), false);
    unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F (NormalUser, WithAnRtprioLimitBelowTheTopTheGeneratorIsRealTimeAtTheLimit)
{
    rlimit rtprio {};
    ASSERT_EQ (getrlimit (RLIMIT_RTPRIO, &rtprio), 0);
    ASSERT_GT (rtprio.rlim_cur, 0u) << "run with an rtprio limit, as the audio group has";
    ASSERT_LT (rtprio.rlim_cur, (rlim_t) sched_get_priority_max (SCHED_RR)) << "a limit below the framework's 99";

    // The soft limit, which the kernel holds a thread to; the hard one may be higher.
    const auto policy = startAndReadPolicy();
    EXPECT_EQ (policy.policy, SCHED_RR);
    EXPECT_EQ (policy.priority, (int) rtprio.rlim_cur);
}

namespace
{
/** On a thread of its own, made real-time first: a request held there asks
    nothing and leaves the thread's policy and priority as they were.
*/
void expectARequestToLeaveAThreadMadeRealtimeBy (const std::function<bool()>& makeRealtime)
{
    std::thread thread ([&] {
        ASSERT_TRUE (makeRealtime()) << "the thread could not be made real-time";
        const auto before = policyOf ((pid_t) gettid());
        ASSERT_TRUE (before.isRealtime());

        {
            const RealtimeKit::Request request;
            EXPECT_FALSE (request.askedTheService());
        }

        const auto after = policyOf ((pid_t) gettid());
        EXPECT_EQ (after.policy, before.policy);
        EXPECT_EQ (after.priority, before.priority);
    });

    thread.join();
}
} // namespace

TEST (RealtimeAlready, AThreadMadeRealTimeByItselfBelowItsRtprioLimitIsLeftAtItsPriority)
{
    expectARequestToLeaveAThreadMadeRealtimeBy ([] {
        const sched_param priority { 10 };
        return pthread_setschedparam (pthread_self(), SCHED_RR, &priority) == 0;
    });
}

TEST (RealtimeAlready, AThreadMadeRealTimeByRealtimeKitDoesNotAskItAgain)
{
    expectARequestToLeaveAThreadMadeRealtimeBy ([] { return RealtimeKit::requestForCallingThread (RealtimeKit::timeout); });
}
