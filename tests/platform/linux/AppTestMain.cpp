#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tests' thread is the message thread, as it is the program's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
