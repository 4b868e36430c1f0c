#include "platform/RealtimeKit.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** Points the system bus at another address for the life of the object. */
class SystemBusAddress
{
public:
    explicit SystemBusAddress (const std::string& address)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        setenv (name, address.c_str(), 1);
    }

    ~SystemBusAddress()
    {
        if (previous.empty())
            unsetenv (name);
        else
            setenv (name, previous.c_str(), 1);
    }

private:
    static constexpr const char* name = "DBUS_SYSTEM_BUS_ADDRESS";
    std::string previous;
};

/** A socket that takes connections (the kernel queues them) and never says a word. */
class SilentBus
{
public:
    explicit SilentBus (const std::string& socketPath)
        : path (socketPath)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copy (address.sun_path, sizeof (address.sun_path) - 1);
        unlink (path.c_str());

        if (fd >= 0 && bind (fd, (const sockaddr*) &address, sizeof (address)) == 0)
            listening = listen (fd, 16) == 0;
    }

    ~SilentBus()
    {
        if (fd >= 0)
            close (fd);

        unlink (path.c_str());
    }

    bool isListening() const { return listening; }

    /** Whether the oldest caller waiting to be taken has hung up already;
        false when none waits. Takes that caller, without waiting for one.
    */
    bool oldestCallerHasHungUp() const
    {
        pollfd waiting { fd, POLLIN, 0 };

        if (poll (&waiting, 1, 0) != 1)
            return false;

        const int caller = accept (fd, nullptr, nullptr);

        if (caller < 0)
            return false;

        pollfd connection { caller, POLLIN, 0 };
        const bool hungUp = poll (&connection, 1, 0) == 1 && (connection.revents & POLLHUP) != 0;
        close (caller);
        return hungUp;
    }

private:
    std::string path;
    int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    bool listening = false;
};

/** A message bus of its own (dbus-daemon) with nothing on it but the bus. */
class EmptyBus
{
public:
    explicit EmptyBus (const std::string& socketPath)
        : path (socketPath)
    {
        unlink (path.c_str());
        const std::string address = "--address=unix:path=" + path;
        const char* argv[] = { "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(), nullptr };

        if (posix_spawnp (&pid, "dbus-daemon", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
    }

    ~EmptyBus()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }

        unlink (path.c_str());
    }

    /** Waits (bounded) until the bus takes connections. */
    bool isReady() const
    {
        for (int i = 0; pid > 0 && i < 600; ++i)
        {
            if (juce::File (path).exists())
                return true;

            juce::Thread::sleep (50);
        }

        return false;
    }

private:
    std::string path;
    pid_t pid = -1;
};

std::string socketPathFor (const char* what)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondulo-rtkit-" + juce::String (getpid()) + "-" + what).getFullPathName().toStdString();
}

using Clock = std::chrono::steady_clock;

/** How long a refused request took, in milliseconds. */
double msToRefuse (std::chrono::milliseconds limit)
{
    const auto start = Clock::now();
    EXPECT_FALSE (RealtimeKit::requestForCallingThread (limit));
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// sd-bus's own blocking calls wait up to 25 s for a bus that does not answer;
// this margin is generous for a loaded machine and far below that.
constexpr double marginMs = 5000.0;
constexpr std::chrono::milliseconds limit { 300 };
} // namespace

TEST (RealtimeKit, EveryWayTheRequestCanFailEndsWithinItsLimit)
{
    {
        SCOPED_TRACE ("no bus at the address");
        const SystemBusAddress bus ("unix:path=" + socketPathFor ("missing"));
        EXPECT_LT (msToRefuse (limit), marginMs);
    }

    {
        SCOPED_TRACE ("an address that is not one");
        const SystemBusAddress bus ("no-such-transport:");
        EXPECT_LT (msToRefuse (limit), marginMs);
    }

    {
        SCOPED_TRACE ("a bus that takes the connection and never answers");
        const auto path = socketPathFor ("silent");
        const SilentBus silent (path);
        ASSERT_TRUE (silent.isListening());
        const SystemBusAddress bus ("unix:path=" + path);

        const auto ms = msToRefuse (limit);
        EXPECT_GE (ms, (double) limit.count() - 1.0) << "gave up before the limit";
        EXPECT_LT (ms, (double) limit.count() + marginMs);
    }

    {
        SCOPED_TRACE ("a bus without the service");
        const auto path = socketPathFor ("empty");
        const EmptyBus empty (path);
        ASSERT_TRUE (empty.isReady()) << "dbus-daemon did not start";
        const SystemBusAddress bus ("unix:path=" + path);
        EXPECT_LT (msToRefuse (std::chrono::milliseconds (10000)), marginMs) << "the bus's refusal should end the request at once";
    }
}

TEST (RealtimeKit, ARefusedRequestLeavesTheThreadAsItWas)
{
    const SystemBusAddress bus ("unix:path=" + socketPathFor ("missing"));
    const auto before = sched_getscheduler (0);

    {
        const RealtimeKit::Request request (limit);
    }

    EXPECT_EQ (sched_getscheduler (0), before);
}

TEST (RealtimeKit, ARequestOnABusThatDoesNotAnswerHoldsItsThreadNoLongerThanTheLimitAtItsEnd)
{
    const auto path = socketPathFor ("silent-request");
    const SilentBus silent (path);
    ASSERT_TRUE (silent.isListening());
    const SystemBusAddress bus ("unix:path=" + path);

    const auto start = Clock::now();
    auto request = std::make_unique<RealtimeKit::Request> (limit);
    const auto madeMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

    if (! request->askedTheService())
        GTEST_SKIP() << "this thread is real-time already, or may set it itself: nothing is asked";

    // The thread goes on at once; only the end waits for the helper.
    EXPECT_LT (madeMs, (double) limit.count());
    request.reset();
    const auto endedMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    EXPECT_LT (endedMs, (double) limit.count() + marginMs);

    // The end waited for the helper, which has hung up on the bus: no request
    // can name the thread once the thread has gone.
    EXPECT_TRUE (silent.oldestCallerHasHungUp()) << "the helper runs on after the request's end";
}
