#include "midi/JuceMidiPortSystem.h"

#include "midi/SubscriptionLink.h"

#if JUCE_LINUX
#include "platform/linux/AlsaOutput.h"
#include "platform/linux/AlsaSyncInput.h"
#include "platform/linux/SequencerPortName.h"
#endif

#include <algorithm>

//==============================================================================
/*  The framework's own input ports serve where the sync input is not our own
    (everywhere but Linux, see SequencerInput below); a message is stamped
    with the time it is handled. The gate and the parking below were made for
    the framework's Linux ports, and keep its inputs to the seam's promises
    wherever they serve.

    JUCE's Linux MIDI shares one sequencer client and one input thread among all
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

        if (! gateOpen.load())
            return;

        // The framework stamps in whole milliseconds; a message is stamped
        // here, on its thread, to the fraction of one. Only short messages
        // (the clock's) are copied, which a MidiMessage holds without allocating.
        if (message.getRawDataSize() > 3)
        {
            target.handleIncomingMidiMessage (source, message);
            return;
        }

        auto stamped = message;
        stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        target.handleIncomingMidiMessage (source, stamped);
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
/*  The subscription by which JUCE connected one of our ports to the chosen
    port; SubscriptionLink holds the rule, and why it is so.
*/
class JuceMidiPortSystem::Link
{
public:
    Link() = default;

    Link (AlsaSubscriptions& subscriptionsToUse, AlsaSubscriptions::Address oursToUse, AlsaSubscriptions::Address peerToUse, AlsaSubscriptions::Direction directionToUse)
        : subscriptions (&subscriptionsToUse), ours (oursToUse), peer (peerToUse), direction (directionToUse)
    {
    }

    bool holds() const
    {
        return SubscriptionLink::holds (subscriptions, ours, peer, direction);
    }

private:
    AlsaSubscriptions* subscriptions = nullptr;
    AlsaSubscriptions::Address ours, peer;
    AlsaSubscriptions::Direction direction = AlsaSubscriptions::Direction::toPort;
};

template <typename OpenPort>
JuceMidiPortSystem::Link JuceMidiPortSystem::link (const juce::String& identifier, AlsaSubscriptions::Direction direction, OpenPort&& openPort)
{
    auto& asked = askSubscriptions();
    const auto peer = AlsaSubscriptions::addressOf (identifier);
    const auto before = asked.ourPortsSubscribedWith (peer, direction);

    if (! openPort())
        return {};

    return { asked, SubscriptionLink::newSubscription (before, asked.ourPortsSubscribedWith (peer, direction)), peer, direction };
}

AlsaSubscriptions& JuceMidiPortSystem::askSubscriptions()
{
    if (subscriptions == nullptr)
        subscriptions = std::make_unique<AlsaSubscriptions>();

    return *subscriptions;
}

//==============================================================================
class JuceMidiPortSystem::JuceInput : public MidiPortSystem::Input
{
public:
    JuceInput (JuceMidiPortSystem& ownerToUse, std::unique_ptr<Connection> connectionToUse, Link linkToUse)
        : owner (ownerToUse), connection (std::move (connectionToUse)), link (linkToUse)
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

    bool isConnected() override { return link.holds(); }

private:
    JuceMidiPortSystem& owner;
    std::unique_ptr<Connection> connection;
    const Link link;
};

//==============================================================================
#if JUCE_LINUX
/*  The sync input on Linux: our own sequencer port, which the sequencer
    stamps with each event's arrival (see AlsaSyncInput); the framework's
    input would stamp it when its thread got to it. The port is ours, so its
    subscription is known without looking.
*/
class JuceMidiPortSystem::SequencerInput : public MidiPortSystem::Input
{
public:
    SequencerInput (std::unique_ptr<AlsaSyncInput> inputToUse, Link linkToUse)
        : input (std::move (inputToUse)), link (linkToUse)
    {
    }

    void start() override { input->start(); }
    void stop() override { input->stop(); }
    bool isConnected() override { return link.holds(); }

private:
    std::unique_ptr<AlsaSyncInput> input;
    const Link link;
};

/*  The output on Linux: our own sequencer port, named as the sequencer names
    the port it sends to, where the framework's would carry the name as the
    framework misreads it (see AlsaOutput). It sends every message at once and
    queues none for later, so it needs no thread of its own.
*/
class JuceMidiPortSystem::SequencerOutput : public MidiPortSystem::Output
{
public:
    SequencerOutput (std::unique_ptr<AlsaOutput> outputToUse, Link linkToUse)
        : output (std::move (outputToUse)), link (linkToUse)
    {
    }

    void startBackgroundThread() override {}
    void stopBackgroundThread() override {}
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    bool isConnected() override { return link.holds(); }

private:
    std::unique_ptr<AlsaOutput> output;
    const Link link;
};

