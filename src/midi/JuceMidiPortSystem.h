#pragma once

#include "midi/MidiPortSystem.h"
#include "platform/AlsaSubscriptions.h"

/** The system's MIDI ports through JUCE's MidiInput and MidiOutput; on
    Linux the sync input is a sequencer port of our own instead (see
    AlsaSyncInput), which tells when each message arrived.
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

    template <typename OpenPort>
    Link link (const juce::String& identifier, AlsaSubscriptions::Direction direction, OpenPort&& openPort);

    std::unique_ptr<Input> openSequencerInput (const juce::String& identifier, juce::MidiInputCallback& callback);
    AlsaSubscriptions& askSubscriptions();

    void park (std::unique_ptr<Connection> connection);
    void releaseParked();

    // Message thread only.
    std::unique_ptr<Connection> parked;
    std::unique_ptr<AlsaSubscriptions> subscriptions; // made at the first open

    JUCE_DECLARE_NON_COPYABLE (JuceMidiPortSystem)
};
