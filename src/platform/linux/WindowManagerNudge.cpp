#include "platform/linux/WindowManagerNudge.h"

// The framework's display connection and its X lock, declared by the module
// header on request, as its other modules request them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

namespace
{
/** The one window that a window property of this type names, or None. */
::Window windowNamedBy (Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    ::Window named = None;

    if (XGetWindowProperty (display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &remaining, &data) == Success && data != nullptr)
    {
        if (type == XA_WINDOW && format == 32 && items == 1)
            named = (::Window) * reinterpret_cast<unsigned long*> (data);

        XFree (data);
    }

    return named;
}

bool hasProperty (Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &remaining, &data) != Success)
        return false;

    if (data != nullptr)
        XFree (data);

    return type != None;
}

/** A window manager that runs announces itself on the root window with a
    window of its own, which names itself in the same property; a property
    left by one that has gone names a window that no longer names itself.
*/
bool windowManagerIsAnnounced (Display* display, ::Window root)
{
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);

    if (check == None)
        return false;

    const auto announced = windowNamedBy (display, root, check);
    return announced != None && windowNamedBy (display, announced, check) == announced;
}
} // namespace

WindowManagerNudge::WindowManagerNudge (juce::Component& windowToWatch, int firstLookMs)
    : window (windowToWatch),
      nextLookMs (firstLookMs)
{
    startTimer (nextLookMs);
}

WindowManagerNudge::~WindowManagerNudge() = default;

WindowManagerNudge::Look WindowManagerNudge::lookNow()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* peer = window.getPeer();

    if (display == nullptr || peer == nullptr)
        return Look::taken;

    const auto handle = (::Window) peer->getNativeHandle();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // A window manager gives every window that it manages WM_STATE, and
    // keeps it while the window is minimised and unmapped.
    XWindowAttributes attributes {};
    const auto wmState = XInternAtom (display, "WM_STATE", True);

    if (XGetWindowAttributes (display, handle, &attributes) == 0
        || attributes.map_state != IsUnmapped
        || (wmState != None && hasProperty (display, handle, wmState)))
        return Look::taken;

    const auto root = DefaultRootWindow (display);

    if (! windowManagerIsAnnounced (display, root))
        return Look::unclaimed;

    // Set and deleted at once: the root window keeps nothing of it.
    const auto nudge = XInternAtom (display, "_ONDULO_WINDOW_MANAGER_NUDGE", False);
    const unsigned long value = 1;
    XChangeProperty (display, root, nudge, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&value), 1);
    XDeleteProperty (display, root, nudge);
    XFlush (display);
    return Look::nudged;
}

void WindowManagerNudge::timerCallback()
{
    if (lookNow() == Look::taken || --looksLeft == 0)
    {
        stopTimer();
        return;
    }

    nextLookMs *= 2;
    startTimer (nextLookMs);
}
