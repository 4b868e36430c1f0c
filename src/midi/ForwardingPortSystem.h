#pragma once

#include "midi/MidiPortSystem.h"

#include <memory>

/** A port system that hands every call to the one it wraps, as it is: the
    base of the decorators, which override only what they change. Its input
    and output do the same for an open port, for a decorator that changes
    what a port does.

    Nothing here locks or allocates on the way to the wrapped system: a send
    and a delivery cost one more virtual call each.
*/
class ForwardingPortSystem : public MidiPortSystem
{
public:
    /** An open input that hands every call to the input it holds. */
    class ForwardingInput : public Input
    {
    public:
        explicit ForwardingInput (std::unique_ptr<Input> portToForwardTo);

        void start() override;
        void stop() override;
        bool isConnected() override;

    protected:
        std::unique_ptr<Input> port;
    };

    /** An open output that hands every call to the output it holds. */
    class ForwardingOutput : public Output
    {
    public:
        explicit ForwardingOutput (std::unique_ptr<Output> portToForwardTo);

        void startBackgroundThread() override;
        void stopBackgroundThread() override;
        void sendMessageNow (const juce::MidiMessage& message) override;
        bool isConnected() override;

    protected:
        std::unique_ptr<Output> port;
    };

    explicit ForwardingPortSystem (MidiPortSystem& wrapped);

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

protected:
    MidiPortSystem& inner;
};
