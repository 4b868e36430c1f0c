#include "platform/linux/XlibQueueWatch.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define macros (None, Bool) that it
// uses as names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's hook for running the callback of one of its descriptors.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <X11/extensions/XShm.h>

#include <X11/Xlibint.h> // XESetWireToEvent, the flush hooks; last, for its macros of short names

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

::Window handleOf (const juce::Component& window)
{
    return (::Window) window.getPeer()->getNativeHandle();
}

/** A request to close the window, as a window manager sends it. */
XEvent closeRequestFor (Display* display, ::Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return event;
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
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (runLoopUntil ([&delivered] { return delivered; }));
}

bool connectionHasDataToRead()
{
    pollfd connection { XConnectionNumber (juceDisplay()), POLLIN, 0 };
    return poll (&connection, 1, 0) > 0;
}

/** True when the framework's loop has nothing to do and would sleep: no
    descriptor of its own is readable and Xlib's queue is empty. */
bool loopWouldSleep()
{
    std::vector<pollfd> descriptors;

    for (const auto descriptor : juce::LinuxEventLoopInternal::getRegisteredFds())
        descriptors.push_back ({ descriptor, POLLIN, 0 });

    return XEventsQueued (juceDisplay(), QueuedAlready) == 0 && poll (descriptors.data(), (nfds_t) descriptors.size(), 0) == 0;
}

/** Another client on the same display with a connection of its own, as the
    window manager is: what it sends reaches the framework's connection while
    the framework makes no call. */
class OtherClient
{
public:
    OtherClient() : display (XOpenDisplay (nullptr)) {}

    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isConnected() const { return display != nullptr; }

    /** Returns once the server has taken the request (a round trip on this
        connection); it reaches the window's connection in the server's time. */
    void sendCloseRequest (::Window window)
    {
        auto event = closeRequestFor (display, window);
        XSendEvent (display, window, False, NoEventMask, &event);
        XSync (display, False);
    }

private:
    Display* display;

    JUCE_DECLARE_NON_COPYABLE (OtherClient)
};

/** Waits, without reading it, for the next event on the framework's
    connection, and returns its type (-1 when none comes). An event is 32
    bytes, its type in the first; one sent by a client has the top bit set. */
int typeOfNextEventOnTheConnection()
{
    const auto descriptor = XConnectionNumber (juceDisplay());
    const auto end = juce::Time::getMillisecondCounter() + 30000;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now > end)
            return -1;

        pollfd connection { descriptor, POLLIN, 0 };

        if (poll (&connection, 1, (int) (end - now)) <= 0)
            continue;

        std::array<unsigned char, 32> next {};

        if (recv (descriptor, next.data(), next.size(), MSG_PEEK | MSG_DONTWAIT) == (ssize_t) next.size())
            return next[0];
    }
}

/** An image in the client and a pixmap on the server to put it on, as the
    framework's repaints put theirs on a window where the display has no
    shared memory. Its 32 KB do not fit Xlib's request buffer (16 KB), so
    Xlib hands them to xcb straight from the image. */
class LargeImage
{
public:
    LargeImage()
    {
        auto* display = juceDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        const auto screen = DefaultScreen (display);
        const auto depth = DefaultDepth (display, screen);
        pixmap = XCreatePixmap (display, DefaultRootWindow (display), width, height, (unsigned int) depth);
        gc = XCreateGC (display, pixmap, 0, nullptr);
        image = XCreateImage (display, DefaultVisual (display, screen), (unsigned int) depth, ZPixmap, 0, nullptr, width, height, 32, 0);
        pixels.resize ((size_t) (image->bytes_per_line * image->height));
        image->data = pixels.data();
    }

    ~LargeImage()
    {
        auto* display = juceDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        image->data = nullptr; // the vector's
        XDestroyImage (image);
        XFreeGC (display, gc);
        XFreePixmap (display, pixmap);
    }

    void put() const
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XPutImage (juceDisplay(), pixmap, gc, image, 0, 0, 0, 0, width, height);
    }

private:
    static constexpr unsigned int width = 128, height = 64;

    Pixmap pixmap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    std::vector<char> pixels;

    JUCE_DECLARE_NON_COPYABLE (LargeImage)
};

