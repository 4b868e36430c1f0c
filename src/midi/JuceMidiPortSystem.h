#pragma once

#include "midi/MidiPortSystem.h"
#include "platform/AlsaSubscriptions.h"

/** The system's MIDI ports through JUCE's MidiInput and MidiOutput; on
    Linux, JUCE lists the ports, their names read as the sequencer spells
    them (see SequencerPortName), and the ports Ondulo opens are sequencer
    ports of our own: the sync input (see AlsaSyncInput), which tells when
    each message arrived, and the output (see AlsaOutput), named as the port
    it sends to is named.
*/
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    JuceMidiPortSystem();
    ~JuceMidiPortSystem() override;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    class Connection;
    class JuceInput;
    class JuceOutput;
    class Link;
    class SequencerInput; // Linux only
    class SequencerOutput; // Linux only

    template <typename OpenPort>
    Link link (const juce::String& identifier, AlsaSubscriptions::Direction direction, OpenPort&& openPort);

    std::unique_ptr<Input> openSequencerInput (const juce::String& identifier, juce::MidiInputCallback& callback);
    std::unique_ptr<Output> openSequencerOutput (const juce::String& identifier);
    AlsaSubscriptions& askSubscriptions();

    void park (std::unique_ptr<Connection> connection);
    void releaseParked();

    // Message thread only.
    std::unique_ptr<Connection> parked;
    std::unique_ptr<AlsaSubscriptions> subscriptions; // made at the first open

    JUCE_DECLARE_NON_COPYABLE (JuceMidiPortSystem)
};
