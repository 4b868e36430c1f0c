#pragma once

#include "midi/MidiPortSystem.h"

#include <mutex>
#include <vector>

/** A port system in memory, for tests: named inputs and outputs that can come
    and go, an input side that delivers like the framework's one MIDI input
    thread (one message at a time, under one lock, on the thread that calls
    deliver), and outputs that record every message with a stamp of the
    millisecond counter taken in the send.

    Each listed port has an identifier ("in-1", "out-3"). It keeps the
    promises of the real ports: a stopped input delivers nothing and stop
    waits for a delivery in progress; a released input is never called again;
    an open port whose port has gone from the list, or was restarted, is no
    longer connected and receives and sends nothing, also when a port with its
    name or its identifier comes back.
*/
class InMemoryMidiPortSystem : public MidiPortSystem
{
public:
    struct Sent
    {
        juce::String port;
        juce::MidiMessage message;
        double timeMs = 0.0;
        juce::String identifier;
    };

    explicit InMemoryMidiPortSystem (juce::StringArray inputNames = {}, juce::StringArray outputNames = {});
    ~InMemoryMidiPortSystem() override;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

    /** Replaces the system's lists by names. A name that stays keeps its
        identifier (namesakes in their order); a new name gets a new one. Open
        ports whose identifiers have gone vanish.
    */
    void setInputNames (juce::StringArray names);
    void setOutputNames (juce::StringArray names);

    /** Replaces the system's lists with these ports; a port may come back
        under an identifier it had before, but open ports whose identifiers
        left the list stay vanished.
    */
    void setInputs (juce::Array<juce::MidiDeviceInfo> ports);
    void setOutputs (juce::Array<juce::MidiDeviceInfo> ports);

    /** The port with this identifier goes and a new one comes at once with
        the same name and identifier, as a restarted synth often does: the
        ports open on the old one are no longer connected.
    */
    void restartPort (const juce::String& identifier);

    /** While refusing, opening the port with this identifier fails. */
    void setRefusing (const juce::String& identifier, bool refusing);

    /** Delivers a message from the named source to every started input on it,
        on the calling thread; returns how many inputs received it.
    */
    int deliver (const juce::String& sourceName, const juce::MidiMessage& message);

    std::vector<Sent> getSent() const;
    size_t getSentCount() const;
    void clearSent();
    void reserveSent (size_t count);

    /** Every open, start, stop and release, in order, e.g. "open input Midi Through". */
    juce::StringArray getEvents() const;
    void clearEvents();

    /** The events since the last take (or clear), which are then forgotten:
        read and cleared under one lock, so that no event can fall between.
    */
    juce::StringArray takeEvents();

    int getOpenInputCount() const;
    int getOpenOutputCount() const;

private:
    class MemoryInput;
    class MemoryOutput;

    struct Listed
    {
        juce::Array<juce::MidiDeviceInfo> ports;
        int nextIdentifier = 1;
    };

    void record (const juce::String& event);
    void send (const MemoryOutput& port, const juce::MidiMessage& message);
    void setNames (Listed& listed, const juce::String& prefix, const juce::StringArray& names);
    void setPorts (Listed& listed, juce::Array<juce::MidiDeviceInfo> ports);
    void markVanished();
    bool isListed (const juce::String& identifier, const Listed& listed) const;

    mutable std::mutex listLock; // lists, open ports, events, sent messages
    Listed inputs, outputs;
    juce::StringArray refusing;
    std::vector<MemoryInput*> openInputs;
    std::vector<MemoryOutput*> openOutputs;
    juce::StringArray events;
    std::vector<Sent> sent;

    // The one lock under which inputs deliver, like the framework's.
    std::mutex deliveryLock;
};
