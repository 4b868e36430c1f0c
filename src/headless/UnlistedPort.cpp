#include "headless/UnlistedPort.h"

juce::String UnlistedPort::why (const juce::String& name, Side side, const std::vector<SequencerPorts::Port>& ports)
{
    const bool output = side == Side::output;
    juce::String reason;

    for (const auto& port : ports)
    {
        if (port.name != name)
            continue;

        const bool goesOurWay = output ? port.receives : port.sends;
        const bool letsUsConnect = output ? port.letsWriterConnect : port.letsReaderConnect;

        // One that can serve is listed, and is opened: no reason to give.
        if (goesOurWay && letsUsConnect)
            return {};

        // A port that goes our way tells more than a namesake going the other.
        if (goesOurWay)
            reason = "'" + name + "' refuses a connection";
        else if (reason.isEmpty())
            reason = output ? "'" + name + "' cannot receive, so it cannot be an output"
                            : "'" + name + "' cannot send, so it cannot be a sync input";
    }

    return reason;
}
