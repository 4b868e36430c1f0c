#pragma once

#include <juce_core/juce_core.h>

/** The port names that `aconnect -i` or `aconnect -o` lists, in its order,
    without the System client (0), which the framework leaves out of its lists.
*/
juce::StringArray aconnectList (const char* direction);
