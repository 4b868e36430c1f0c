/*
 * Keeps MIDI ports in memory. Listed ports carry generated identifiers, opened ports add
 * themselves to openInputs or openOutputs and remove themselves in their destructors, deliver
 * carries messages in, and send records them going out. listLock guards the lists, the open-port
 * vectors, the event log and the sent record. deliveryLock is held for each whole delivery and is
 * taken before listLock wherever both are held, so an input cannot be released while it is being
 * called. A vanished flag, once set, is never cleared.
 */
#include "InMemoryMidiPortSystem.h"

#include <algorithm>
#include <atomic>

class InMemoryMidiPortSystem::MemoryInput : public MidiPortSystem::Input
{
public:
    MemoryInput (InMemoryMidiPortSystem& ownerToUse, const juce::MidiDeviceInfo& port, juce::MidiInputCallback& callbackToUse)
        : name (port.name), identifier (port.identifier), callback (callbackToUse), owner (ownerToUse)
    {
    }

    ~MemoryInput() override
    {
        started = false;
        // Waiting on deliveryLock outlasts any delivery in progress, and erasing under listLock as
        // well means no later deliver can collect this port; the locks are taken in the same order
        // as deliver takes them.
        const std::lock_guard<std::mutex> delivery (owner.deliveryLock);
        const std::lock_guard<std::mutex> lists (owner.listLock);
        // openInput registers each MemoryInput before returning it, so find locates it here.
        owner.openInputs.erase (std::find (owner.openInputs.begin(), owner.openInputs.end(), this));
        // events is written directly because listLock is already held, and record would lock it
        // again.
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
        // Cleared before the lock: a delivery under way skips this port if it has not reached it
        // yet, and once the lock is taken no call into the callback is still running.
        started = false;

        // Wait for a delivery in progress.
        const std::lock_guard<std::mutex> delivery (owner.deliveryLock);
    }

    bool isConnected() override
    {
        const std::lock_guard<std::mutex> lists (owner.listLock);
        // vanished is written by markVanished and restartPort under listLock, so it is read under
        // it too.
        return ! vanished;
    }

    const juce::String name, identifier;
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
    MemoryOutput (InMemoryMidiPortSystem& ownerToUse, const juce::MidiDeviceInfo& port)
        : name (port.name), identifier (port.identifier), owner (ownerToUse)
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

    bool isConnected() override
    {
        const std::lock_guard<std::mutex> lists (owner.listLock);
        return ! vanished;
    }

    const juce::String name, identifier;
    bool vanished = false; // under listLock

private:
    InMemoryMidiPortSystem& owner;
};

//==============================================================================
InMemoryMidiPortSystem::InMemoryMidiPortSystem (juce::StringArray inputNames, juce::StringArray outputNames)
{
    // No lock here: nothing else can reach the object during construction, and there are no open
    // ports to mark.
    setNames (inputs, "in-", inputNames);
    setNames (outputs, "out-", outputNames);
}

InMemoryMidiPortSystem::~InMemoryMidiPortSystem()
{
    // Every port must have been released by its owner first.
    jassert (openInputs.empty() && openOutputs.empty());
}

juce::Array<juce::MidiDeviceInfo> InMemoryMidiPortSystem::getInputs()
{
    const std::lock_guard<std::mutex> lists (listLock);
    return inputs.ports;
}

juce::Array<juce::MidiDeviceInfo> InMemoryMidiPortSystem::getOutputs()
{
    const std::lock_guard<std::mutex> lists (listLock);
    return outputs.ports;
}

std::unique_ptr<MidiPortSystem::Input> InMemoryMidiPortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::mutex> lists (listLock);

    for (const auto& listed : inputs.ports)
    {
        // A refused identifier falls through to the same failure event and null result as an
        // unknown one.
        if (listed.identifier == identifier && ! refusing.contains (identifier))
        {
            auto port = std::make_unique<MemoryInput> (*this, listed, callback);
            openInputs.push_back (port.get());
            events.add ("open input " + port->name);
            return port;
        }
    }

    events.add ("open input failed " + identifier);
    return nullptr;
}

std::unique_ptr<MidiPortSystem::Output> InMemoryMidiPortSystem::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lists (listLock);

    for (const auto& listed : outputs.ports)
    {
        if (listed.identifier == identifier && ! refusing.contains (identifier))
        {
            auto port = std::make_unique<MemoryOutput> (*this, listed);
            openOutputs.push_back (port.get());
            events.add ("open output " + port->name);
            return port;
        }
    }

    events.add ("open output failed " + identifier);
    return nullptr;
}

void InMemoryMidiPortSystem::setInputNames (juce::StringArray names)
{
    const std::lock_guard<std::mutex> lists (listLock);
    setNames (inputs, "in-", names);
}

void InMemoryMidiPortSystem::setOutputNames (juce::StringArray names)
{
    const std::lock_guard<std::mutex> lists (listLock);
    setNames (outputs, "out-", names);
}

