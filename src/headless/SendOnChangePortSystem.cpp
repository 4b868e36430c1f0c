#include "headless/SendOnChangePortSystem.h"

#include <algorithm>

class SendOnChangePortSystem::ChangeOutput : public MidiPortSystem::Output
{
public:
    ChangeOutput (std::unique_ptr<MidiPortSystem::Output> wrappedPort, double resendMsToUse, Clock clockToUse)
        : port (std::move (wrappedPort)), resendMs (resendMsToUse), clock (std::move (clockToUse))
    {
    }

    void startBackgroundThread() override { port->startBackgroundThread(); }
    void stopBackgroundThread() override { port->stopBackgroundThread(); }
    bool isConnected() override { return port->isConnected(); }

    // On the generator's thread: compares and copies a few bytes, nothing more.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        const auto size = (size_t) message.getRawDataSize();
        const double now = clock();

        // Longer messages (system exclusive) are always sent and never remembered.
        if (size > last.size())
        {
            port->sendMessageNow (message);
            return;
        }

        const bool same = sentBefore && size == lastSize && std::equal (data, data + size, last.begin());

        if (same && now - lastSentMs < resendMs)
            return;

        port->sendMessageNow (message);
        std::copy (data, data + size, last.begin());
        lastSize = size;
        lastSentMs = now;
        sentBefore = true;
    }

private:
    std::unique_ptr<MidiPortSystem::Output> port;
    const double resendMs;
    const Clock clock;

    std::array<juce::uint8, 3> last {};
    size_t lastSize = 0;
    double lastSentMs = 0.0;
    bool sentBefore = false;
};

SendOnChangePortSystem::SendOnChangePortSystem (MidiPortSystem& wrapped, int resendMsToUse, Clock clockToUse)
    : inner (wrapped), resendMs (resendMsToUse), clock (std::move (clockToUse))
{
}

juce::StringArray SendOnChangePortSystem::getInputNames()
{
    return inner.getInputNames();
}

juce::StringArray SendOnChangePortSystem::getOutputNames()
{
    return inner.getOutputNames();
}

juce::Array<juce::MidiDeviceInfo> SendOnChangePortSystem::getInputs()
{
    return inner.getInputs();
}

juce::Array<juce::MidiDeviceInfo> SendOnChangePortSystem::getOutputs()
{
    return inner.getOutputs();
}

std::unique_ptr<MidiPortSystem::Input> SendOnChangePortSystem::openInput (int portIndex, juce::MidiInputCallback& callback)
{
    return inner.openInput (portIndex, callback);
}

std::unique_ptr<MidiPortSystem::Input> SendOnChangePortSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    return inner.openInput (identifier, callback);
}

std::unique_ptr<MidiPortSystem::Output> SendOnChangePortSystem::openOutput (int portIndex)
{
    return wrap (inner.openOutput (portIndex));
}

std::unique_ptr<MidiPortSystem::Output> SendOnChangePortSystem::openOutput (const juce::String& identifier)
{
    return wrap (inner.openOutput (identifier));
}

std::unique_ptr<MidiPortSystem::Output> SendOnChangePortSystem::wrap (std::unique_ptr<Output> port)
{
    if (port == nullptr)
        return nullptr;

    return std::make_unique<ChangeOutput> (std::move (port), resendMs, clock);
}
