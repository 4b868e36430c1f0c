#include "app/OnduloWindow.h"
#include "panel/MainComponent.h"

OnduloWindow::OnduloWindow()
    : juce::DocumentWindow ("Ondulo", juce::Colours::lightgrey, minimiseButton | closeButton, true)
{
    // Owned, and the window resizes itself to fit the panel whenever the panel's size changes.
    setContentOwned (new MainComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setAlwaysOnTop (true);
}

// The framework's window destructor deletes the panel.
OnduloWindow::~OnduloWindow() = default;

void OnduloWindow::closeButtonPressed()
{
    // Ends the message loop; shutdown then deletes the window.
    juce::JUCEApplication::quit();
}
