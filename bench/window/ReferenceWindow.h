#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The smallest window that Ondulo's can be measured against: a document
    window with the same buttons, holding an empty component of the panel's
    size, centred and shown.
*/
class ReferenceWindow : public juce::DocumentWindow
{
public:
    ReferenceWindow();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ReferenceWindow)
};
