/*
 * Checks that ForwardingPortSystem and its ForwardingInput and ForwardingOutput wrappers pass each
 * call through unchanged. Each entry of the calls table runs twice: once on a Route that uses the
 * in-memory system directly, and once on a Route that goes through the forwarders. outcomeOf joins
 * the call's text with the in-memory system's event log, and the two outcomes must match.
 */
#include "midi/ForwardingPortSystem.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Counts what reaches the program's side of an input.
struct Counter : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++received; }
    int received = 0;
};

/** In-memory ports reached either straight or through forwarders: the system
    wrapped in a ForwardingPortSystem, and each port opened wrapped in a
    ForwardingInput or ForwardingOutput.
*/
struct Route
{
    explicit Route (bool throughForwarders) : forwarded (throughForwarders) {}

    // The cast gives both branches of the conditional the common type MidiPortSystem&, since the
    // two members' own types differ.
    MidiPortSystem& ports() { return forwarded ? static_cast<MidiPortSystem&> (forwarder) : memory; }

    std::unique_ptr<MidiPortSystem::Input> openInput()
    {
        auto port = memory.openInput (inputIdentifier(), counter);
        // Both routes open the port from memory, and only the forwarded route wraps it. A
        // unique_ptr to the wrapper converts to the unique_ptr of the base port type.
        return forwarded ? std::make_unique<ForwardingPortSystem::ForwardingInput> (std::move (port)) : std::move (port);
    }

    std::unique_ptr<MidiPortSystem::Output> openOutput()
    {
        auto port = memory.openOutput (outputIdentifier());
        return forwarded ? std::make_unique<ForwardingPortSystem::ForwardingOutput> (std::move (port)) : std::move (port);
    }

    juce::String inputIdentifier() { return memory.getInputs()[0].identifier; }
    // Output 1 rather than 0 is used, so a call that lands on the first entry shows a different
    // name.
    juce::String outputIdentifier() { return memory.getOutputs()[1].identifier; }

    // Inputs and outputs bear other names and identifiers, so a call that
    // reaches the wrong list shows.
    InMemoryMidiPortSystem memory { { "Clock Box" }, { "Synth", "Drum Machine" } };
    // Declared after memory, so it is built after the system it wraps and destroyed before it.
    ForwardingPortSystem forwarder { memory };
    Counter counter;
    const bool forwarded;
};

juce::String describe (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray entries;

    for (const auto& port : ports)
        entries.add (port.name + " = " + port.identifier);

    return entries.joinIntoString (", ");
}

juce::String opened (bool open) { return open ? "opened" : "not opened"; }
juce::String connected (bool isConnected) { return isConnected ? "connected" : "not connected"; }

/** Ports it opens are released before it returns. */
using Call = std::function<juce::String (Route&)>;

const std::pair<const char*, Call> calls[] = {
    { "inputs", [] (Route& r) { return describe (r.ports().getInputs()); } },
    { "outputs", [] (Route& r) { return describe (r.ports().getOutputs()); } },
    { "open input by identifier", [] (Route& r) { return opened (r.ports().openInput (r.inputIdentifier(), r.counter) != nullptr); } },
    { "open output by identifier", [] (Route& r) { return opened (r.ports().openOutput (r.outputIdentifier()) != nullptr); } },
    { "start an input", [] (Route& r) {
         auto input = r.openInput();
         input->start();
         // The delivered count shows whether start reached the in-memory port, and received shows
         // whether its message reached counter.
         return juce::String (r.memory.deliver ("Clock Box", juce::MidiMessage::midiClock())) + " delivered, " + juce::String (r.counter.received) + " received";
     } },
    { "stop an input", [] (Route& r) {
         auto input = r.openInput();
         input->start();
         input->stop();
         return juce::String (r.memory.deliver ("Clock Box", juce::MidiMessage::midiClock())) + " delivered";
     } },
    { "ask an input whether it is connected", [] (Route& r) {
         auto input = r.openInput();
         const auto before = connected (input->isConnected());
         // Both answers come from the same port, one read before restartPort on the in-memory
         // system and one after.
         r.memory.restartPort (r.inputIdentifier());
         return before + ", then " + connected (input->isConnected());
     } },
    { "start an output's thread", [] (Route& r) {
         // Returns no text, so only the event log is compared, including the release of the
         // temporary port.
         r.openOutput()->startBackgroundThread();
         return juce::String();
     } },
    { "stop an output's thread", [] (Route& r) {
         r.openOutput()->stopBackgroundThread();
         return juce::String();
     } },
    { "send on an output", [] (Route& r) {
         r.openOutput()->sendMessageNow (juce::MidiMessage::controllerEvent (3, 74, 42));
         const auto sent = r.memory.getSent();
         // One message gives its port and description, and otherwise the count, so a dropped or
         // doubled send also makes the outcomes differ.
         return sent.size() == 1 ? sent[0].port + ": " + sent[0].message.getDescription() : juce::String ((int) sent.size()) + " sent";
     } },
    { "ask an output whether it is connected", [] (Route& r) {
         auto output = r.openOutput();
         const auto before = connected (output->isConnected());
         r.memory.restartPort (r.outputIdentifier());
         return before + ", then " + connected (output->isConnected());
     } },
};

/** What a call returned, and what it did to the wrapped system's ports. */
juce::String outcomeOf (const Call& call, bool throughForwarders)
{
    // A fresh Route for each run keeps one run's events and counts out of the other.
    Route route (throughForwarders);
    const auto result = call (route);
    // The log is taken while route is still alive, after the call has released its ports.
    return result + " | " + route.memory.takeEvents().joinIntoString (", ");
}
} // namespace

TEST (ForwardingPortSystem, EveryCallReachesTheWrappedSystemAsIfMadeThere)
{
    for (const auto& [name, call] : calls)
        EXPECT_EQ (outcomeOf (call, true), outcomeOf (call, false)) << name;
}
