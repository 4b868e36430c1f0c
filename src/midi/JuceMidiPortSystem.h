#pragma once

#include "midi/MidiPortSystem.h"

/** The system's MIDI ports through JUCE's MidiInput and MidiOutput. */
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    JuceMidiPortSystem();
    ~JuceMidiPortSystem() override;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<Input> openInput (int portIndex, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (int portIndex) override;

private:
    class Connection;
    class JuceInput;
    class JuceOutput;

    void park (std::unique_ptr<Connection> connection);
    void releaseParked();

    // Message thread only.
    std::unique_ptr<Connection> parked;

    JUCE_DECLARE_NON_COPYABLE (JuceMidiPortSystem)
};
