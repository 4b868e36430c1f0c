/*
 * Runs a thread from construction to destruction that delivers clock to the named source. About
 * one message in twenty is a Song Position Pointer instead, and the messages go out in bursts of 8
 * with a 500 µs pause after each burst.
 */
#include "Flood.h"

#include "Dice.h"

#include <chrono>

Flood::Flood (InMemoryMidiPortSystem& portsToUse, juce::String sourceToUse)
    : ports (portsToUse), source (std::move (sourceToUse))
{
    thread = std::thread ([this] { run(); });
}

Flood::~Flood()
{
    // Setting finished before the join lets the loop end after its current message.
    finished = true;
    thread.join();
}

void Flood::run()
{
    // A fixed seed gives the same message sequence on every run.
    Dice dice (1234);

    while (! finished.load())
    {
        const auto message = dice.chance (0.05) ? juce::MidiMessage::songPositionPointer (0) : juce::MidiMessage::midiClock();
        received += (std::uint64_t) ports.deliver (source, message);

        // About 8 messages a half millisecond: a few thousand a second.
        if (++delivered % 8 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
}
