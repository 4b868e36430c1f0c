#include "engine/RealtimeThread.h"

#include "engine/RealtimeKit.h"

RealtimeThread::RealtimeThread (const juce::String& threadName)
    : juce::Thread (threadName)
{
}

void RealtimeThread::startAtTopPriority()
{
    // The top of the framework's scale is a real-time thread on Linux; when
    // the system refuses real-time scheduling, run at the highest normal priority.
    juce::Thread::RealtimeOptions options;
    options.priority = 10;

    if (! startRealtimeThread (options))
        startThread (juce::Thread::Priority::highest);
}

void RealtimeThread::run()
{
    // Where the system refused the real-time thread, the user's rtprio limit
    // or the desktop's RealtimeKit may still grant one; the run does not wait for it.
    const RealtimeKit::Request realtime;
    runAtTopPriority();
}
