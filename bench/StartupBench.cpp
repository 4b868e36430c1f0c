// Start-up: the time from exec to the program's window shown on the display
// of scripts/gui-session (a private Xvfb with openbox, which bench/run starts
// it under), its resident memory a second later and the processor time it
// uses per second over the two seconds after that, for Ondulo against the
// smallest JUCE window program built in the same tree. The two are launched
// in turn, several times; each is closed as the window manager would close it
// (WM_DELETE_WINDOW) and must exit by itself.
// Writes its rows to OUT/startup.tsv.

#include "ProcessFigures.h"
#include "ResultTable.h"
#include "StreamAnalysis.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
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

/** Starts the program on this process's display, with its output in logPath. */
pid_t spawn (const std::string& program, const std::string& logPath)
{
    std::vector<char*> argv { const_cast<char*> (program.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = -1;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Whether the process has ended, leaving it to be waited for. */
bool hasExited (pid_t pid)
{
    siginfo_t info {};
    return waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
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

// Xlib ends the process when it loses the server; a program being measured
// must not outlive the benchmark.
pid_t programToEnd = -1;

int endProgramOnLostConnection (Display*)
{
    if (programToEnd > 0)
        kill (programToEnd, SIGKILL);

    _exit (1);
}

//==============================================================================
struct Launch
{
    double mapMs = -1.0;
    long residentKiB = -1;
    double cpuMsPerSecond = -1.0;
    bool closedCleanly = false;
    std::string failure;
};

class WindowWatcher
{
public:
    /** Watches the display that DISPLAY names. */
    WindowWatcher()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        // Windows come and go under the watcher's feet: a request about one
        // that has just gone is no error here.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XSetIOErrorHandler (endProgramOnLostConnection);

        // The window manager has created WM_DELETE_WINDOW already (JUCE
        // takes the protocol only where the atom exists); asking for it with
        // False keeps that so on a display without one too.
        protocols = XInternAtom (display, "WM_PROTOCOLS", False);
        deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
        windowPid = XInternAtom (display, "_NET_WM_PID", False);
        wake = XInternAtom (display, "ONDULO_BENCH_WAKE", False);
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    ~WindowWatcher()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    /** Maps a window of its own and waits until the window manager has
        shown it, so that no launch is timed with the window manager's own
        start. openbox (3.6.1) says it runs before it serves requests, and a
        request that reaches it in between can wait in its own event queue
        until the next X event arrives: the probe's map request, or the first
        program's, would wait for ever. A change of a property of the root
        window, which openbox watches, every tenth of a second until the probe
        shows is that next event; the launches come only after it.
    */
    bool waitUntilWindowsShow (double timeoutMs)
    {
        const auto root = DefaultRootWindow (display);
        const auto probe = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput (display, probe, StructureNotifyMask);
        XMapWindow (display, probe);
        XFlush (display);

        bool shown = false;
        long nudges = 0;
        const double deadline = nowMs() + timeoutMs;

        while (nowMs() < deadline)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                shown = shown || (event.type == MapNotify && event.xmap.window == probe);
            }

            if (shown)
                break;

            pollfd waiting { ConnectionNumber (display), POLLIN, 0 };

            if (poll (&waiting, 1, 100) == 0)
            {
                ++nudges;
                XChangeProperty (display, root, wake, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&nudges), 1);
                XFlush (display);
            }
        }

        XDestroyWindow (display, probe);
        XDeleteProperty (display, root, wake);
        XSync (display, False);
        return shown;
    }

    Launch launch (const std::string& program, const std::string& logPath)
    {
        Launch result;
        drainEvents();

        const double start = nowMs();
        const pid_t pid = spawn (program, logPath);

        if (pid <= 0)
        {
            result.failure = "could not be started";
            return result;
        }

        programToEnd = pid;

        const auto window = waitForMap (pid, start + 20000.0);

        if (! window)
        {
            if (hasExited (pid))
                result.failure = "exited before it showed a window";
            else if (viewableWindowOf (pid, DefaultRootWindow (display)))
                result.failure = "showed a window that the watcher did not see mapped";
            else
                result.failure = "showed no window within 20 s";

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
        const auto closing = viewableWindowOf (pid, DefaultRootWindow (display)).value_or (*window);
        sendClientMessage (closing, protocols, (long) deleteWindow);
        const auto status = waitForExit (pid, 10000.0);
        result.closedCleanly = status.has_value() && *status == 0;

        if (! status)
        {
            // JUCE 7 leaves an event that another Xlib call of the program
            // has read in Xlib's queue until the next one arrives (see
            // src/app/XlibQueueWatch.h): one more, which the program
            // ignores, tells that from a program that does not close.
            sendClientMessage (closing, wake, 0);
            const bool woken = waitForExit (pid, 5000.0).has_value();
            result.failure = woken ? "did not exit within 10 s of being asked to close, but at the next X event: the request waited in Xlib's queue"
                                   : "did not exit within 10 s of being asked to close, nor at the next X event";

            if (! woken)
                endForGood (pid);
        }
        else if (*status != 0)
        {
            result.failure = "exited with status " + std::to_string (*status);
        }

        programToEnd = -1;
        return result;
    }

private:
    /** The window manager maps its frame around the program's window once
        it has mapped the window itself: the MapNotify of a child of the root
        (the frame, or the window itself where no window manager runs) whose
        tree holds a viewable window of the program is the moment it shows.
    */
    std::optional<Window> waitForMap (pid_t pid, double deadline)
    {
        while (nowMs() < deadline)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type != MapNotify)
                    continue;

                if (const auto window = viewableWindowOf (pid, event.xmap.window))
                    return window;
            }

            if (hasExited (pid))
                return std::nullopt;

            pollfd waiting { ConnectionNumber (display), POLLIN, 0 };
            poll (&waiting, 1, 5);
        }

        return std::nullopt;
    }

    /** The last viewable window of the program in the tree under top, top
        included; the window manager puts each of the program's top-level
        windows into a frame of its own, a child of the root.
    */
    std::optional<Window> viewableWindowOf (pid_t pid, Window top)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, top, &attributes) == 0 || attributes.map_state != IsViewable)
            return std::nullopt;

        std::optional<Window> showing;

        if (pidOf (top) == pid)
            showing = top;

        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, top, &root, &parent, &children, &count) == 0)
            return showing;

        for (unsigned int i = 0; i < count; ++i)
            if (const auto window = viewableWindowOf (pid, children[i]))
                showing = window;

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

    void sendClientMessage (Window window, Atom type, long data)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = data;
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
    Atom protocols = None, deleteWindow = None, windowPid = None, wake = None;
};

