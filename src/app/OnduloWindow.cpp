#include "app/OnduloWindow.h"
#include "panel/MainComponent.h"

OnduloWindow::OnduloWindow()
    : juce::DocumentWindow ("Ondulo", juce::Colours::lightgrey, minimiseButton | closeButton, false)
{
    // Owned, and the window resizes itself to fit the panel whenever the panel's size changes.
    setContentOwned (new MainComponent(), true);
    centreWithSize (getWidth(), getHeight());

    // JUCE's Linux windows cannot change their stacking once they are on the
    // desktop: it would destroy the native window and make a new one, which
    // the user sees flash. So the window goes on the desktop already on top.
    setAlwaysOnTop (true);
    addToDesktop();
    setVisible (true);
}

// The framework's window destructor deletes the panel.
OnduloWindow::~OnduloWindow() = default;

void OnduloWindow::closeButtonPressed()
{
    // Ends the message loop; shutdown then deletes the window.
    juce::JUCEApplication::quit();
}
