#pragma once

#include "midi/ForwardingPortSystem.h"

#include <array>
#include <functional>

/** A port system whose outputs send a message only when it differs from the
    one sent before, or when resendMs have passed since that one was sent, so
    that a receiver that connects late still gets the value. For slow links
    and busy monitors: an LFO at depth 0 sends twice a second at 500 ms
    instead of a hundred times.

    Names and inputs are the wrapped system's own. Each output opened keeps
    its own memory of the last message, so a port opened again sends at once.
*/
class SendOnChangePortSystem : public ForwardingPortSystem
{
public:
    /** Reads a millisecond counter; called on the sending thread, it must not block. */
    using Clock = std::function<double()>;

    SendOnChangePortSystem (MidiPortSystem& wrapped, int resendMs, Clock clock = &juce::Time::getMillisecondCounterHiRes);

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    class ChangeOutput;

    const double resendMs;
    const Clock clock;
};
