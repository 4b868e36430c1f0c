#pragma once

#include "midi/MidiPortSystem.h"
#include "midi/MyMidiInputCallback.h"

#include <memory>
#include <mutex>

class ProcessingCore;

/** The program's one contact with MIDI ports: opens the output that receives
    the generator's messages and the sync input whose clock the generator can
    follow, and hands each of the generator's messages to the open output.

    Every operation but sendMidiMessage runs on the message thread;
    sendMidiMessage runs on the generator thread.
*/
class MidiDevice
{
public:
    explicit MidiDevice (MidiPortSystem& portSystem);
    ~MidiDevice();

    /** Tells the input callback which core to drive. */
    void setProcessingCore (ProcessingCore* core);

    /** Closes the open sync input, then opens the input at this position of
        the port system's list now, by its identifier; an index that names no
        port leaves none open.
    */
    void setMidiInputSync (int portIndex);

    /** Closes the open output, then opens the output at this position of the
        port system's list now, by its identifier; an index that names no port
        leaves none open.
    */
    void setMidiOutput (int portIndex);

    /** Closes the open sync input, then opens the input that bears this
        identifier now; returns whether one is open.
    */
    bool openMidiInputSync (const juce::String& identifier);

    /** Closes the open output, then opens the output that bears this
        identifier now; returns whether one is open.
    */
    bool openMidiOutput (const juce::String& identifier);

    /** Sends the message at once on the open output, or drops it when none is open. */
    void sendMidiMessage (juce::MidiMessage message);

    /** Closes the sync input. When this returns, no delivery to the input
        callback is in progress and none follows.
    */
    void closeMidiInputSync();

    bool isInputOpen() const noexcept { return inputOpen; }
    bool isOutputOpen();

    /** The identifier the open port was opened by (for a port opened by
        position, the one listed there); empty while none is open. Message
        thread only.
    */
    const juce::String& getInputIdentifier() const noexcept { return inputIdentifier; }
    const juce::String& getOutputIdentifier() const noexcept { return outputIdentifier; }

    /** Whether a port is open and still reaches the port it was opened on.
        Message thread only.
    */
    bool isInputConnected();
    bool isOutputConnected();
    MyMidiInputCallback& getInputCallback() noexcept { return *inputCallback; }

private:
    std::unique_ptr<MidiPortSystem::Output> takeOutput();
    void releaseOutput();
    void useInput (std::unique_ptr<MidiPortSystem::Input> input, const juce::String& identifier);
    void useOutput (std::unique_ptr<MidiPortSystem::Output> output, const juce::String& identifier);

    MidiPortSystem& ports;

    std::unique_ptr<MyMidiInputCallback> inputCallback;
    std::unique_ptr<MidiPortSystem::Input> midiInput;
    std::unique_ptr<MidiPortSystem::Output> midiOutput;
    bool inputOpen = false;

    // Message thread only.
    juce::String inputIdentifier, outputIdentifier;

    // Held for each whole send, and while midiOutput is taken out or put in;
    // a port is never opened, stopped or released while it is held.
    std::mutex outputLock;

    JUCE_DECLARE_NON_COPYABLE (MidiDevice)
};
