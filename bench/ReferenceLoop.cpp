#include "ReferenceLoop.h"

ReferenceLoop::ReferenceLoop (MidiPortSystem::Output& outputToUse)
    : juce::Thread ("Reference loop"),
      output (outputToUse)
{
}

ReferenceLoop::~ReferenceLoop()
{
    stop();
}

void ReferenceLoop::startLikeTheGenerator()
{
    juce::Thread::RealtimeOptions options;
    options.priority = 10;

    if (! startRealtimeThread (options))
        startThread (juce::Thread::Priority::highest);
}

void ReferenceLoop::stop()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ReferenceLoop::run()
{
    const auto message = juce::MidiMessage::controllerEvent (1, 0, 64);

    while (! threadShouldExit())
    {
        output.sendMessageNow (message);
        juce::Thread::sleep (10);
    }
}
