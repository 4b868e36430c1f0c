#include "app/JUCEOnduloApplication.h"
#include "app/OnduloWindow.h"

#if JUCE_LINUX
#include "platform/linux/XlibQueueWatch.h"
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

    window = std::make_unique<OnduloWindow>();
}

void JUCEOnduloApplication::shutdown()
{
    // Deleting the window deletes the panel, which stops the generator and
    // releases the ports.
    window = nullptr;
#if JUCE_LINUX
    xlibQueueWatch = nullptr;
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
