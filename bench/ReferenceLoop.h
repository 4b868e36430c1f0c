#pragma once

#include "engine/RealtimeThread.h"
#include "midi/MidiPortSystem.h"

/** The least that a generator thread can do: send one control change and
    pause 10 ms, again and again, started with the same scheduling request as
    the generator. Its step intervals and its CPU time are what the
    generator's are measured against.
*/
class ReferenceLoop : public RealtimeThread
{
public:
    explicit ReferenceLoop (MidiPortSystem::Output& outputToUse);
    ~ReferenceLoop() override;

    /** Asks the loop to end and waits until it has. */
    void stop();

private:
    void runAtTopPriority() override;

    MidiPortSystem::Output& output;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLoop)
};