namespace
{
// The name the framework gives the program's client on the sequencer, which
// its input ports' client had, and the sync input's client has.
juce::String sequencerClientName()
{
#ifdef JUCE_ALSA_MIDI_NAME
    return JUCE_ALSA_MIDI_NAME;
#else
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        return application->getApplicationName();

    return "JUCE";
#endif
}

// The listed port that bears this identifier; null when none does.
const juce::MidiDeviceInfo* listedWith (const juce::Array<juce::MidiDeviceInfo>& listed, const juce::String& identifier)
{
    for (const auto& port : listed)
        if (port.identifier == identifier)
            return &port;

    return nullptr;
}
} // namespace
#endif

//==============================================================================
// The framework's own output, everywhere but Linux (see SequencerOutput).
class JuceMidiPortSystem::JuceOutput : public MidiPortSystem::Output
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> portToUse, Link linkToUse)
        : port (std::move (portToUse)), link (linkToUse)
    {
    }

    void startBackgroundThread() override { port->startBackgroundThread(); }
    void stopBackgroundThread() override { port->stopBackgroundThread(); }
    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }
    bool isConnected() override { return link.holds(); }

private:
    std::unique_ptr<juce::MidiOutput> port;
    const Link link;
};

//==============================================================================
JuceMidiPortSystem::JuceMidiPortSystem() = default;

JuceMidiPortSystem::~JuceMidiPortSystem()
{
    releaseParked();
}

namespace
{
/*  The names as the sequencer spells them. On Linux the framework reads each
    name's UTF-8 bytes one character a byte (see SequencerPortName); its
    string gives the bytes back exactly, decoded here. Every name the programs
    show, print or match by comes from these lists. Elsewhere the system's
    MIDI service gives the framework its names in its own characters.
*/
juce::Array<juce::MidiDeviceInfo> namedAsTheSystemNamesThem (juce::Array<juce::MidiDeviceInfo> ports)
{
#if JUCE_LINUX
    for (auto& port : ports)
        port.name = SequencerPortName::fromFrameworkName (port.name);
#endif

    return ports;
}
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getInputs()
{
    return namedAsTheSystemNamesThem (juce::MidiInput::getAvailableDevices());
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getOutputs()
{
    return namedAsTheSystemNamesThem (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiPortSystem::Input> JuceMidiPortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (identifier.isEmpty())
        return nullptr;

#if JUCE_LINUX
    return openSequencerInput (identifier, callback);
#else
    auto connection = std::make_unique<Connection> (callback);
    const auto inputLink = link (identifier, AlsaSubscriptions::Direction::fromPort, [&] {
        connection->port = juce::MidiInput::openDevice (identifier, connection.get());
        return connection->port != nullptr;
    });

    if (connection->port == nullptr)
        return nullptr;

    return std::make_unique<JuceInput> (*this, std::move (connection), inputLink);
#endif
}

#if JUCE_LINUX
std::unique_ptr<MidiPortSystem::Input> JuceMidiPortSystem::openSequencerInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // Only a port of the input list opens, as the framework opens only what
    // it lists; the new port takes the listed name.
    const auto inputs = getInputs();
    const auto* source = listedWith (inputs, identifier);
    const auto peer = AlsaSubscriptions::addressOf (identifier);

    if (source == nullptr || ! peer.isValid())
        return nullptr;

    auto input = AlsaSyncInput::open (sequencerClientName(), source->name, peer.client, peer.port, callback);

    if (input == nullptr)
        return nullptr;

    const Link inputLink { askSubscriptions(), { input->getClient(), input->getPort() }, peer, AlsaSubscriptions::Direction::fromPort };
    return std::make_unique<SequencerInput> (std::move (input), inputLink);
}

std::unique_ptr<MidiPortSystem::Output> JuceMidiPortSystem::openSequencerOutput (const juce::String& identifier)
{
    // As the sync input: only a listed port opens, and ours takes its name.
    const auto outputs = getOutputs();
    const auto* destination = listedWith (outputs, identifier);
    const auto peer = AlsaSubscriptions::addressOf (identifier);

    if (destination == nullptr || ! peer.isValid())
        return nullptr;

    auto output = AlsaOutput::open (sequencerClientName(), destination->name, peer.client, peer.port);

    if (output == nullptr)
        return nullptr;

    const Link outputLink { askSubscriptions(), { output->getClient(), output->getPort() }, peer, AlsaSubscriptions::Direction::toPort };
    return std::make_unique<SequencerOutput> (std::move (output), outputLink);
}
#endif

std::unique_ptr<MidiPortSystem::Output> JuceMidiPortSystem::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return nullptr;

#if JUCE_LINUX
    return openSequencerOutput (identifier);
#else
    std::unique_ptr<juce::MidiOutput> port;
    const auto outputLink = link (identifier, AlsaSubscriptions::Direction::toPort, [&] {
        port = juce::MidiOutput::openDevice (identifier);
        return port != nullptr;
    });

    if (port == nullptr)
        return nullptr;

    return std::make_unique<JuceOutput> (std::move (port), outputLink);
#endif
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
