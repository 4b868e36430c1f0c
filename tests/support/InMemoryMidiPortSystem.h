#pragma once

#include "midi/MidiPortSystem.h"

#include <mutex>
#include <vector>

/** A port system in memory, for tests: named inputs and outputs that can come
    and go, an input side that delivers like the framework's one MIDI input
    thread (one message at a time, under one lock, on the thread that calls
    deliver), and outputs that record every message with a stamp of the
    millisecond counter taken in the send.

    It keeps the promises of the real ports: a stopped input delivers nothing
    and stop waits for a delivery in progress; a released input is never
    called again; a port whose name has gone receives and sends nothing.
*/
class InMemoryMidiPortSystem : public MidiPortSystem
{
public:
    struct Sent
    {
        juce::String port;
        juce::MidiMessage message;
        double timeMs = 0.0;
    };

    explicit InMemoryMidiPortSystem (juce::StringArray inputNames = {}, juce::StringArray outputNames = {});
    ~InMemoryMidiPortSystem() override;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<Input> openInput (int portIndex, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (int portIndex) override;

    /** Replaces the system's lists; open ports whose names have gone vanish. */
    void setInputNames (juce::StringArray names);
    void setOutputNames (juce::StringArray names);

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

    int getOpenInputCount() const;
    int getOpenOutputCount() const;

private:
    class MemoryInput;
    class MemoryOutput;

    void record (const juce::String& event);
    void send (const MemoryOutput& port, const juce::MidiMessage& message);

    mutable std::mutex listLock; // names, open ports, events, sent messages
    juce::StringArray inputs, outputs;
    std::vector<MemoryInput*> openInputs;
    std::vector<MemoryOutput*> openOutputs;
    juce::StringArray events;
    std::vector<Sent> sent;

    // The one lock under which inputs deliver, like the framework's.
    std::mutex deliveryLock;
};
