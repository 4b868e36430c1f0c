#include "platform/RealtimeKit.h"

// Windows has no RealtimeKit and no rtprio limit: the priority that JUCE gives
// the generator thread when it starts it is all there is, so every request
// leaves the thread as it is.

RealtimeKit::Request::Request (std::chrono::milliseconds) {}

RealtimeKit::Request::~Request() = default;

bool RealtimeKit::raiseCallingThreadToRtprioLimit()
{
    return false;
}

bool RealtimeKit::isCallingThreadRealtime()
{
    return false;
}

bool RealtimeKit::requestForCallingThread (std::chrono::milliseconds)
{
    return false;
}

bool RealtimeKit::requestForThread (long, std::chrono::milliseconds)
{
    return false;
}
