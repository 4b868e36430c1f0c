#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tests' thread is the message thread. Components work without a display
// as long as none is put on the desktop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The program's look, as the application sets it.
    juce::LookAndFeel_V2 look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    const int result = RUN_ALL_TESTS();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
