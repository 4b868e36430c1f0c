/*
 * Runs the aconnect tool and reads its listing. Each "client" header line sets the client that the
 * indented port lines under it belong to. aconnectPorts also collects the connections listed under
 * each port.
 */
#include "AconnectList.h"

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess aconnect;
    // A command that cannot start gives an empty string, so both lists come back empty.
    return aconnect.start (command) ? aconnect.readAllProcessOutput() : juce::String();
}

juce::String quoted (const juce::String& line)
{
    // Takes the text between the first and last single quotes and drops trailing spaces: "    0
    // 'Midi Through Port-0'" gives "Midi Through Port-0".
    return line.fromFirstOccurrenceOf ("'", false, false).upToLastOccurrenceOf ("'", false, false).trimEnd();
}
} // namespace

juce::StringArray aconnectList (const char* direction)
{
    juce::StringArray names;
    bool systemClient = false;

    // "client 14: 'Midi Through' [type=kernel]", then its ports: "    0 'Midi Through Port-0'".
    for (const auto& line : juce::StringArray::fromLines (run ({ "aconnect", direction })))
    {
        if (line.startsWith ("client "))
            systemClient = line.startsWith ("client 0:");
        else if (! systemClient && line.startsWithChar (' ') && line.containsChar ('\''))
            names.add (quoted (line));
    }

    return names;
}

std::vector<AconnectPort> aconnectPorts()
{
    std::vector<AconnectPort> ports;
    int client = -1;
    juce::String clientName;

    // As aconnectList, with each port's connections on the lines under it:
    // "\tConnecting To: 129:0, 130:0" and "\tConnected From: 128:0".
    for (const auto& line : juce::StringArray::fromLines (run ({ "aconnect", "-l" })))
    {
        const auto trimmed = line.trim();

        if (line.startsWith ("client "))
        {
            // getIntValue reads the leading digits of "14: 'Midi Through' [type=kernel]", giving
            // 14; unlike aconnectList, client 0 is kept.
            client = line.fromFirstOccurrenceOf ("client ", false, false).getIntValue();
            clientName = quoted (line.upToFirstOccurrenceOf ("[", false, false));
        }
        else if (trimmed.startsWith ("Connected From:") && ! ports.empty())
        {
            // The tokens after the first colon are split on commas and trimmed. A Connected From
            // line before any port is dropped, and tab-led Connecting To lines match no branch.
            ports.back().connectedFrom.addTokens (trimmed.fromFirstOccurrenceOf (":", false, false), ",", {});
            ports.back().connectedFrom.trim();
            ports.back().connectedFrom.removeEmptyStrings();
        }
        else if (line.startsWithChar (' ') && line.containsChar ('\''))
        {
            ports.push_back ({ client, clientName, trimmed.getIntValue(), quoted (line), {} });
        }
    }

    return ports;
}
