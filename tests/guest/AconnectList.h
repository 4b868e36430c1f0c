#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The port names that `aconnect -i` or `aconnect -o` lists, in its order,
    without the System client (0), which the framework leaves out of its lists.
*/
juce::StringArray aconnectList (const char* direction);

/** One port as `aconnect -l` shows it: its client, its name, and the ports
    it is connected from ("client:port", as aconnect writes them).
*/
struct AconnectPort
{
    int client = -1;
    juce::String clientName;
    int port = -1;
    juce::String name;
    juce::StringArray connectedFrom;
};

/** Every port that `aconnect -l` shows, in its order. */
std::vector<AconnectPort> aconnectPorts();
