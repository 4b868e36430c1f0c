#include "app/JUCEOnduloApplication.h"
#include "app/OnduloWindow.h"

JUCEOnduloApplication::JUCEOnduloApplication() = default;

// shutdown has deleted the window already.
JUCEOnduloApplication::~JUCEOnduloApplication() = default;

void JUCEOnduloApplication::initialise (const juce::String&)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    window = std::make_unique<OnduloWindow>();
}

void JUCEOnduloApplication::shutdown()
{
    // Deleting the window deletes the panel, which stops the generator and
    // releases the ports.
    window = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String JUCEOnduloApplication::getApplicationName()
{
    return "Ondulo";
}

const juce::String JUCEOnduloApplication::getApplicationVersion()
{
    return "1.0";
}

bool JUCEOnduloApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEOnduloApplication::anotherInstanceStarted (const juce::String&)
{
}
