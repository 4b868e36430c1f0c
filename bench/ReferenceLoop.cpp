#include "ReferenceLoop.h"

#include "engine/ProcessingCore.h"
#include "platform/RealtimeKit.h"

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
    ProcessingCore::startAtTopPriority (*this);
}

void ReferenceLoop::stop()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ReferenceLoop::run()
{
    const RealtimeKit::Request realtime;
    const auto message = juce::MidiMessage::controllerEvent (1, 0, 64);

    while (! threadShouldExit())
    {
        output.sendMessageNow (message);
        juce::Thread::sleep (10);
    }
}
