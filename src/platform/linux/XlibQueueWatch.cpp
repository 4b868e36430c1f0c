#include "platform/linux/XlibQueueWatch.h"

// The framework's display connection and its X lock, declared by the module
// header on request, as its other modules request them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's hook for running the callback of one of its descriptors, as
// its VST3 wrapper uses it.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <array>
#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

// Last: XESetWireToEvent and XESetBeforeFlush, Xlib's documented hooks into
// the conversion of every event that enters its queue and into every write.
// The header defines macros of short names.
#include <X11/Xlibint.h>

namespace
{
using Converter = Bool (*) (Display*, XEvent*, xEvent*);

// Xlib's conversion table has 128 entries; 0 and 1 are errors and replies.
constexpr int firstEventType = 2;
constexpr int eventTypeCount = 128;

// Xlib's hooks carry no data of their own, so the one watch keeps theirs here.
// The converters are written with the display locked, before any hook runs;
// every hook runs with the display locked.
std::array<Converter, eventTypeCount> previousConverters {};
std::atomic<int> wakeDescriptorOfHooks { -1 };
std::atomic<bool> wakePending { false };

// Makes the wake descriptor readable, once until the message thread has looked.
void wakeMessageThread()
{
    if (! wakePending.exchange (true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeDescriptorOfHooks.load(), &one, sizeof one);
    }
}

// Runs with Xlib's display lock held, on whichever thread reads: converts as
// before, and wakes the message thread for an event that goes into the queue.
Bool convertAndWake (Display* display, XEvent* event, xEvent* wire)
{
    const auto queued = previousConverters[(size_t) (wire->u.u.type & 0x7f)](display, event, wire);

    if (queued)
        wakeMessageThread();

    return queued;
}

// Runs with Xlib's display lock held, on whichever thread writes, before Xlib
// hands requests to xcb: while xcb waits to write, it reads what the server
// has sent and keeps those events in its own queue, where neither a converter
// nor poll() sees them. The message thread looks once the write is done (the
// look takes the display lock, which the writer holds until then).
void wakeBeforeFlush (Display*, XExtCodes*, const char*, long)
{
    wakeMessageThread();
}
} // namespace

XlibQueueWatch::XlibQueueWatch()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    jassert (wakeDescriptorOfHooks.load() == -1); // one watch at a time

    wakeDescriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (wakeDescriptor < 0)
    {
        display = nullptr;
        return;
    }

    connection = XConnectionNumber (display);
    wakePending = false;
    wakeDescriptorOfHooks = wakeDescriptor;

    juce::LinuxEventLoop::registerFdCallback (wakeDescriptor, [this] (int descriptor) { wake (descriptor); });

    const juce::XWindowSystemUtilities::ScopedXLock lock;

    for (int type = firstEventType; type < eventTypeCount; ++type)
        previousConverters[(size_t) type] = XESetWireToEvent (display, type, convertAndWake);

    // A flush hook belongs to an extension of the display: the watch adds one
    // of its own, which has no requests, events or errors.
    if (auto* codes = XAddExtension (display))
    {
        flushHookExtension = codes->extension;
        XESetBeforeFlush (display, flushHookExtension, wakeBeforeFlush);
    }

    // One look for the events that Xlib or xcb queued before the hooks went in.
    wakeMessageThread();
}

XlibQueueWatch::~XlibQueueWatch()
{
    if (display == nullptr)
        return;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        // An extension that set its own converter since keeps it.
        for (int type = firstEventType; type < eventTypeCount; ++type)
        {
            const auto current = XESetWireToEvent (display, type, previousConverters[(size_t) type]);

            if (current != convertAndWake)
                XESetWireToEvent (display, type, current);
        }

        // Xlib cannot take a flush hook off (it would call a null one), so the
        // watch unlinks its extension from the display's list of those with
        // flush hooks, as Xlibint.h lays it out for extensions; the extension
        // stays, with no hook, until the display closes.
        for (auto** link = &display->flushes; *link != nullptr; link = &(*link)->next_flush)
        {
            if ((*link)->codes.extension == flushHookExtension)
            {
                auto* extension = *link;
                *link = extension->next_flush;
                extension->next_flush = nullptr;
                extension->before_flush = nullptr;
                break;
            }
        }
    }

    juce::LinuxEventLoop::unregisterFdCallback (wakeDescriptor);
    wakeDescriptorOfHooks = -1;
    ::close (wakeDescriptor);
}

void XlibQueueWatch::wake (int descriptor)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto readBytes = ::read (descriptor, &count, sizeof count);

    // Cleared before looking, so an event queued from here on wakes again.
    wakePending = false;

    // Takes into Xlib's queue, through the converters, the events that xcb
    // read while it wrote, and whatever the connection holds; it reads but
    // never writes, so it runs no flush hook.
    if (XEventsQueued (display, QueuedAfterReading) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
