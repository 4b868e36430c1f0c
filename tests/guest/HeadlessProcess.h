#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/** The real ondulo-headless as a child process, for the guest's tests: its
    standard error is collected line by line, it is ended by signals, and its
    exit is waited for with a bound.
*/
class HeadlessProcess
{
public:
    /** Starts the program with these arguments (the program's path excluded). */
    HeadlessProcess (const std::string& program, const std::vector<std::string>& arguments);

    /** Ends the program with SIGKILL if it still runs. */
    ~HeadlessProcess();

    bool isStarted() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    /** Waits up to timeoutMs for a line on its standard error that contains the text. */
    bool waitForLine (const std::string& text, int timeoutMs);

    /** Everything it has written to standard error so far. */
    std::string errorOutput();

    void signal (int signalNumber);

    /** Waits up to timeoutMs for it to end; its exit status, or -1 when it
        runs on or was ended by a signal.
    */
    int waitForExit (int timeoutMs);

    /** The time in milliseconds that the last successful waitForExit took. */
    double getLastWaitMs() const noexcept { return lastWaitMs; }

    HeadlessProcess (const HeadlessProcess&) = delete;
    HeadlessProcess& operator= (const HeadlessProcess&) = delete;

private:
    void readAvailable (int timeoutMs);

    pid_t pid = -1;
    int errorPipe = -1;
    std::string collected;
    bool errorClosed = false;
    bool exited = false;
    int status = -1;
    double lastWaitMs = 0.0;
};
