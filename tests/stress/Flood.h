#pragma once

#include "InMemoryMidiPortSystem.h"

#include <atomic>
#include <cstdint>
#include <thread>

/** A sync input that never rests: MIDI clock with a Song Position Pointer
    among every twenty messages or so, thousands a second, delivered from a
    thread of its own that plays the framework's MIDI input thread into
    whatever input is open on the source.
*/
class Flood
{
public:
    Flood (InMemoryMidiPortSystem& ports, juce::String source);
    ~Flood();

    std::atomic<std::uint64_t> delivered { 0 };
    std::atomic<std::uint64_t> received { 0 };

private:
    void run();

    InMemoryMidiPortSystem& ports;
    const juce::String source;
    std::atomic<bool> finished { false };
    std::thread thread;
};
