#include "headless/BeatRelayPortSystem.h"

// Stands between the port and the program's callback, on the MIDI input thread.
class BeatRelayPortSystem::Relay : public juce::MidiInputCallback
{
public:
    Relay (juce::MidiInputCallback& callbackToUse, const SharedBeatLine& fromLine, SharedBeatLine& toLine)
        : callback (callbackToUse), from (fromLine), to (toLine), restartsSeen (fromLine.getRestarts())
    {
    }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        callback.handleIncomingMidiMessage (source, message);

        // Only a clock or a pointer moves the line; a pointer also counts a restart.
        if (! (message.isMidiClock() || message.isSongPositionPointer()))
            return;

        const auto restarts = from.getRestarts();
        to.publish (from.read(), restarts != restartsSeen);
        restartsSeen = restarts;
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytes, double timestamp) override
    {
        callback.handlePartialSysexMessage (source, data, numBytes, timestamp);
    }

private:
    juce::MidiInputCallback& callback;
    const SharedBeatLine& from;
    SharedBeatLine& to;
    std::uint32_t restartsSeen; // the input thread's own
};

class BeatRelayPortSystem::RelayInput : public ForwardingPortSystem::ForwardingInput
{
public:
    RelayInput (std::unique_ptr<Relay> relayToUse, std::unique_ptr<MidiPortSystem::Input> portToUse)
        : ForwardingInput (std::move (portToUse)), relay (std::move (relayToUse))
    {
    }

    // The wrapped port goes first: once it is released it delivers no more,
    // so the relay it calls may go after it.
    ~RelayInput() override { port.reset(); }

private:
    std::unique_ptr<Relay> relay;
};

BeatRelayPortSystem::BeatRelayPortSystem (MidiPortSystem& wrapped, SharedBeatLine& to)
    : ForwardingPortSystem (wrapped), target (to)
{
}

std::unique_ptr<MidiPortSystem::Input> BeatRelayPortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    const auto* from = source.load();

    if (from == nullptr)
        return inner.openInput (identifier, callback);

    auto relay = std::make_unique<Relay> (callback, *from, target);
    auto port = inner.openInput (identifier, *relay);

    if (port == nullptr)
        return nullptr;

    return std::make_unique<RelayInput> (std::move (relay), std::move (port));
}
