#pragma once

#include "ReferenceWindow.h"

#include <memory>

/** An application that opens one ReferenceWindow and quits when it closes. */
class ReferenceWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Reference window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

private:
    std::unique_ptr<ReferenceWindow> window;
};
