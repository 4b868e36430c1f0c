#include "midi/MyMidiInputCallback.h"

#include "engine/ProcessingCore.h"

void MyMidiInputCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // The message's own time stamp is not used: the tempo follows the arrival here.
    handleMessageAt (message, stampNow());
}

void MyMidiInputCallback::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}

void MyMidiInputCallback::setProcessingCore (ProcessingCore* core) noexcept
{
    processingCore = core;
}

void MyMidiInputCallback::handleMessageAt (const juce::MidiMessage& message, std::uint32_t stampMs)
{
    auto* core = processingCore.load();

    if (core == nullptr)
        return;

    if (message.isSongPositionPointer())
    {
        clockTempo.reset();
        core->restartIfRunning();
        return;
    }

    if (message.isMidiClock())
    {
        if (const auto tempo = clockTempo.clock (stampMs))
            core->thread.clockBeatRate = *tempo;
    }
}

std::uint32_t MyMidiInputCallback::stampNow() noexcept
{
    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (juce::Time::getMillisecondCounterHiRes()));
}
