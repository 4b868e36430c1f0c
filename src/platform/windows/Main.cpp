#include "app/JUCEOnduloApplication.h"

// Windows' entry point. MinGW's start-up code calls main for a program of the
// GUI subsystem too. JUCE reads the command line from Windows itself there,
// so its main takes no arguments.
int main()
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new JUCEOnduloApplication(); };
    return juce::JUCEApplicationBase::main();
}
