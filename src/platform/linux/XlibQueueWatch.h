#pragma once

#include <juce_core/juce_core.h>

struct _XDisplay;

/** Hands on the X events that wait in Xlib's or xcb's queue while nothing
    more arrives on the display connection.

    JUCE 7's message loop on Linux sleeps in poll() and reads X events only in
    the callback of the display connection's descriptor, that is, only once
    the connection becomes readable. Other Xlib calls on the message thread
    read the connection too and leave what they read queued:
    - a round trip (the XSync of the window's creation and mapping) or a
      repaint's wait for its shared-memory image (XCheckTypedWindowEvent)
      puts the events it reads into Xlib's queue;
    - a request that Xlib hands to xcb straight from the caller's data (a
      repaint's XPutImage where the display has no shared memory, a long
      text property such as the clipboard's) is written by xcb, which reads
      what the server has sent while it waits to write and keeps those
      events in its own queue.
    Either way poll() then sleeps with a click or a key queued until the next
    event arrives, such as a mouse move; most often in the first moments,
    when the window paints often, and the more the slower the machine.

    The framework offers no hook before its loop sleeps, so the watch uses
    two of Xlib's own: the conversion of each event that enters Xlib's queue
    (XESetWireToEvent) and the moment before Xlib hands requests to xcb
    (XESetBeforeFlush). Each makes an event descriptor of the watch readable,
    which wakes the loop; the watch's callback then takes into Xlib's queue
    whatever xcb holds (XEventsQueued, QueuedAfterReading, which reads but
    never writes) and, with anything queued, runs the framework's own
    callback for the connection, as if the connection had become readable.
    That callback's own flush wakes the watch once more, and that look, which
    writes nothing, finds nothing and ends there: one extra, cheap wake after
    the flushes between two looks.

    One watch at a time, on the message thread, created before the first
    window and destroyed while the framework's display is still open (the
    application owns it). Without a display it does nothing.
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
    int flushHookExtension = -1;

    JUCE_DECLARE_NON_COPYABLE (XlibQueueWatch)
};
