#include "app/XlibQueueWatch.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define macros (None, Bool) that it
// uses as names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include <poll.h>

#include <X11/Xlibint.h> // XESetWireToEvent; last, for its macros of short names

namespace
{
/** A window on the desktop but not shown: nothing paints it, so nothing new
    arrives for it on the display connection unless the test sends it. It
    counts the requests to close it, which reach it as X client messages.
*/
class ClosableWindow : public juce::Component
{
public:
    ClosableWindow()
    {
        setSize (100, 100);
        addToDesktop (juce::ComponentPeer::windowHasCloseButton);
    }

    void userTriedToCloseWindow() override { ++closeRequests; }

    int closeRequests = 0;
};

Display* juceDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

/** Asks the window to close, as a window manager does, and makes a round trip
    on the framework's connection, as its repaints and window calls do: the
    server sent the event before the reply, so it was read with the reply into
    Xlib's queue, and the connection has nothing left to read.
*/
void sendCloseRequest (const juce::Component& window)
{
    auto* display = juceDisplay();
    const auto handle = (::Window) window.getPeer()->getNativeHandle();

    const juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = handle;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    XSendEvent (display, handle, False, NoEventMask, &event);
    XSync (display, False);
}

/** The state in which the framework's loop, left alone, sleeps: an event in
    Xlib's queue and nothing to read on the connection. */
void expectStranded()
{
    auto* display = juceDisplay();
    EXPECT_GT (XEventsQueued (display, QueuedAlready), 0) << "the event is not in Xlib's queue";

    pollfd connection { XConnectionNumber (display), POLLIN, 0 };
    EXPECT_EQ (poll (&connection, 1, 0), 0) << "the connection has more to read: this run cannot show a stranded event";
}

/** Runs the message loop until the condition holds; a generous bound, as a
    sanitizer build on a loaded machine is slow. */
bool runLoopUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Delivers every message posted so far, and every X event they lead to. */
void settle()
{
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered]
                                     { delivered = true; });
    ASSERT_TRUE (runLoopUntil ([&delivered]
                               { return delivered; }));
}
} // namespace

TEST (XlibQueueWatch, WatchesTheFrameworksDisplay)
{
    ASSERT_NE (juceDisplay(), nullptr) << "no X display: run under scripts/gui-session";

    const XlibQueueWatch watch;
    EXPECT_TRUE (watch.isWatching());
}

// A click that a repaint's round trip has read into Xlib's queue must not
// wait for the next mouse move: a close request stands in for it here.
TEST (XlibQueueWatch, HandsOnAnEventThatXlibQueuedWhileTheConnectionIsQuiet)
{
    ASSERT_NE (juceDisplay(), nullptr);

    const XlibQueueWatch watch;
    ClosableWindow window;
    settle();

    for (int request = 1; request <= 3; ++request)
    {
        sendCloseRequest (window);
        expectStranded();

        EXPECT_TRUE (runLoopUntil ([&window, request]
                                   { return window.closeRequests == request; }))
            << "close request " << request << " stayed in Xlib's queue";
    }
}

TEST (XlibQueueWatch, HandsOnAnEventQueuedBeforeItWasCreated)
{
    ASSERT_NE (juceDisplay(), nullptr);

    ClosableWindow window;
    settle();
    sendCloseRequest (window);
    expectStranded();

    const XlibQueueWatch watch;
    EXPECT_TRUE (runLoopUntil ([&window]
                               { return window.closeRequests == 1; }))
        << "the close request queued before the watch stayed in Xlib's queue";
}

using Converter = Bool (*) (Display*, XEvent*, xEvent*);

/** The converter Xlib runs for events of this type as they enter its queue. */
Converter converterFor (int type)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto current = XESetWireToEvent (juceDisplay(), type, nullptr);
    XESetWireToEvent (juceDisplay(), type, current);
    return current;
}

Bool extensionConverter (Display*, XEvent*, xEvent*)
{
    return False;
}

// Gone, the watch leaves Xlib converting every type of event as before, except
// where an extension has set a converter of its own meanwhile, which stays.
TEST (XlibQueueWatch, PutsXlibsConvertersBackWhenDestroyed)
{
    ASSERT_NE (juceDisplay(), nullptr);

    constexpr int firstType = 2, typeCount = 128, extensionType = 100;
    std::vector<Converter> before;

    for (int type = firstType; type < typeCount; ++type)
        before.push_back (converterFor (type));

    {
        const XlibQueueWatch watch;
        EXPECT_NE (converterFor (ClientMessage), before[ClientMessage - firstType]);

        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XESetWireToEvent (juceDisplay(), extensionType, extensionConverter);
    }

    for (int type = firstType; type < typeCount; ++type)
    {
        if (type == extensionType)
            EXPECT_EQ (converterFor (type), extensionConverter) << "the extension's converter was lost";
        else
            EXPECT_EQ (converterFor (type), before[(size_t) (type - firstType)]) << "event type " << type;
    }

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XESetWireToEvent (juceDisplay(), extensionType, before[extensionType - firstType]);
}

// A watch made after another is gone works as the first did; nothing calls
// into the gone one (the sanitizer builds would see it).
TEST (XlibQueueWatch, WorksAgainAfterAnotherIsGone)
{
    ASSERT_NE (juceDisplay(), nullptr);

    {
        const XlibQueueWatch first;
        settle();
    }

    const XlibQueueWatch again;
    ClosableWindow window;
    settle();
    sendCloseRequest (window);
    expectStranded();

    EXPECT_TRUE (runLoopUntil ([&window]
                               { return window.closeRequests == 1; }));
}
