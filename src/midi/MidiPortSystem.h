#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The system's MIDI ports as the program sees them: the inputs and outputs,
    in the system's own order, each with its name and the identifier that
    opens it; ports opened by identifier. Only what the programs use is here,
    so that a decorator overrides only what it changes; a caller that goes by
    position or by name looks the identifier up in the lists.

    An identifier names a port of the system, not the program that offers it:
    when a synth goes and comes back, its port may bear the identifier of the
    one that went, while a port opened on the old one no longer reaches
    anything. So an open port can tell whether it is still connected.

    The program uses JUCE's ports through this interface; the tests use an
    in-memory port system behind the same one.
*/
class MidiPortSystem
{
public:
    /** An open input port that delivers to the callback it was opened with,
        each message stamped with when it arrived, in seconds of
        juce::Time::getMillisecondCounterHiRes(). Destroying it releases the port.
    */
    class Input
    {
    public:
        virtual ~Input() = default;

        /** Deliveries to the callback begin. */
        virtual void start() = 0;

        /** When this returns, no delivery to the callback is in progress and
            none follows until the next start.
        */
        virtual void stop() = 0;

        /** False once the port it was opened on has gone, even when another
            port now bears that port's identifier. Message thread only.
        */
        virtual bool isConnected() = 0;
    };

    /** An open output port. Destroying it releases the port. */
    class Output
    {
    public:
        virtual ~Output() = default;

        virtual void startBackgroundThread() = 0;
        virtual void stopBackgroundThread() = 0;

        /** Sends the message at once, from the calling thread. */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

        /** As Input::isConnected. Message thread only. */
        virtual bool isConnected() = 0;
    };

    virtual ~MidiPortSystem() = default;

    /** The inputs and outputs with their names and identifiers, in the system's order now. */
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** Open the input (not yet started) or the output that bears this
        identifier now; null when no port does (an empty identifier names
        none) or it cannot be opened.
    */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;

    /** The names of these ports, in their order. */
    static juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& ports)
    {
        juce::StringArray names;

        for (const auto& port : ports)
            names.add (port.name);

        return names;
    }
};