struct Program
{
    std::string name, path;
    std::vector<double> mapMs, residentMiB, cpuMsPerSecond;
    int failed = 0;
};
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

    const auto outDirectory = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    outDirectory.createDirectory();
    const auto rowsFile = outDirectory.getChildFile ("startup.tsv");
    const bool onduloBuilt = ! ondulo.empty() && access (ondulo.c_str(), X_OK) == 0;

    ResultTable table;
    WindowWatcher watcher;

    if (! watcher.isOpen())
    {
        table.add ("Start-up", "no X display (bench/run runs this under scripts/gui-session)", {}, "n/a");
        table.writeTo (rowsFile);
        return 1;
    }

    if (! watcher.waitUntilWindowsShow (180000.0))
    {
        table.add ("Start-up", "the window manager showed no window within 180 s", {}, "n/a");
        table.writeTo (rowsFile);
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

            const auto launch = watcher.launch (program.path, out + "/startup-" + program.name + ".log");

            if (launch.mapMs < 0.0 || ! launch.closedCleanly)
            {
                ++program.failed;
                std::cerr << "ondulo_bench_startup: " << program.name << ", launch " << i + 1 << ": " << launch.failure << "\n";
            }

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
    const auto median = [] (const std::vector<double>& values) { return StreamAnalysis::percentileOf (values, 0.5); };
    const auto failures = [&] (const Program& program) {
        return program.failed == 0 ? juce::String() : " (" + juce::String (program.failed) + " launches failed)";
    };

    const auto mapRow = "Start-up: exec to window mapped (median of " + juce::String (launches) + " launches each)";
    const auto mapOf = [&] (const Program& program) { return ResultTable::format (median (program.mapMs), 1, "ms") + failures (program); };

    if (theProgram.path.empty())
    {
        table.add (mapRow, "not built yet", mapOf (theReference), "n/a");
        table.add ("Resident memory 1 s after start", "not built yet", ResultTable::format (median (theReference.residentMiB), 1, "MiB"), "n/a");
        return table.writeTo (rowsFile) ? 0 : 1;
    }

    table.add (mapRow, mapOf (theProgram), mapOf (theReference), ResultTable::ratio (median (theProgram.mapMs), median (theReference.mapMs)));
    table.addRatio ("Resident memory 1 s after start", median (theProgram.residentMiB), median (theReference.residentMiB), 1, "MiB");
    table.addRatio ("CPU per second, 1 to 3 s after start", median (theProgram.cpuMsPerSecond), median (theReference.cpuMsPerSecond), 1, "ms");

    const bool written = table.writeTo (rowsFile);
    return written && theProgram.failed == 0 && theReference.failed == 0 ? 0 : 1;
}
