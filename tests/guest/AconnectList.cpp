#include "AconnectList.h"

juce::StringArray aconnectList (const char* direction)
{
    juce::ChildProcess aconnect;
    juce::StringArray names;

    if (! aconnect.start (juce::StringArray { "aconnect", direction }))
        return names;

    bool systemClient = false;

    // "client 14: 'Midi Through' [type=kernel]", then its ports: "    0 'Midi Through Port-0'".
    for (const auto& line : juce::StringArray::fromLines (aconnect.readAllProcessOutput()))
    {
        if (line.startsWith ("client "))
            systemClient = line.startsWith ("client 0:");
        else if (! systemClient && line.startsWithChar (' ') && line.containsChar ('\''))
            names.add (line.fromFirstOccurrenceOf ("'", false, false).upToLastOccurrenceOf ("'", false, false).trimEnd());
    }

    return names;
}
