/*
 * Sends controller 0 at value 64 on channel 1 every 10 ms from its own thread, until stop()
 * signals the thread and waits for it.
 */
#include "ReferenceLoop.h"

ReferenceLoop::ReferenceLoop (MidiPortSystem::Output& outputToUse)
    : RealtimeThread ("Reference loop"),
      output (outputToUse)
{
}

ReferenceLoop::~ReferenceLoop()
{
    // Stopping here keeps the thread from running on after destruction.
    stop();
}

void ReferenceLoop::stop()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ReferenceLoop::runAtTopPriority()
{
    const auto message = juce::MidiMessage::controllerEvent (1, 0, 64);

    while (! threadShouldExit())
    {
        output.sendMessageNow (message);
        juce::Thread::sleep (10);
    }
}
