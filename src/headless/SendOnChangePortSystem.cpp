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

std::unique_ptr<MidiPortSystem::Input> SendOnChangePortSystem::openInput (int portIndex, juce::MidiInputCallback& callback)
{
    return inner.openInput (portIndex, callback);
}

std::unique_ptr<MidiPortSystem::Output> SendOnChangePortSystem::openOutput (int portIndex)
{
    auto port = inner.openOutput (portIndex);

    if (port == nullptr)
        return nullptr;

    return std::make_unique<ChangeOutput> (std::move (port), resendMs, clock);
}