void InMemoryMidiPortSystem::setInputs (juce::Array<juce::MidiDeviceInfo> ports)
{
    const std::lock_guard<std::mutex> lists (listLock);
    setPorts (inputs, std::move (ports));
}

void InMemoryMidiPortSystem::setOutputs (juce::Array<juce::MidiDeviceInfo> ports)
{
    const std::lock_guard<std::mutex> lists (listLock);
    setPorts (outputs, std::move (ports));
}

void InMemoryMidiPortSystem::restartPort (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lists (listLock);

    // The list itself is left as it is, so a fresh open of the same identifier succeeds while
    // ports already open stay disconnected; the || keeps a port that vanished earlier vanished.
    for (auto* port : openInputs)
        port->vanished = port->vanished || port->identifier == identifier;

    for (auto* port : openOutputs)
        port->vanished = port->vanished || port->identifier == identifier;
}

void InMemoryMidiPortSystem::setRefusing (const juce::String& identifier, bool refuse)
{
    const std::lock_guard<std::mutex> lists (listLock);
    // Removing first keeps the list free of duplicates when the same identifier is refused twice,
    // and it makes refuse false a plain removal.
    refusing.removeString (identifier);

    if (refuse)
        refusing.add (identifier);
}

void InMemoryMidiPortSystem::setNames (Listed& listed, const juce::String& prefix, const juce::StringArray& names)
{
    // Each name that stays takes the identifier of its first unused namesake.
    auto old = listed.ports;
    juce::Array<juce::MidiDeviceInfo> ports;

    for (const auto& name : names)
    {
        // For example, old [A in-1, B in-2, A in-3] and names [A, C, A] with nextIdentifier 4 give
        // A in-1, C in-4, A in-3; in-2 is gone, so ports open on it vanish.
        auto namesake = std::find_if (old.begin(), old.end(), [&] (const auto& port) { return port.name == name; });

        if (namesake != old.end())
        {
            ports.add (*namesake);
            old.remove (namesake);
        }
        else
        {
            // nextIdentifier only grows, so a new name never reuses an identifier this counter
            // gave out before.
            ports.add ({ name, prefix + juce::String (listed.nextIdentifier++) });
        }
    }

    setPorts (listed, std::move (ports));
}

void InMemoryMidiPortSystem::setPorts (Listed& listed, juce::Array<juce::MidiDeviceInfo> ports)
{
    listed.ports = std::move (ports);
    // Every list replacement flags the open ports whose identifiers left it; callers hold
    // listLock.
    markVanished();
}

void InMemoryMidiPortSystem::markVanished()
{
    // The || makes vanishing permanent: a port stays flagged even if its identifier is listed
    // again later.
    for (auto* port : openInputs)
        port->vanished = port->vanished || ! isListed (port->identifier, inputs);

    for (auto* port : openOutputs)
        port->vanished = port->vanished || ! isListed (port->identifier, outputs);
}

bool InMemoryMidiPortSystem::isListed (const juce::String& identifier, const Listed& listed) const
{
    for (const auto& port : listed.ports)
        if (port.identifier == identifier)
            return true;

    return false;
}

int InMemoryMidiPortSystem::deliver (const juce::String& sourceName, const juce::MidiMessage& message)
{
    // Held for the whole delivery, so deliveries from different threads run one at a time, and
    // input stop and release wait for the one under way.
    const std::lock_guard<std::mutex> delivery (deliveryLock);

    std::vector<MemoryInput*> receivers;
    {
        // Receivers are collected under listLock and called after it is released, so a callback
        // that calls methods taking listLock cannot deadlock on it.
        const std::lock_guard<std::mutex> lists (listLock);

        for (auto* port : openInputs)
            if (port->name == sourceName && ! port->vanished)
                receivers.push_back (port);
    }

    int received = 0;

    // Stamped on arrival, as the real inputs stamp what they deliver.
    auto stamped = message;
    // Milliseconds to seconds: a counter of 12345.6 ms stamps 12.3456.
    stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);

    // Ports cannot be released while deliveryLock is held, so these stay valid.
    for (auto* port : receivers)
    {
        // Checked at call time, so an input stopped after collection is skipped.
        if (port->started)
        {
            // No juce::MidiInput exists for a memory port, so the source passed is null.
            port->callback.handleIncomingMidiMessage (nullptr, stamped);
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

juce::StringArray InMemoryMidiPortSystem::takeEvents()
{
    const std::lock_guard<std::mutex> lists (listLock);
    juce::StringArray taken;
    // The swap empties events and hands back its contents in one step under the lock.
    taken.swapWith (events);
    return taken;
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
    // Taken before the lock so that waiting on listLock does not move the stamp later.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const std::lock_guard<std::mutex> lists (listLock);

    // A vanished output drops the message without recording it.
    if (! port.vanished)
        sent.push_back ({ port.name, message, now, port.identifier });
}
