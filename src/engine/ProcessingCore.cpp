#include "engine/ProcessingCore.h"

ProcessingCore::ProcessingCore() = default;

ProcessingCore::~ProcessingCore()
{
    stop();
}

void ProcessingCore::start()
{
    const std::lock_guard<std::mutex> lock (runLock);
    startLocked();
}

void ProcessingCore::stop()
{
    const std::lock_guard<std::mutex> lock (runLock);
    stopLocked();
}

void ProcessingCore::restartIfRunning()
{
    const std::lock_guard<std::mutex> lock (runLock);

    if (! thread.isThreadRunning())
        return;

    stopLocked();
    startLocked();
}

bool ProcessingCore::isRunning() const
{
    const std::lock_guard<std::mutex> lock (runLock);
    return thread.isThreadRunning();
}

void ProcessingCore::startLocked()
{
    if (thread.isThreadRunning())
        return;

    // The new run begins at the first entry; resetting here, too, means the
    // position is already right when start returns.
    thread.resetIndex();

    thread.startAtTopPriority();
}

void ProcessingCore::stopLocked()
{
    // The exit request is seen after the step in progress, pause included.
    // Waiting without a limit means two runs can never overlap; the
    // generator is never killed.
    thread.signalThreadShouldExit();
    thread.waitForThreadToExit (-1);
}
