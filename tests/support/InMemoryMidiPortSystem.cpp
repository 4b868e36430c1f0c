#include "InMemoryMidiPortSystem.h"

#include <algorithm>
#include <atomic>

class InMemoryMidiPortSystem::MemoryInput : public MidiPortSystem::Input
{
public:
    MemoryInput (InMemoryMidiPortSystem& ownerToUse, juce::String nameToUse, juce::MidiInputCallback& callbackToUse)
        : name (std::move (nameToUse)), callback (callbackToUse), owner (ownerToUse)
    {
    }

    ~MemoryInput() override
    {
        started = false;
        const std::lock_guard<std::mutex> delivery (owner.deliveryLock);
        const std::lock_guard<std::mutex> lists (owner.listLock);
        owner.openInputs.erase (std::find (owner.openInputs.begin(), owner.openInputs.end(), this));
        owner.events.add ("release input " + name);
    }

    void start() override
    {
        owner.record ("start input " + name);
        started = true;
    }

    void stop() override
    {
        owner.record ("stop input " + name);
        started = false;

        // Wait for a delivery in progress.
        const std::lock_guard<std::mutex> delivery (owner.deliveryLock);
    }

    const juce::String name;
    juce::MidiInputCallback& callback;
    std::atomic<bool> started { false };
    bool vanished = false; // under listLock

private:
    InMemoryMidiPortSystem& owner;
};

//==============================================================================
class InMemoryMidiPortSystem::MemoryOutput : public MidiPortSystem::Output
{
public:
    MemoryOutput (InMemoryMidiPortSystem& ownerToUse, juce::String nameToUse)
        : name (std::move (nameToUse)), owner (ownerToUse)
    {
    }

    ~MemoryOutput() override
    {
        const std::lock_guard<std::mutex> lists (owner.listLock);
        owner.openOutputs.erase (std::find (owner.openOutputs.begin(), owner.openOutputs.end(), this));
        owner.events.add ("release output " + name);
    }

    void startBackgroundThread() override { owner.record ("start output thread " + name); }
    void stopBackgroundThread() override { owner.record ("stop output thread " + name); }
    void sendMessageNow (const juce::MidiMessage& message) override { owner.send (*this, message); }

    const juce::String name;
    bool vanished = false; // under listLock

private:
    InMemoryMidiPortSystem& owner;
};

//==============================================================================
InMemoryMidiPortSystem::InMemoryMidiPortSystem (juce::StringArray inputNames, juce::StringArray outputNames)
    : inputs (std::move (inputNames)), outputs (std::move (outputNames))
{
}

InMemoryMidiPortSystem::~InMemoryMidiPortSystem()
{
    // Every port must have been released by its owner first.
    jassert (openInputs.empty() && openOutputs.empty());
}

juce::StringArray InMemoryMidiPortSystem::getInputNames()
{
    const std::lock_guard<std::mutex> lists (listLock);
    return inputs;
}

juce::StringArray InMemoryMidiPortSystem::getOutputNames()
{
    const std::lock_guard<std::mutex> lists (listLock);
    return outputs;
}

std::unique_ptr<MidiPortSystem::Input> InMemoryMidiPortSystem::openInput (int portIndex, juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::mutex> lists (listLock);

    if (! juce::isPositiveAndBelow (portIndex, inputs.size()))
    {
        events.add ("open input failed " + juce::String (portIndex));
        return nullptr;
    }

    auto port = std::make_unique<MemoryInput> (*this, inputs[portIndex], callback);
    openInputs.push_back (port.get());
    events.add ("open input " + port->name);
    return port;
}

std::unique_ptr<MidiPortSystem::Output> InMemoryMidiPortSystem::openOutput (int portIndex)
{
    const std::lock_guard<std::mutex> lists (listLock);

    if (! juce::isPositiveAndBelow (portIndex, outputs.size()))
    {
        events.add ("open output failed " + juce::String (portIndex));
        return nullptr;
    }

    auto port = std::make_unique<MemoryOutput> (*this, outputs[portIndex]);
    openOutputs.push_back (port.get());
    events.add ("open output " + port->name);
    return port;
}

void InMemoryMidiPortSystem::setInputNames (juce::StringArray names)
{
    const std::lock_guard<std::mutex> lists (listLock);
    inputs = std::move (names);

    for (auto* port : openInputs)
        port->vanished = port->vanished || ! inputs.contains (port->name);
}

void InMemoryMidiPortSystem::setOutputNames (juce::StringArray names)
{
    const std::lock_guard<std::mutex> lists (listLock);
    outputs = std::move (names);

    for (auto* port : openOutputs)
        port->vanished = port->vanished || ! outputs.contains (port->name);
}

int InMemoryMidiPortSystem::deliver (const juce::String& sourceName, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> delivery (deliveryLock);

    std::vector<MemoryInput*> receivers;
    {
        const std::lock_guard<std::mutex> lists (listLock);

        for (auto* port : openInputs)
            if (port->name == sourceName && ! port->vanished)
                receivers.push_back (port);
    }

    int received = 0;

    // Ports cannot be released while deliveryLock is held, so these stay valid.
    for (auto* port : receivers)
    {
        if (port->started)
        {
            port->callback.handleIncomingMidiMessage (nullptr, message);
            ++received;
        }
    }

    return received;
}

std::vector<InMemoryMidiPortSystem::Sent> InMemoryMidiPortSystem::getSent() const
{
    const std::lock_guard<std::mutex> lists (listLock);
    return sent;
}

size_t InMemoryMidiPortSystem::getSentCount() const
{
    const std::lock_guard<std::mutex> lists (listLock);
    return sent.size();
}

void InMemoryMidiPortSystem::clearSent()
{
    const std::lock_guard<std::mutex> lists (listLock);
    sent.clear();
}

void InMemoryMidiPortSystem::reserveSent (size_t count)
{
    const std::lock_guard<std::mutex> lists (listLock);
    sent.reserve (count);
}

juce::StringArray InMemoryMidiPortSystem::getEvents() const
{
    const std::lock_guard<std::mutex> lists (listLock);
    return events;
}

void InMemoryMidiPortSystem::clearEvents()
{
    const std::lock_guard<std::mutex> lists (listLock);
    events.clear();
}

int InMemoryMidiPortSystem::getOpenInputCount() const
{
    const std::lock_guard<std::mutex> lists (listLock);
    return (int) openInputs.size();
}

int InMemoryMidiPortSystem::getOpenOutputCount() const
{
    const std::lock_guard<std::mutex> lists (listLock);
    return (int) openOutputs.size();
}

void InMemoryMidiPortSystem::record (const juce::String& event)
{
    const std::lock_guard<std::mutex> lists (listLock);
    events.add (event);
}

void InMemoryMidiPortSystem::send (const MemoryOutput& port, const juce::MidiMessage& message)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const std::lock_guard<std::mutex> lists (listLock);

    if (! port.vanished)
        sent.push_back ({ port.name, message, now });
}
