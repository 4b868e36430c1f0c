#pragma once

#include <juce_core/juce_core.h>

/** A thread that runs at the top priority the system allows, in two steps
    that only work together: it is started real-time at the top of the
    framework's scale, or at the highest normal priority where the system
    refuses real-time scheduling; and for the whole of its run it holds a
    RealtimeKit::Request, which, where the start was refused, makes it
    real-time by the user's rtprio limit or by the desktop's RealtimeKit.
    The request is made from the thread itself, since it goes by the
    thread's kernel id, which only the thread knows.

    A derived class puts its work in runAtTopPriority() and, as for any
    juce::Thread, ends the thread in its own destructor, before its own
    members go.
*/
class RealtimeThread : public juce::Thread
{
public:
    explicit RealtimeThread (const juce::String& threadName);

    /** Starts the thread as described above. Does nothing to a running thread. */
    void startAtTopPriority();

protected:
    /** The thread's work, from its start to its end. */
    virtual void runAtTopPriority() = 0;

private:
    void run() final;

    JUCE_DECLARE_NON_COPYABLE (RealtimeThread)
};