/** While it lasts, the framework's connection hears nothing of the windows
    of other clients. The framework listens for them on the root window;
    they come and go in their own time (the window manager goes on starting
    after the session has started, the longer the slower the machine), and
    any of them makes the connection readable and so hands on an event that
    a case has stranded: the case could not fail. */
class DeafToOtherWindows
{
public:
    DeafToOtherWindows()
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, root, &attributes);
        frameworksMask = attributes.your_event_mask;
        XSelectInput (display, root, NoEventMask);
    }

    ~DeafToOtherWindows()
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XSelectInput (display, root, frameworksMask);
    }

private:
    Display* display = juceDisplay();
    ::Window root = DefaultRootWindow (display);
    long frameworksMask = NoEventMask;

    JUCE_DECLARE_NON_COPYABLE (DeafToOtherWindows)
};

/** What each case needs: the window to close, the other client that asks
    for it, and the image, on a connection deaf to other windows. */
struct Scene
{
    DeafToOtherWindows deafness;
    ClosableWindow window;
    OtherClient otherClient;
    LargeImage image;
};

/** An Xlib call of the framework's on the message thread that reads the
    connection while an event waits there, and leaves the event queued with
    nothing more to read: where the framework's loop, left alone, sleeps. */
struct Stranding
{
    const char* name;
    void (*read) (const Scene&);
    bool leavesItInXlibsQueue; // else in xcb's
};

void makeRoundTrip (const Scene&)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XSync (juceDisplay(), False);
}

// As each repaint waits for its shared-memory image to be done; with nothing
// waiting to be written, it reads the connection and writes nothing.
void checkForImageCompletion (const Scene& scene)
{
    auto* display = juceDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent completion;
    EXPECT_FALSE (XCheckTypedWindowEvent (display, handleOf (scene.window), XShmGetEventBase (display) + ShmCompletion, &completion));
}

void putLargeImage (const Scene& scene)
{
    scene.image.put();
}

void PrintTo (const Stranding& stranding, std::ostream* out)
{
    *out << stranding.name;
}

const Stranding strandings[] = {
    { "ARoundTrip", makeRoundTrip, true },
    { "ARepaintsWaitForItsImage", checkForImageCompletion, true },
    { "ALargeRequest", putLargeImage, false },
};

class XlibQueueWatchStranded : public ::testing::TestWithParam<Stranding>
{
protected:
    void SetUp() override
    {
        ASSERT_NE (juceDisplay(), nullptr) << "no X display: run under scripts/gui-session";
        scene = std::make_unique<Scene>();
        ASSERT_TRUE (scene->otherClient.isConnected());
        settle();
    }

    /** Has the other client ask the window to close, and the framework's
        Xlib read the request in the way of this case. An event of another
        client's that comes with it (the session's window manager and
        keyboard are its own) spoils the attempt, as the loop then hands on
        the request with that event; another attempt follows. Fails the test
        where the request is not where the case puts it. */
    void strandCloseRequest()
    {
        for (int attempt = 1;; ++attempt)
        {
            int intruder = 0;
            tryToStrandCloseRequest (intruder);

            if (HasFatalFailure() || intruder == 0)
                return;

            ASSERT_LT (attempt, 10) << "events of other clients keep coming, the last of type " << intruder;
        }
    }

    /** The close requests sent so far, which the window must all see. */
    bool closeRequestsReachTheWindow()
    {
        return runLoopUntil ([this] { return scene->window.closeRequests == closeRequestsSent; });
    }

    std::unique_ptr<Scene> scene;
    int closeRequestsSent = 0;

private:
    static constexpr int closeRequestType = 0x80 | ClientMessage;

