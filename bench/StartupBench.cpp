// Start-up: the time from exec to the program's window mapped on a private
// Xvfb display, its resident memory a second later and the processor time it
// uses per second over the two seconds after that, for Ondulo against
// the smallest JUCE window program built in the same tree. The two are
// launched in turn, several times; each is closed as a window manager would
// close it (WM_DELETE_WINDOW) and must exit by itself.
// Writes its rows to OUT/startup.tsv.

#include "ProcessFigures.h"
#include "StreamAnalysis.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
double nowMs()
{
    timespec time {};
    clock_gettime (CLOCK_MONOTONIC, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec / 1.0e6;
}

pid_t spawn (const std::vector<std::string>& command, const std::vector<std::string>& environment, const std::string& logPath)
{
    std::vector<char*> argv, envp;

    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.c_str()));

    for (const auto& variable : environment)
        envp.push_back (const_cast<char*> (variable.c_str()));

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = -1;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Waits at most this long for the process to end; its exit status, if it did. */
std::optional<int> waitForExit (pid_t pid, double timeoutMs)
{
    const double deadline = nowMs() + timeoutMs;

    while (nowMs() < deadline)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        usleep (5000);
    }

    return std::nullopt;
}

void endForGood (pid_t pid)
{
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}

// Xlib ends the process when it loses the server; the server, if still
// there, and a program being measured must not outlive the benchmark.
pid_t serverToEnd = -1, programToEnd = -1;

int endChildrenOnLostConnection (Display*)
{
    for (const auto pid : { programToEnd, serverToEnd })
        if (pid > 0)
            kill (pid, SIGKILL);

    _exit (1);
}

//==============================================================================
/** A private Xvfb server, started with -displayfd so that it says when it is ready. */
class PrivateDisplay
{
public:
    PrivateDisplay (const std::string& logPath)
    {
        int ready[2];

        if (pipe (ready) != 0)
            return;

        server = spawn ({ "Xvfb", "-displayfd", std::to_string (ready[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, environment(), logPath);
        serverToEnd = server;
        close (ready[1]);

        std::string number;
        const double deadline = nowMs() + 15000.0;

        while (server > 0 && nowMs() < deadline && number.find ('\n') == std::string::npos)
        {
            pollfd waiting { ready[0], POLLIN, 0 };

            if (poll (&waiting, 1, 100) <= 0)
                continue;

            char buffer[32];
            const auto got = read (ready[0], buffer, sizeof (buffer));

            if (got <= 0)
                break;

            number.append (buffer, (size_t) got);
        }

        close (ready[0]);

        if (number.find ('\n') != std::string::npos)
            name = ":" + number.substr (0, number.find ('\n'));
    }

    ~PrivateDisplay()
    {
        if (server <= 0)
            return;

        kill (server, SIGTERM);

        if (! waitForExit (server, 5000.0))
            endForGood (server);
    }

    static std::vector<std::string> environment (const std::string& display = {})
    {
        std::vector<std::string> variables;

        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "DISPLAY=", 8) != 0)
                variables.emplace_back (*variable);

        if (! display.empty())
            variables.push_back ("DISPLAY=" + display);

        return variables;
    }

    pid_t server = -1;
    std::string name;
};

//==============================================================================
struct Launch
{
    double mapMs = -1.0;
    long residentKiB = -1;
    double cpuMsPerSecond = -1.0;
    bool closedCleanly = false;
};

class WindowWatcher
{
public:
    explicit WindowWatcher (const std::string& displayName)
        : display (XOpenDisplay (displayName.c_str()))
    {
        if (display == nullptr)
            return;

        // Windows come and go under the watcher's feet: a request about one
        // that has just gone is no error here.
        XSetErrorHandler ([] (Display*, XErrorEvent*)
                          { return 0; });
        XSetIOErrorHandler (endChildrenOnLostConnection);

        // JUCE looks WM_DELETE_WINDOW up only if it exists, as it does once a
        // window manager runs: create it, so that the programs take it.
        protocols = XInternAtom (display, "WM_PROTOCOLS", False);
        deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
        windowPid = XInternAtom (display, "_NET_WM_PID", False);
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    ~WindowWatcher()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    Launch launch (const std::string& program, const std::string& displayName, const std::string& logPath)
    {
        Launch result;
        drainEvents();

        const double start = nowMs();
        const pid_t pid = spawn ({ program }, PrivateDisplay::environment (displayName), logPath);

        if (pid <= 0)
            return result;

        programToEnd = pid;

        const auto window = waitForMap (pid, start + 20000.0);

        if (! window)
        {
            endForGood (pid);
            programToEnd = -1;
            return result;
        }

        result.mapMs = nowMs() - start;

        // The memory once the start-up's posted work has run.
        waitMs (1000.0);
        result.residentKiB = ProcessFigures::residentKiB (pid);
        const double cpuBefore = ProcessFigures::cpuMs (pid);
        waitMs (2000.0);
        result.cpuMsPerSecond = (ProcessFigures::cpuMs (pid) - cpuBefore) / 2.0;

        // Close the program's window that is showing now, in case it has
        // replaced the one that it mapped first.
        askToClose (showingWindowOf (pid).value_or (*window));
        const auto status = waitForExit (pid, 10000.0);
        result.closedCleanly = status.has_value() && *status == 0;

        if (! status)
            endForGood (pid);

        programToEnd = -1;
        return result;
    }

private:
    std::optional<Window> waitForMap (pid_t pid, double deadline)
    {
        while (nowMs() < deadline)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == MapNotify && pidOf (event.xmap.window) == pid)
                    return event.xmap.window;
            }

            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return std::nullopt;

