// Runs inside the test guest, against the real ALSA sequencer: whether an open
// port of the program's JUCE port system still reaches the port it was opened
// on, when the client that offers that port goes and comes back.

#include "midi/JuceMidiPortSystem.h"

#include "SequencerPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct NoMessages : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& name)
{
    for (const auto& port : ports)
        if (port.name == name)
            return port.identifier;

    return {};
}

juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) ? process.readAllProcessOutput() : juce::String();
}

const juce::String checkerName = "Ondulo port check";
} // namespace

TEST (PortConnection, FollowsThePeerClientThroughExitAndReturnUnderTheSameAddress)
{
    const std::string clientName = "Ondulo Returning Peer";
    auto peer = std::make_unique<SequencerPeer> (clientName, std::vector<std::string> { "Returning Out" }, "Returning In");
    ASSERT_TRUE (peer->isOpen());
    const auto firstClient = peer->getClientId();

    JuceMidiPortSystem ports;
    NoMessages callback;
    const auto outputId = identifierOf (ports.getOutputs(), "Returning In");
    const auto inputId = identifierOf (ports.getInputs(), "Returning Out");
    ASSERT_TRUE (outputId.isNotEmpty() && inputId.isNotEmpty());

    auto output = ports.openOutput (outputId);
    auto input = ports.openInput (inputId, callback);
    ASSERT_TRUE (output != nullptr && input != nullptr);
    input->start();

    EXPECT_TRUE (output->isConnected());
    EXPECT_TRUE (input->isConnected());
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 1));
    EXPECT_EQ (peer->receive (10000).size(), 1u);

    // The peer's client exits: its subscriptions go with it.
    peer = nullptr;
    EXPECT_FALSE (output->isConnected());
    EXPECT_FALSE (input->isConnected());

    // It returns under the same client number, with its ports in the same
    // order: the same identifiers, but nothing connects the old ports to them.
    peer = std::make_unique<SequencerPeer> (clientName, std::vector<std::string> { "Returning Out" }, "Returning In");
    ASSERT_TRUE (peer->isOpen());
    ASSERT_EQ (peer->getClientId(), firstClient) << "another client took the number: the case is not set up";
    ASSERT_EQ (identifierOf (ports.getOutputs(), "Returning In"), outputId);
    ASSERT_EQ (identifierOf (ports.getInputs(), "Returning Out"), inputId);
    EXPECT_FALSE (output->isConnected());
    EXPECT_FALSE (input->isConnected());
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 2));
    EXPECT_TRUE (peer->receiveFor (1000).empty());

    // Reopened on the identifier, they reach the new client.
    input->stop();
    input = nullptr;
    output = nullptr;
    output = ports.openOutput (outputId);
    input = ports.openInput (inputId, callback);
    ASSERT_TRUE (output != nullptr && input != nullptr);
    input->start();
    EXPECT_TRUE (output->isConnected());
    EXPECT_TRUE (input->isConnected());
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 3));
    const auto received = peer->receive (10000);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].bytes, (std::vector<std::uint8_t> { 0xb0, 7, 3 }));

    // The checker client that asks about subscriptions offers no port: it is
    // in neither of the program's lists nor in aconnect's.
    for (const auto& port : ports.getInputs())
        EXPECT_FALSE (port.name.contains (checkerName));

    for (const auto& port : ports.getOutputs())
        EXPECT_FALSE (port.name.contains (checkerName));

    const auto clients = run ({ "cat", "/proc/asound/seq/clients" });
    EXPECT_TRUE (clients.contains (checkerName)) << "the checker is expected to exist while a port is open:\n"
                                                 << clients;
    EXPECT_FALSE (run ({ "aconnect", "-i" }).contains (checkerName));
    EXPECT_FALSE (run ({ "aconnect", "-o" }).contains (checkerName));
    const auto all = run ({ "aconnect", "-l" });
    EXPECT_FALSE (all.contains (checkerName)) << all;
    std::cout << "aconnect -l:\n"
              << all << std::endl;

    input->stop();
}

// A synth that quits between a rescan and the pick: its identifiers were
// listed, and opening either by them gives no port, not one that is not there.
TEST (PortConnection, APeerThatEndedAfterTheListingOpensNoPort)
{
    JuceMidiPortSystem ports;
    NoMessages callback;
    auto peer = std::make_unique<SequencerPeer> ("Ondulo Leaving Peer", std::vector<std::string> { "Leaving Out" }, "Leaving In");
    ASSERT_TRUE (peer->isOpen());

    const auto outputId = identifierOf (ports.getOutputs(), "Leaving In");
    const auto inputId = identifierOf (ports.getInputs(), "Leaving Out");
    ASSERT_TRUE (outputId.isNotEmpty() && inputId.isNotEmpty());

    peer = nullptr;

    EXPECT_EQ (ports.openOutput (outputId), nullptr);
    EXPECT_EQ (ports.openInput (inputId, callback), nullptr);
}
