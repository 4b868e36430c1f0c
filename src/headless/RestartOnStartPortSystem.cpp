#include "headless/RestartOnStartPortSystem.h"

// Stands between the port and the program's callback, on the MIDI input
// thread: the replacement message is made once, so nothing is allocated there.
class RestartOnStartPortSystem::StartAsSongPosition : public juce::MidiInputCallback
{
public:
    explicit StartAsSongPosition (juce::MidiInputCallback& targetToUse)
        : target (targetToUse)
    {
    }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        if (message.getRawDataSize() == 1 && message.getRawData()[0] == 0xfa)
        {
            // At the Start's own stamp; a three-byte message copies without allocating.
            auto pointer = songPositionZero;
            pointer.setTimeStamp (message.getTimeStamp());
            target.handleIncomingMidiMessage (source, pointer);
        }
        else
            target.handleIncomingMidiMessage (source, message);
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytes, double timestamp) override
    {
        target.handlePartialSysexMessage (source, data, numBytes, timestamp);
    }

private:
    juce::MidiInputCallback& target;
    const juce::MidiMessage songPositionZero = juce::MidiMessage::songPositionPointer (0);
};

class RestartOnStartPortSystem::RestartInput : public ForwardingPortSystem::ForwardingInput
{
public:
    RestartInput (std::unique_ptr<StartAsSongPosition> standInToUse, std::unique_ptr<MidiPortSystem::Input> portToUse)
        : ForwardingInput (std::move (portToUse)), standIn (std::move (standInToUse))
    {
    }

    // The wrapped port goes first: once it is released it delivers no more,
    // so the stand-in it calls may go after it.
    ~RestartInput() override { port.reset(); }

private:
    std::unique_ptr<StartAsSongPosition> standIn;
};

RestartOnStartPortSystem::RestartOnStartPortSystem (MidiPortSystem& wrapped)
    : ForwardingPortSystem (wrapped)
{
}

std::unique_ptr<MidiPortSystem::Input> RestartOnStartPortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // The wrapped port delivers to the stand-in, which hands everything on to the callback.
    auto standIn = std::make_unique<StartAsSongPosition> (callback);
    auto port = inner.openInput (identifier, *standIn);

    if (port == nullptr)
        return nullptr;

    return std::make_unique<RestartInput> (std::move (standIn), std::move (port));
}
