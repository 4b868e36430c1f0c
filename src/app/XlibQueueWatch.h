#pragma once

#include <juce_core/juce_core.h>

struct _XDisplay;

/** Hands on the X events that wait in Xlib's own queue while nothing more
    arrives on the display connection.

    JUCE 7's message loop on Linux sleeps in poll() on its descriptors and
    reads X events only from the callback of the display connection's
    descriptor, that is, only once the connection becomes readable; that
    callback then takes every event Xlib has queued. Other Xlib calls on the
    message thread read from the connection too and queue whatever events have
    arrived meanwhile: each repaint, run from a timer 60 times a second, waits
    for its shared-memory image with XCheckTypedWindowEvent, and the window's
    creation and mapping make round trips (XSync). Events read that way sit in
    Xlib's queue with nothing left to read on the connection, so poll() sleeps
    and a click or a key waits for the next event that arrives, such as a
    mouse move. It happens most in the first moments, when the window paints
    often, and the more the slower the machine.

    The framework offers no hook before its loop sleeps, so the watch uses
    Xlib's own hook into the conversion of each event that enters its queue
    (XESetWireToEvent): every queued event makes an event descriptor of the
    watch readable, which wakes the loop, and the watch's callback then runs
    the framework's own callback for the connection, which takes every queued
    event as if the connection had become readable.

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

    JUCE_DECLARE_NON_COPYABLE (XlibQueueWatch)
};
