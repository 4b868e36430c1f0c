#pragma once

#include <juce_events/juce_events.h>

// Declared only: the source file includes the window module with its X headers.
namespace juce
{
class Component;
}

/** Releases the map request of a window that a starting window manager has
    left waiting.

    openbox (3.6.1) takes the root window and announces itself
    (_NET_SUPPORTING_WM_CHECK) early in its start; later in its start it moves
    every event it has received so far into a queue of its own, and its main
    loop then looks only at Xlib's queue and the connection. A window mapped
    in between, as when a session starts the window manager and its programs
    together, has its MapRequest and ConfigureRequest wait in that queue until
    some other event reaches the window manager: the window never shows. A
    change of a property of the root window, which every window manager
    watches, is such an event; a change on the program's own window or a
    pointer move is not.

    So the nudge looks at the window some seconds after it was shown: while
    no window manager has taken it (it is neither mapped nor given WM_STATE)
    and a window manager is announced, it changes a property of the root
    window, and deletes it again. A nudge that reaches a window manager still
    in its start waits in that queue too, so it looks again after twice as
    long, a few times. A window that a window manager has taken, however long
    it is shown or minimised after, is never looked at again: where the window
    maps as it should, nothing changes.

    Lives on the message thread, created once the window is on the desktop and
    shown, and deleted before the window.
*/
class WindowManagerNudge : private juce::Timer
{
public:
    /** Watches the window, first after firstLookMs. */
    explicit WindowManagerNudge (juce::Component& window, int firstLookMs = 2000);
    ~WindowManagerNudge() override;

    enum class Look
    {
        taken, // mapped, or given WM_STATE by a window manager (or off the desktop): nothing to do
        nudged, // neither, with a window manager announced: the root window's property changed
        unclaimed // neither, with no window manager announced: none holds the window's requests
    };

    /** Looks at the window now, and nudges if it should. */
    Look lookNow();

private:
    static constexpr int maximumLooks = 5;

    void timerCallback() override;

    juce::Component& window;
    int nextLookMs;
    int looksLeft = maximumLooks;

    JUCE_DECLARE_NON_COPYABLE (WindowManagerNudge)
};
