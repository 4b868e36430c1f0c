// The smallest window program that Ondulo's start-up can be measured against:
// a JUCE application whose one document window has the same buttons as
// Ondulo's and holds an empty component of the panel's size, centred and
// shown; closing it quits. One file, as the framework's own GUI application
// example is.
//
// It keeps the watch over Xlib's queue that Ondulo keeps: without it, JUCE 7
// now and then leaves the window manager's close request in Xlib's queue
// until another X event arrives (see src/app/XlibQueueWatch.h), and the
// start-up benchmark, which waits for each program to close by itself, fails.

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/linux/XlibQueueWatch.h"

#include <memory>

class ReferenceWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Reference window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        xlibQueueWatch = std::make_unique<XlibQueueWatch>();
        window = std::make_unique<Window>();
    }

    void shutdown() override
    {
        window.reset();
        xlibQueueWatch.reset();
    }

private:
    class Window : public juce::DocumentWindow
    {
    public:
        Window()
            : juce::DocumentWindow ("Reference window", juce::Colours::lightgrey, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
        {
            auto content = std::make_unique<juce::Component>();
            content->setSize (200, 320);
            setContentOwned (content.release(), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::quit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE (Window)
    };

    std::unique_ptr<XlibQueueWatch> xlibQueueWatch;
    std::unique_ptr<Window> window;
};

START_JUCE_APPLICATION (ReferenceWindowApplication)
