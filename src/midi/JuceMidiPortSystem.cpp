#include "midi/JuceMidiPortSystem.h"

namespace
{
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.name);

    return names;
}
} // namespace

//==============================================================================
/*  JUCE's Linux MIDI shares one sequencer client and one input thread among all
    of a program's ports. The thread is only asked to exit when the last input
    stops, and it notices within its poll of about 100 ms; an input started in
    that time finds the thread still running, does not start it again, and the
    thread then exits: no input receives anything any more. This happens
    whenever the sync input is switched while an output port keeps the client
    alive.

    So an input port, once started, stays started inside JUCE until the next
    input has started. A Connection stands between the JUCE port and our
    callback and lets deliveries through only while its gate is open. Stopping
    closes the gate and waits for a delivery in progress; releasing a port
    parks its connection, gate closed, until the next input starts (or the port
    system goes), and only then is the JUCE port destroyed. A parked port that
    listens to the same source as a new one delivers nothing, so no clock is
    counted twice.
*/
class JuceMidiPortSystem::Connection : public juce::MidiInputCallback
{
public:
    explicit Connection (juce::MidiInputCallback& targetToUse)
        : target (targetToUse)
    {
    }

    ~Connection() override
    {
        closeGate();
        port.reset(); // waits, inside JUCE, for a delivery in progress
    }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        const ScopedDelivery delivery (*this);

        if (gateOpen.load())
            target.handleIncomingMidiMessage (source, message);
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytes, double timestamp) override
    {
        const ScopedDelivery delivery (*this);

        if (gateOpen.load())
            target.handlePartialSysexMessage (source, data, numBytes, timestamp);
    }

    void openGate()
    {
        if (! portStarted)
        {
            port->start();
            portStarted = true;
        }

        gateOpen = true;
    }

    bool isStarted() const noexcept { return portStarted; }

    void closeGate()
    {
        gateOpen = false;

        // A delivery that saw the gate open before it closed may still be
        // running, for instance a Song Position Pointer restarting the
        // generator. It ends within about one generator step.
        while (deliveriesInProgress.load() != 0)
            juce::Thread::sleep (1);
    }

    std::unique_ptr<juce::MidiInput> port;

private:
    struct ScopedDelivery
    {
        explicit ScopedDelivery (Connection& c) : connection (c) { ++connection.deliveriesInProgress; }
        ~ScopedDelivery() { --connection.deliveriesInProgress; }
        Connection& connection;
    };

    juce::MidiInputCallback& target;

    // Sequentially consistent: a delivery counts itself in before it looks at
    // the gate, and closeGate shuts the gate before it looks at the count, so
    // one of the two always sees the other.
    std::atomic<bool> gateOpen { false };
    std::atomic<int> deliveriesInProgress { 0 };

    bool portStarted = false; // message thread only
};

//==============================================================================
class JuceMidiPortSystem::JuceInput : public MidiPortSystem::Input
{
public:
    JuceInput (JuceMidiPortSystem& ownerToUse, std::unique_ptr<Connection> connectionToUse)
        : owner (ownerToUse), connection (std::move (connectionToUse))
    {
    }

    ~JuceInput() override
    {
        connection->closeGate();
        owner.park (std::move (connection));
    }

    void start() override
    {
        connection->openGate();
        owner.releaseParked();
    }

    void stop() override
    {
        connection->closeGate();
    }

private:
    JuceMidiPortSystem& owner;
    std::unique_ptr<Connection> connection;
};

//==============================================================================
class JuceMidiPortSystem::JuceOutput : public MidiPortSystem::Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> portToUse)
        : port (std::move (portToUse))
    {
    }

    void startBackgroundThread() override { port->startBackgroundThread(); }
    void stopBackgroundThread() override { port->stopBackgroundThread(); }
    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port;
};

//==============================================================================
JuceMidiPortSystem::JuceMidiPortSystem() = default;

JuceMidiPortSystem::~JuceMidiPortSystem()
{
    releaseParked();
}

juce::StringArray JuceMidiPortSystem::getInputNames()
{
    return namesOf (juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortSystem::getOutputNames()
{
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiPortSystem::Input> JuceMidiPortSystem::openInput (int portIndex, juce::MidiInputCallback& callback)
{
    // The index means the system's list now; one out of range yields an empty
    // identifier, which opens nothing.
    const auto identifier = juce::MidiInput::getAvailableDevices()[portIndex].identifier;
    auto connection = std::make_unique<Connection> (callback);
    connection->port = juce::MidiInput::openDevice (identifier, connection.get());

    if (connection->port == nullptr)
        return nullptr;

    return std::make_unique<JuceInput> (*this, std::move (connection));
}

std::unique_ptr<MidiPortSystem::Output> JuceMidiPortSystem::openOutput (int portIndex)
{
    const auto identifier = juce::MidiOutput::getAvailableDevices()[portIndex].identifier;
    auto port = juce::MidiOutput::openDevice (identifier);

    if (port == nullptr)
        return nullptr;

    return std::make_unique<JuceOutput> (std::move (port));
}

void JuceMidiPortSystem::park (std::unique_ptr<Connection> connection)
{
    // A port that never started does not count inside JUCE: release it now.
    if (! connection->isStarted())
        return;

    // The port parked before can go: this one, still started, keeps the count up.
    std::swap (parked, connection);
}

void JuceMidiPortSystem::releaseParked()
{
    parked.reset();
}
