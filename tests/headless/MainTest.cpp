// The built ondulo-headless, run as a user runs it: what it prints where, and
// its exit status, for the command lines that end before any port is opened.
// Nothing here needs a sequencer.

#include "headless/HeadlessOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
struct Run
{
    int status = -1; // the exit status, or -1 when it did not exit by itself
    std::string out, err;
};

/** Runs the program with these arguments to its end, reading both of its
    streams; one that runs on for a minute is killed.
*/
Run runProgram (const std::vector<std::string>& arguments)
{
    Run run;
    int outPipe[2], errPipe[2];

    if (pipe2 (outPipe, O_CLOEXEC) != 0)
        return run;

    if (pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        close (outPipe[0]);
        close (outPipe[1]);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);

    std::vector<std::string> all { ONDULO_HEADLESS_PROGRAM };
    all.insert (all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& argument : all)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    pid_t pid = -1;
    const bool started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (outPipe[1]);
    close (errPipe[1]);

    pollfd streams[] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* texts[] = { &run.out, &run.err };
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    while (started && (streams[0].fd >= 0 || streams[1].fd >= 0) && std::chrono::steady_clock::now() < end)
    {
        if (poll (streams, 2, 1000) < 0)
            break;

        for (int i = 0; i < 2; ++i)
        {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;

            char buffer[4096];
            const auto got = read (streams[i].fd, buffer, sizeof (buffer));

            if (got > 0)
                texts[i]->append (buffer, (size_t) got);
            else
                streams[i].fd = -1; // poll skips it from now on
        }
    }

    close (outPipe[0]);
    close (errPipe[0]);

    if (! started)
        return run;

    // Its streams close as it exits, a moment before it can be reaped.
    int raw = 0;
    pid_t reaped = 0;

    while ((reaped = waitpid (pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        usleep (1000);

    if (reaped == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    else if (reaped == pid && WIFEXITED (raw))
    {
        run.status = WEXITSTATUS (raw);
    }

    return run;
}

struct Invocation
{
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
};

void PrintTo (const Invocation& c, std::ostream* os)
{
    for (const auto& argument : c.arguments)
        *os << argument << " ";
}

class HeadlessCommandLine : public ::testing::TestWithParam<Invocation>
{
};
} // namespace

TEST_P (HeadlessCommandLine, PrintsOnTheRightStreamAndEndsWithItsStatus)
{
    const auto& c = GetParam();
    const auto run = runProgram (c.arguments);

    EXPECT_EQ (run.status, c.status);
    EXPECT_EQ (run.out, c.out);
    EXPECT_EQ (run.err, c.err);
}

// Help and version on standard output with status 0; bad usage on standard
// error with status 2, and nothing on standard output.
INSTANTIATE_TEST_SUITE_P (
    Headless,
    HeadlessCommandLine,
    ::testing::Values (Invocation { { "--help" }, 0, HeadlessOptions::usage().toStdString(), "" },
                       Invocation { { "-h" }, 0, HeadlessOptions::usage().toStdString(), "" },
                       Invocation { { "--version" }, 0, HeadlessOptions::version().toStdString(), "" },
                       Invocation { { "--output", "Synth", "--rate", "20" }, 2, "", "ondulo-headless: --rate 20 is out of range (0.1 to 12)\n" },
                       Invocation { { "--bogus" }, 2, "", "ondulo-headless: unknown option '--bogus' (ondulo-headless --help lists them)\n" },
                       Invocation { {}, 2, "", "ondulo-headless: --output NAME is needed (ondulo-headless --list shows the names)\n" },
                       Invocation { { "--output", "Synth", "--external" }, 2, "", "ondulo-headless: --external needs --sync-input NAME, the port whose MIDI clock it follows (ondulo-headless --list shows the names)\n" },
                       // A settings file that is refused is told before anything opens.
                       Invocation { { "--config", "/nonexistent/rack.toml" }, 2, "", "/nonexistent/rack.toml: cannot be read (No such file or directory)\n" },
                       Invocation { { "--config=/dev/null", "--name", "Rack" }, 2, "", "/dev/null: no [[lfo]] table: a rack needs at least one LFO, with its output\n" },
                       Invocation { { "--config=/dev/null", "--rate=2" }, 2, "", "ondulo-headless: --rate cannot go with --config, whose file sets each LFO (--name, --sync-input, --restart-on-start and --no-wait can)\n" }),
    [] (const auto& paramInfo) { return "Case" + std::to_string (paramInfo.index); });
