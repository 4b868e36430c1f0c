#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OnduloWindow;
class VBlankFallback;
class WindowManagerNudge;
class XlibQueueWatch;

/** The application: opens the one window at start and deletes it at the end. */
class JUCEOnduloApplication : public juce::JUCEApplication
{
public:
    JUCEOnduloApplication();
    ~JUCEOnduloApplication() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    // The panel is drawn for the classic light look: JUCE 7's default dark
    // look would put white text on the light-blue panel. Declared before the
    // window, so it outlives every component.
    juce::LookAndFeel_V2 look;

#if JUCE_LINUX
    // Created before the window and deleted after it, while the framework's
    // display is still open.
    std::unique_ptr<XlibQueueWatch> xlibQueueWatch;
#endif

#if JUCE_WINDOWS
    // Paints the windows where the display reports no vertical blank, on
    // which JUCE waits to paint (see VBlankFallback.h).
    std::unique_ptr<VBlankFallback> vBlankFallback;
#endif

    std::unique_ptr<OnduloWindow> window;

#if JUCE_LINUX
    // Watches the window until a window manager has taken it; deleted first.
    std::unique_ptr<WindowManagerNudge> windowManagerNudge;
#endif

    JUCE_DECLARE_NON_COPYABLE (JUCEOnduloApplication)
};
