/*
 * Wraps each output opened through the wrapped system in a ChangeOutput, which drops a repeat of
 * the last short message until resendMs have passed since that message went out. Each output gets
 * its own copy of the clock and the interval and its own memory of the last message, so outputs
 * share no state.
 */
#include "headless/SendOnChangePortSystem.h"

#include <algorithm>

class SendOnChangePortSystem::ChangeOutput : public ForwardingPortSystem::ForwardingOutput
{
public:
    ChangeOutput (std::unique_ptr<MidiPortSystem::Output> wrappedPort, double resendMsToUse, Clock clockToUse)
        : ForwardingOutput (std::move (wrappedPort)), resendMs (resendMsToUse), clock (std::move (clockToUse))
    {
    }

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

        // sentBefore keeps a first message from matching the zero-filled array, and a message of a
        // different size never counts as the same.
        const bool same = sentBefore && size == lastSize && std::equal (data, data + size, last.begin());

        // With resendMs 500, a repeat 100 ms after the last send is dropped and one 600 ms after
        // goes out; a dropped repeat leaves lastSentMs alone, so the window runs from the last
        // real send.
        if (same && now - lastSentMs < resendMs)
            return;

        port->sendMessageNow (message);
        std::copy (data, data + size, last.begin());
        lastSize = size;
        lastSentMs = now;
        sentBefore = true;
    }

private:
    const double resendMs;
    const Clock clock;

    std::array<juce::uint8, 3> last {};
    size_t lastSize = 0;
    double lastSentMs = 0.0;
    bool sentBefore = false;
};

SendOnChangePortSystem::SendOnChangePortSystem (MidiPortSystem& wrapped, int resendMsToUse, Clock clockToUse)
    : ForwardingPortSystem (wrapped), resendMs (resendMsToUse), clock (std::move (clockToUse))
{
}

std::unique_ptr<MidiPortSystem::Output> SendOnChangePortSystem::openOutput (const juce::String& identifier)
{
    auto port = inner.openOutput (identifier);

    if (port == nullptr)
        return nullptr;

    return std::make_unique<ChangeOutput> (std::move (port), resendMs, clock);
}
