#pragma once

#include <juce_core/juce_core.h>

struct _XDisplay;

/** Hands on the X events that wait in Xlib's own queue while nothing more
    arrives on the display connection.

    JUCE's message loop on Linux sleeps in poll() and reads X events only when
    the display connection becomes readable. Any Xlib call that reads from the
    connection outside that reader (a round trip such as XSync, or the
    XCheckTypedWindowEvent with which each repaint waits for its shared-memory
    image) moves the events that have arrived meanwhile into Xlib's queue; the
    connection then has nothing left to read, and those events (a click, a
    key) wait for the next one that arrives, such as a mouse move.

    While a watch exists, every event that enters Xlib's queue wakes the
    message loop through an event descriptor of its own, and the loop then
    lets JUCE's reader take every queued event, as if the connection had
    become readable. One watch at a time, on the message thread, created
    before the first window and destroyed while the framework's display is
    still open (the application owns it). Without a display it does nothing.
*/
class XlibQueueWatch
{
public:
    XlibQueueWatch();
    ~XlibQueueWatch();

    /** False when there is no display to watch. */
    bool isWatching() const noexcept { return display != nullptr; }

private:
    void wake (int descriptor);

    _XDisplay* display = nullptr;
    int connection = -1;
    int wakeDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (XlibQueueWatch)
};
