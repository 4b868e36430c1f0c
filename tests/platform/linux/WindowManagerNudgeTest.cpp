#include "platform/linux/WindowManagerNudge.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define macros (None, Bool) that it
// uses as names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
constexpr auto nudgeProperty = "_ONDULO_WINDOW_MANAGER_NUDGE";

// The window manager (openbox on scripts/gui-session's display) maps, frames
// and minimises in its own time: bounds for a loaded machine.
constexpr int patienceMs = 30000;

// Never, within a test: each test looks itself, when it chooses.
constexpr int timerNeverFiresMs = 24 * 60 * 60 * 1000;

Display* juceDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

/** Sends what the framework's connection holds and waits until the server
    has taken it. */
void syncFramework()
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XSync (juceDisplay(), False);
}

int mapStateOf (const juce::Component& window)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    XGetWindowAttributes (juceDisplay(), (::Window) window.getPeer()->getNativeHandle(), &attributes);
    return attributes.map_state;
}

/** A second client that watches the root window's properties, as a window
    manager does. */
class RootWindowWatch
{
public:
    RootWindowWatch()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        fence = XInternAtom (display, "_ONDULO_TEST_FENCE", False);
        XSelectInput (display, DefaultRootWindow (display), PropertyChangeMask);
        XSync (display, False);
    }

    ~RootWindowWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isConnected() const { return display != nullptr; }

    /** The root window's properties changed since the last call (or since the
        watch began), in order. Ends at a change of the watch's own, made now:
        the server sends each client its events in the order in which it makes
        them, so every change that the server took before this call comes
        first. Empty with a failure if that change does not arrive in time.
    */
    std::vector<std::string> changedProperties()
    {
        const auto root = DefaultRootWindow (display);
        const unsigned char marker = 1;
        XChangeProperty (display, root, fence, XA_CARDINAL, 8, PropModeReplace, &marker, 1);
        XDeleteProperty (display, root, fence);
        XFlush (display);

        std::vector<std::string> changed;
        const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type != PropertyNotify)
                    continue;

                if (event.xproperty.atom == fence)
                {
                    if (event.xproperty.state == PropertyDelete)
                        return changed;

                    continue;
                }

                if (auto* name = XGetAtomName (display, event.xproperty.atom))
                {
                    changed.emplace_back (name);
                    XFree (name);
                }
            }

            pollfd connection { ConnectionNumber (display), POLLIN, 0 };
            poll (&connection, 1, 100);
        }

        ADD_FAILURE() << "the watch's own change of the root window did not come back";
        return {};
    }

    bool rootHasProperty (const char* name)
    {
        const auto atom = XInternAtom (display, name, True);

        if (atom == None)
            return false;

        int count = 0;
        auto* properties = XListProperties (display, DefaultRootWindow (display), &count);
        bool found = false;

        for (int i = 0; i < count; ++i)
            found = found || properties[i] == atom;

        if (properties != nullptr)
            XFree (properties);

        return found;
    }

private:
    Display* display;
    Atom fence = None;
};

bool contains (const std::vector<std::string>& names, const std::string& name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

enum class Shown
{
    never, // on the desktop, but never asked to be mapped
    mapped, // shown, and mapped by the window manager
    mappedMinimised, // shown, then minimised: unmapped by the window manager
    mappedBypassing // a temporary window, which the server maps without asking the window manager
};

struct NudgeCase
{
    const char* name;
    Shown shown;
    WindowManagerNudge::Look expected;

    int styleFlags() const
    {
        if (shown == Shown::mappedBypassing)
            return juce::ComponentPeer::windowIsTemporary;

        return juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton;
    }
};

std::ostream& operator<< (std::ostream& out, const NudgeCase& nudgeCase)
{
    return out << nudgeCase.name;
}

class WindowManagerNudgeTest : public ::testing::TestWithParam<NudgeCase>
{
};

// The window manager on this display serves: a window that asks to be mapped
// is mapped. The window that never asked stands for one whose request a
// starting window manager left waiting: unmapped, not taken, a window manager
// announced.
TEST_P (WindowManagerNudgeTest, ChangesTheRootWindowOnlyForAWindowThatNoWindowManagerHasTaken)
{
    const auto& nudgeCase = GetParam();
    RootWindowWatch watch;
    ASSERT_TRUE (watch.isConnected());

    juce::Component window;
    window.setSize (100, 100);
    window.addToDesktop (nudgeCase.styleFlags());

    if (nudgeCase.shown != Shown::never)
    {
        window.setVisible (true);
        syncFramework();
        ASSERT_TRUE (waitFor ([&] { return mapStateOf (window) == IsViewable; }, patienceMs));
    }

    if (nudgeCase.shown == Shown::mappedMinimised)
    {
        window.getPeer()->setMinimised (true);
        syncFramework();
        ASSERT_TRUE (waitFor ([&] { return mapStateOf (window) == IsUnmapped; }, patienceMs));
    }

    const auto before = watch.changedProperties();
    ASSERT_FALSE (contains (before, nudgeProperty));

    WindowManagerNudge nudge (window, timerNeverFiresMs);
    EXPECT_EQ (nudge.lookNow(), nudgeCase.expected);
    syncFramework();

    const auto changed = watch.changedProperties();
    EXPECT_EQ (contains (changed, nudgeProperty), nudgeCase.expected == WindowManagerNudge::Look::nudged);
    EXPECT_FALSE (watch.rootHasProperty (nudgeProperty)) << "the nudge's property stayed on the root window";
}

INSTANTIATE_TEST_SUITE_P (
    Windows,
    WindowManagerNudgeTest,
    ::testing::Values (NudgeCase { "NeverMapped", Shown::never, WindowManagerNudge::Look::nudged },
                       NudgeCase { "Mapped", Shown::mapped, WindowManagerNudge::Look::taken },
                       NudgeCase { "MinimisedAfterMapping", Shown::mappedMinimised, WindowManagerNudge::Look::taken },
                       NudgeCase { "MappedWithoutTheWindowManager", Shown::mappedBypassing, WindowManagerNudge::Look::taken }),
    [] (const ::testing::TestParamInfo<NudgeCase>& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
