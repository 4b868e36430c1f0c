/*
 * Lets a test run itself again in a fresh copy of the test program that has no right to real-time
 * scheduling. runThisTest builds the child's arguments and environment in the parent, then forks.
 * The child sets RLIMIT_RTPRIO to 0, takes an unprivileged user's ids when running as root,
 * forbids new privileges, ties its life to the parent's, and then execs. The parent polls waitpid
 * until the child ends or the deadline passes. The marker variable in the child's environment is
 * what isThisProcess checks, so the child runs the test body instead of starting another child.
 */
#include "UnprivilegedChild.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* markerName = "ONDULO_UNPRIVILEGED_CHILD";

// Between fork and exec only async-signal-safe calls: report with write and leave with _exit.
[[noreturn]] void failInChild (const char* what)
{
    // errno is read first, before the writes below can change it.
    const char* reason = std::strerror (errno);
    const char prefix[] = "UnprivilegedChild: ";
    [[maybe_unused]] auto r = write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
    r = write (STDERR_FILENO, what, std::strlen (what));
    r = write (STDERR_FILENO, ": ", 2);
    r = write (STDERR_FILENO, reason, std::strlen (reason));
    r = write (STDERR_FILENO, "\n", 1);
    // runThisTest reports status 126 as a child that could not drop its rights or start.
    _exit (126);
}

std::string thisProgram()
{
    char path[PATH_MAX] = {};
    // readlink does not add a terminating NUL and returns -1 on failure, so the returned length
    // bounds the string; an empty result makes runThisTest fail.
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? std::string (path, (size_t) length) : std::string();
}

/** The parent's environment with the marker added and without the variables
    that would make the child's test framework write report files of its own.
*/
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> variables;

    for (char** v = environ; *v != nullptr; ++v)
    {
        const std::string variable (*v);
        const auto name = variable.substr (0, variable.find ('='));

        // The marker is removed here and added once below, so the child has exactly one copy even
        // if this process already had it.
        if (name != markerName && name != "GTEST_OUTPUT" && name != "XML_OUTPUT_FILE" && name != "TEST_PREMATURE_EXIT_FILE")
            variables.push_back (variable);
    }

    variables.push_back (std::string (markerName) + "=1");
    return variables;
}

// The pointers point into the strings' own buffers, so the strings must outlive them unchanged;
// the list ends with nullptr, as execve requires.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

bool UnprivilegedChild::isThisProcess()
{
    return std::getenv (markerName) != nullptr;
}

::testing::AssertionResult UnprivilegedChild::runThisTest (const char* user, int timeoutMs)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();

    if (test == nullptr)
        return ::testing::AssertionFailure() << "runThisTest must be called from inside a test";

    const auto program = thisProgram();

    if (program.empty())
        return ::testing::AssertionFailure() << "cannot find this test program: " << std::strerror (errno);

    // Everything the child needs is prepared here: after fork it may not allocate.
    std::vector<std::string> arguments { program, std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name() };
    auto environment = childEnvironment();
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    // Only root can change the child's user; otherwise the child keeps the caller's user and loses
    // only the real-time limit.
    const bool asRoot = geteuid() == 0;
    uid_t uid = 0;
    gid_t gid = 0;

    if (asRoot)
    {
        const auto* entry = getpwnam (user);

        // A name that maps to uid 0 is refused, since it would leave the child with root's rights.
        if (entry == nullptr || entry->pw_uid == 0)
            return ::testing::AssertionFailure() << "no unprivileged user named " << user;

        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }

    // The parent's pid is taken before fork so that the child can compare it with getppid.
    const auto parent = getpid();
    const auto child = fork();

    if (child < 0)
        return ::testing::AssertionFailure() << "fork: " << std::strerror (errno);

    if (child == 0)
    {
        // The hard limit is set to 0 as well, so the child cannot raise the soft limit again.
        const rlimit none { 0, 0 };

        if (setrlimit (RLIMIT_RTPRIO, &none) != 0)
            failInChild ("setrlimit RLIMIT_RTPRIO");

        // Groups and gid first, while the process may still change them; the
        // change of every uid from 0 then clears all capabilities.
        if (asRoot)
        {
            if (setgroups (1, &gid) != 0)
                failInChild ("setgroups");

            if (setresgid (gid, gid, gid) != 0)
                failInChild ("setresgid");

            if (setresuid (uid, uid, uid) != 0)
                failInChild ("setresuid");
        }

        // This setting is kept across execve, so set-user-ID programs grant the child nothing.
        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            failInChild ("PR_SET_NO_NEW_PRIVS");

        // Set after the change of credentials, which clears it; the parent
        // may already have gone in between.
        if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            failInChild ("PR_SET_PDEATHSIG");

        execve (argv[0], argv.data(), envp.data());
        // execve returns only when it fails.
        failInChild (argv[0]);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // With WNOHANG, waitpid returns 0 while the child still runs, which lets the loop check
        // the deadline every 10 ms.
        const auto ended = waitpid (child, &status, WNOHANG);

        if (ended == child)
            break;

        if (ended < 0 && errno != EINTR)
            return ::testing::AssertionFailure() << "waitpid: " << std::strerror (errno);

        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (child, SIGKILL);
            // The killed child is waited for so that it does not remain a zombie.
            waitpid (child, &status, 0);
            return ::testing::AssertionFailure() << "the unprivileged child did not end within " << timeoutMs << " ms";
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return ::testing::AssertionSuccess() << "the unprivileged child passed";

    if (WIFEXITED (status))
        return ::testing::AssertionFailure() << "the unprivileged child failed with status " << WEXITSTATUS (status) << " (126: it could not drop its rights or start)";

    return ::testing::AssertionFailure() << "the unprivileged child ended by signal " << WTERMSIG (status);
}

bool UnprivilegedChild::canScheduleRealtime (int priorityToAskFor)
{
    pthread_attr_t attributes;

    if (pthread_attr_init (&attributes) != 0)
        return false;

    const sched_param priority { priorityToAskFor };
    // Explicit scheduling makes pthread_create use the SCHED_RR policy set here instead of the
    // caller's policy, so creation fails when this process may not use it.
    pthread_attr_setinheritsched (&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy (&attributes, SCHED_RR);
    pthread_attr_setschedparam (&attributes, &priority);

    pthread_t thread {};
    const bool started = pthread_create (
                             &thread, &attributes, [] (void*) -> void* { return nullptr; }, nullptr)
                         == 0;
    pthread_attr_destroy (&attributes);

    if (started)
        pthread_join (thread, nullptr);

    return started;
}
