/*
 * Draws a text button's label inside margins of `margin` pixels a side. Where the label is wider
 * than that room, the framework's font is shrunk in proportion. drawButtonText takes its font from
 * getTextButtonFont, so measuring and drawing use the same room.
 */
#include "panel/SmallButtonLookAndFeel.h"

juce::Font SmallButtonLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    auto font = LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
    const auto room = (float) (button.getWidth() - 2 * margin);
    const auto width = font.getStringWidthFloat (button.getButtonText());

    // A 40-pixel button leaves 36 pixels, so a 48-pixel-wide label scales a 15-pixel font by 36/48
    // to 11.25; a button no wider than both margins keeps the full font.
    if (width > room && room > 0.0f)
        font.setHeight (font.getHeight() * room / width);

    return font;
}

void SmallButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // As the framework draws it, with the margins this button has room for.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // A 10-pixel-high button gives min(4, 3) = 3, leaving 4 pixels for the single line.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    g.drawFittedText (button.getButtonText(),
                      margin,
                      yIndent,
                      button.getWidth() - 2 * margin,
                      button.getHeight() - yIndent * 2,
                      juce::Justification::centred,
                      1,
                      1.0f);
}
