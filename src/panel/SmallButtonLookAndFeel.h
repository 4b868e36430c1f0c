#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's look for a text button too small for its text at the
    usual size: narrower margins and, where the text still would not fit, a
    font scaled down until it does, so the whole word shows.
*/
class SmallButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;

    static constexpr int margin = 2;
};
