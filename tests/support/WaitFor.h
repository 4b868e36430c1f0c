#pragma once

#include <juce_core/juce_core.h>

/** Polls the condition until it holds or the timeout passes; returns whether it held.
    For waiting on another thread's progress, never for timing.
*/
template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
