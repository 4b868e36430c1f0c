#include "app/JUCEOnduloApplication.h"
#include "app/OnduloWindow.h"

#if JUCE_LINUX
#include "platform/linux/WindowManagerNudge.h"
#include "platform/linux/XlibQueueWatch.h"
#endif

#if JUCE_WINDOWS
#include "platform/windows/VBlankFallback.h"
#endif

JUCEOnduloApplication::JUCEOnduloApplication() = default;

// shutdown has deleted the window already.
JUCEOnduloApplication::~JUCEOnduloApplication() = default;

void JUCEOnduloApplication::initialise (const juce::String&)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

#if JUCE_LINUX
    // JUCE's loop reads X events only when the display connection becomes
    // readable; the watch hands on those that Xlib has already queued, so that
    // a click or a key never waits for the next event (see XlibQueueWatch.h).
    xlibQueueWatch = std::make_unique<XlibQueueWatch>();
#endif

#if JUCE_WINDOWS
    // JUCE's Windows windows paint only at the display's vertical blanks,
    // which Wine, for one, never reports: the fallback paints them anyway.
    vBlankFallback = std::make_unique<VBlankFallback>();
#endif

    window = std::make_unique<OnduloWindow>();

#if JUCE_LINUX
    // A window manager that is still starting can leave the window's map
    // request waiting until some other event reaches it; the nudge sends one
    // if no window manager has taken the window a few seconds on (see
    // WindowManagerNudge.h).
    windowManagerNudge = std::make_unique<WindowManagerNudge> (*window);
#endif
}

void JUCEOnduloApplication::shutdown()
{
#if JUCE_LINUX
    windowManagerNudge = nullptr;
#endif
    // Deleting the window deletes the panel, which stops the generator and
    // releases the ports.
    window = nullptr;
#if JUCE_LINUX
    xlibQueueWatch = nullptr;
#endif
#if JUCE_WINDOWS
    vBlankFallback = nullptr;
#endif
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String JUCEOnduloApplication::getApplicationName()
{
    return "Ondulo";
}

const juce::String JUCEOnduloApplication::getApplicationVersion()
{
    return ONDULO_VERSION;
}

bool JUCEOnduloApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEOnduloApplication::anotherInstanceStarted (const juce::String&)
{
}
