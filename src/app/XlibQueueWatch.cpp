#include "app/XlibQueueWatch.h"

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

// Last: XESetWireToEvent, Xlib's documented hook into the conversion of every
// event that enters its queue. The header defines macros of short names.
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

    juce::LinuxEventLoop::registerFdCallback (wakeDescriptor, [this] (int descriptor)
                                              { wake (descriptor); });

    const juce::XWindowSystemUtilities::ScopedXLock lock;

    for (int type = firstEventType; type < eventTypeCount; ++type)
        previousConverters[(size_t) type] = XESetWireToEvent (display, type, convertAndWake);

    // Events already queued before the hooks went in.
    if (XEventsQueued (display, QueuedAlready) > 0)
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

    if (XEventsQueued (display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