            pollfd waiting { ConnectionNumber (display), POLLIN, 0 };
            poll (&waiting, 1, 5);
        }

        return std::nullopt;
    }

    std::optional<Window> showingWindowOf (pid_t pid)
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        std::optional<Window> showing;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return showing;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            if (pidOf (children[i]) == pid && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                showing = children[i];
        }

        if (children != nullptr)
            XFree (children);

        return showing;
    }

    long pidOf (Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        long pid = -1;

        if (XGetWindowProperty (display, window, windowPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success && data != nullptr)
        {
            if (type == XA_CARDINAL && format == 32 && items == 1)
                pid = *reinterpret_cast<long*> (data);

            XFree (data);
        }

        return pid;
    }

    void askToClose (Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    void waitMs (double ms)
    {
        const double end = nowMs() + ms;

        while (nowMs() < end)
        {
            drainEvents();
            usleep (10000);
        }
    }

    void drainEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

    Display* display = nullptr;
    Atom protocols = None, deleteWindow = None, windowPid = None;
};

struct Program
{
    std::string name, path;
    std::vector<double> mapMs, residentMiB, cpuMsPerSecond;
    int failed = 0;
};

std::string format (double value, int decimals, const char* unit)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f %s", decimals, value, unit);
    return text;
}

std::string ratio (double ondulo, double reference)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", ondulo / reference);
    return text;
}
} // namespace

int main (int argc, char* argv[])
{
    std::string out = ".", ondulo, reference;
    int launches = 5;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]), value (argv[i + 1]);

        if (option == "--out")
            out = value;
        else if (option == "--ondulo")
            ondulo = value;
        else if (option == "--reference")
            reference = value;
        else if (option == "--launches")
            launches = std::max (1, std::atoi (value.c_str()));
    }

    mkdir (out.c_str(), 0755);
    std::ofstream rows (out + "/startup.tsv");
    const bool onduloBuilt = ! ondulo.empty() && access (ondulo.c_str(), X_OK) == 0;

    PrivateDisplay xvfb (out + "/xvfb.log");
    WindowWatcher watcher (xvfb.name);

    if (xvfb.name.empty() || ! watcher.isOpen())
    {
        rows << "Start-up under Xvfb\tXvfb did not start\t\tn/a\n";
        return 1;
    }

    Program programs[] = { { "reference", reference, {}, {}, {}, 0 }, { "ondulo", onduloBuilt ? ondulo : std::string(), {}, {}, {}, 0 } };

    // In turn, so that both see the same machine.
    for (int i = 0; i < launches; ++i)
    {
        for (auto& program : programs)
        {
            if (program.path.empty())
                continue;

            const auto launch = watcher.launch (program.path, xvfb.name, out + "/startup-" + program.name + ".log");

            if (launch.mapMs < 0.0 || ! launch.closedCleanly)
                ++program.failed;

            if (launch.mapMs >= 0.0)
                program.mapMs.push_back (launch.mapMs);

            if (launch.residentKiB > 0)
                program.residentMiB.push_back ((double) launch.residentKiB / 1024.0);

            if (launch.cpuMsPerSecond >= 0.0)
                program.cpuMsPerSecond.push_back (launch.cpuMsPerSecond);
        }
    }

    const auto& theReference = programs[0];
    const auto& theProgram = programs[1];
    const auto median = [] (const std::vector<double>& values)
    { return StreamAnalysis::percentileOf (values, 0.5); };
    const auto failures = [&] (const Program& program)
    { return program.failed == 0 ? std::string() : " (" + std::to_string (program.failed) + " launches failed)"; };

    const std::string runs = " (median of " + std::to_string (launches) + " launches each)";

    if (theProgram.path.empty())
    {
        rows << "Start-up: exec to window mapped" << runs << "\tnot built yet\t" << format (median (theReference.mapMs), 1, "ms") << failures (theReference) << "\tn/a\n";
        rows << "Resident memory 1 s after start\tnot built yet\t" << format (median (theReference.residentMiB), 1, "MiB") << "\tn/a\n";
        return 0;
    }

    rows << "Start-up: exec to window mapped" << runs << "\t" << format (median (theProgram.mapMs), 1, "ms") << failures (theProgram) << "\t"
         << format (median (theReference.mapMs), 1, "ms") << failures (theReference) << "\t" << ratio (median (theProgram.mapMs), median (theReference.mapMs)) << "\n";
    rows << "Resident memory 1 s after start\t" << format (median (theProgram.residentMiB), 1, "MiB") << "\t" << format (median (theReference.residentMiB), 1, "MiB") << "\t"
         << ratio (median (theProgram.residentMiB), median (theReference.residentMiB)) << "\n";
    rows << "CPU per second, 1 to 3 s after start\t" << format (median (theProgram.cpuMsPerSecond), 1, "ms") << "\t" << format (median (theReference.cpuMsPerSecond), 1, "ms") << "\t"
         << ratio (median (theProgram.cpuMsPerSecond), median (theReference.cpuMsPerSecond)) << "\n";

    return theProgram.failed == 0 && theReference.failed == 0 ? 0 : 1;
}
