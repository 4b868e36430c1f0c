/*
 * Converts each sync-input message's stamp from seconds to milliseconds and passes it to
 * handleMessageAt. That method reads the core once per message, then feeds clock ticks to the
 * tempo and phase measurements, while a Song Position Pointer restarts the beat line.
 */
#include "midi/MyMidiInputCallback.h"

#include "engine/ProcessingCore.h"

namespace
{
// The tempo measurement counts whole milliseconds modulo 2^32.
std::uint32_t wholeMilliseconds (double ms) noexcept
{
    // A negative, NaN or too large stamp counts as 0. The bound lies below 2^64, so the 64-bit
    // conversion is defined, and narrowing it to 32 bits wraps. For example, 4294967296.7 ms
    // becomes 0.
    if (! (ms >= 0.0 && ms < 1.8e19))
        return 0;

    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (ms));
}
} // namespace

void MyMidiInputCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    handleMessageAt (message, message.getTimeStamp() * 1000.0);
}

void MyMidiInputCallback::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}

void MyMidiInputCallback::setProcessingCore (ProcessingCore* core) noexcept
{
    processingCore = core;
}

void MyMidiInputCallback::handleMessageAt (const juce::MidiMessage& message, double stampMs)
{
    // Loaded once, so the message uses one core throughout; until a core is set, every message is
    // dropped.
    auto* core = processingCore.load();

    if (core == nullptr)
        return;

    if (message.isSongPositionPointer())
    {
        clockTempo.reset();
        core->thread.beatLine.publish (clockPhase.songPosition (stampMs), true);
        return;
    }

    if (message.isMidiClock())
    {
        // The rate is replaced only on ticks where the measurement yields a tempo; the phase is
        // published on every tick.
        if (const auto tempo = clockTempo.clock (wholeMilliseconds (stampMs)))
            core->thread.clockBeatRate = *tempo;

        core->thread.beatLine.publish (clockPhase.clock (stampMs));
    }
}

double MyMidiInputCallback::stampNow() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
