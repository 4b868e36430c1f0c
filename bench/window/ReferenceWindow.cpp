/*
 * A plain document window with minimise and close buttons around an empty 200 by 320 component,
 * centred and shown on construction; closing it quits the application.
 */
#include "ReferenceWindow.h"

ReferenceWindow::ReferenceWindow()
    : juce::DocumentWindow ("Reference window", juce::Colours::lightgrey, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (200, 320);
    setContentOwned (content.release(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void ReferenceWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