    /** Leaves the type of an event that spoiled the attempt in intruder. */
    void tryToStrandCloseRequest (int& intruder)
    {
        auto* display = juceDisplay();

        // Nothing but the close request is to come: nothing waits to be
        // written, read or handled, and no wake of the watch is left over to
        // look at the connection later. The framework's callback for the
        // connection, run here with or without a watch, handles every event
        // queued anywhere (a spoiled attempt's request among them) and ends
        // with a flush.
        ASSERT_TRUE (runLoopUntil ([display] {
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));
            return loopWouldSleep();
        }))
            << "the connection does not come to rest";
        ASSERT_EQ (scene->window.closeRequests, closeRequestsSent);

        scene->otherClient.sendCloseRequest (handleOf (scene->window));
        ++closeRequestsSent;

        const auto first = typeOfNextEventOnTheConnection();
        ASSERT_NE (first, -1) << "the close request did not reach the connection";

        if (first != closeRequestType)
        {
            intruder = first;
            return;
        }

        GetParam().read (*scene);

        if (connectionHasDataToRead())
        {
            const auto next = typeOfNextEventOnTheConnection();
            ASSERT_NE (next, closeRequestType) << "the read left the request on the connection";
            intruder = next;
            return;
        }

        if (GetParam().leavesItInXlibsQueue)
            ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the request is not in Xlib's queue";
        else
            ASSERT_EQ (XEventsQueued (display, QueuedAlready), 0) << "the request went into Xlib's queue, not only xcb's";
    }
};

INSTANTIATE_TEST_SUITE_P (ReadBy, XlibQueueWatchStranded, ::testing::ValuesIn (strandings), [] (const auto& paramInfo) {
    return std::string (paramInfo.param.name);
});

// A click read by one of the framework's own calls must not wait for the
// next mouse move: a close request stands in for it here.
TEST_P (XlibQueueWatchStranded, HandsOnTheEvent)
{
    const XlibQueueWatch watch;

    for (int round = 1; round <= 3; ++round)
    {
        strandCloseRequest();
        ASSERT_FALSE (HasFatalFailure());
        EXPECT_TRUE (closeRequestsReachTheWindow()) << "close request " << closeRequestsSent << " stayed queued";
    }
}

TEST_P (XlibQueueWatchStranded, HandsOnAnEventQueuedBeforeItWasCreated)
{
    strandCloseRequest();
    ASSERT_FALSE (HasFatalFailure());

    const XlibQueueWatch watch;
    EXPECT_TRUE (closeRequestsReachTheWindow()) << "the close request queued before the watch stayed queued";
}

// A watch made after another is gone works as the first did; nothing calls
// into the gone one (the sanitizer builds would see it).
TEST_P (XlibQueueWatchStranded, WorksAgainAfterAnotherIsGone)
{
    {
        const XlibQueueWatch first;
        settle();
    }

    const XlibQueueWatch again;
    strandCloseRequest();
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE (closeRequestsReachTheWindow());
}
} // namespace

TEST (XlibQueueWatch, WatchesTheFrameworksDisplay)
{
    ASSERT_NE (juceDisplay(), nullptr) << "no X display: run under scripts/gui-session";

    const XlibQueueWatch watch;
    EXPECT_TRUE (watch.isWatching());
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

/** The extensions whose hooks Xlib runs before each write, in its order. */
std::vector<_XExtension*> flushHooks()
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    std::vector<_XExtension*> hooks;

    for (auto* extension = juceDisplay()->flushes; extension != nullptr; extension = extension->next_flush)
        hooks.push_back (extension);

    return hooks;
}

void extensionFlushHook (Display*, XExtCodes*, const char*, long) {}

// Gone, the watch leaves Xlib running the flush hooks it ran before, and one
// that an extension has set meanwhile (which stays for the rest of the run).
TEST (XlibQueueWatch, TakesItsFlushHookOffWhenDestroyed)
{
    ASSERT_NE (juceDisplay(), nullptr);

    const auto before = flushHooks();
    int extension = -1;

    {
        const XlibQueueWatch watch;
        EXPECT_EQ (flushHooks().size(), before.size() + 1);

        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* codes = XAddExtension (juceDisplay());
        ASSERT_NE (codes, nullptr);
        extension = codes->extension;
        XESetBeforeFlush (juceDisplay(), extension, extensionFlushHook);
    }

    auto after = flushHooks();
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (after.front()->codes.extension, extension) << "the extension's flush hook was lost";
    EXPECT_EQ (std::vector<_XExtension*> (after.begin() + 1, after.end()), before);
}
