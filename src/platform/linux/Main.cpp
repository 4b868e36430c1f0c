#include "app/JUCEOnduloApplication.h"

int main (int argc, char* argv[])
{
    // JUCE creates the application itself, once the framework is initialised,
    // runs it until it quits and returns its exit status.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new JUCEOnduloApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
