/*
 * Passes every call through unchanged. ForwardingInput and ForwardingOutput own the port they
 * wrap, while the port system only refers to the wrapped system, which must outlive it.
 */
#include "midi/ForwardingPortSystem.h"

ForwardingPortSystem::ForwardingInput::ForwardingInput (std::unique_ptr<Input> portToForwardTo)
    : port (std::move (portToForwardTo))
{
}

void ForwardingPortSystem::ForwardingInput::start()
{
    port->start();
}

void ForwardingPortSystem::ForwardingInput::stop()
{
    port->stop();
}

bool ForwardingPortSystem::ForwardingInput::isConnected()
{
    return port->isConnected();
}

// Takes ownership of the wrapped output; every method dereferences it, so it must not be null.
ForwardingPortSystem::ForwardingOutput::ForwardingOutput (std::unique_ptr<Output> portToForwardTo)
    : port (std::move (portToForwardTo))
{
}

void ForwardingPortSystem::ForwardingOutput::startBackgroundThread()
{
    port->startBackgroundThread();
}

void ForwardingPortSystem::ForwardingOutput::stopBackgroundThread()
{
    port->stopBackgroundThread();
}

void ForwardingPortSystem::ForwardingOutput::sendMessageNow (const juce::MidiMessage& message)
{
    port->sendMessageNow (message);
}

bool ForwardingPortSystem::ForwardingOutput::isConnected()
{
    return port->isConnected();
}

ForwardingPortSystem::ForwardingPortSystem (MidiPortSystem& wrapped)
    : inner (wrapped)
{
}

juce::Array<juce::MidiDeviceInfo> ForwardingPortSystem::getInputs()
{
    return inner.getInputs();
}

juce::Array<juce::MidiDeviceInfo> ForwardingPortSystem::getOutputs()
{
    return inner.getOutputs();
}

std::unique_ptr<MidiPortSystem::Input> ForwardingPortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // Returns the wrapped system's own port, not a ForwardingInput; a decorator that changes what
    // a port does overrides this and wraps the result, as output decorators do in openOutput.
    return inner.openInput (identifier, callback);
}

std::unique_ptr<MidiPortSystem::Output> ForwardingPortSystem::openOutput (const juce::String& identifier)
{
    return inner.openOutput (identifier);
}
