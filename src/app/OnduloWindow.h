#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window: always on top, with a minimise and a close button, its
    content the control panel, whose size it follows as the panel folds and unfolds.
*/
class OnduloWindow : public juce::DocumentWindow
{
public:
    OnduloWindow();
    ~OnduloWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE (OnduloWindow)
};
