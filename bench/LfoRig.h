#pragma once

#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include "InMemoryMidiPortSystem.h"

#include <memory>
#include <vector>

/** One generator with its port manager on in-memory ports, wired as the
    control panel wires them: the port manager knows the core, the core sends
    through the port manager, the output "LFO out" is open, and the sync input
    "Clock in" opens on request. The recorder has room for every message of
    the run, written once beforehand, so that recording neither allocates nor
    touches new memory while the generator runs.
*/
class LfoRig
{
public:
    static inline const juce::String outputName { "LFO out" };
    static inline const juce::String referenceOutputName { "Reference out" };
    static inline const juce::String inputName { "Clock in" };

    /** The send stamps (ms) and controller values of one port's messages. */
    struct Recording
    {
        std::vector<double> stampsMs;
        std::vector<int> values;
    };

    explicit LfoRig (size_t expectedMessages);

    void openSyncInput();

    MyThread& generator() noexcept { return core->thread; }

    /** Starts the generator and waits (bounded) for its first message. */
    bool startAndWaitForFirstMessage();

    Recording recordingOf (const juce::String& portName) const;

    /** Writes the recorder's room for this many messages once, through the
        output at this index of the list, then forgets them: see LfoRig.cpp.
    */
    static void writeRecorderRoom (InMemoryMidiPortSystem& ports, int output, size_t messages);

    /** The processor time the thread has used, in milliseconds; NaN when it cannot be read. */
    static double threadCpuMs (juce::Thread& thread);

    /** Lets this much real time pass, in sleeps of 50 ms, while the rigs run. */
    static void waitSeconds (double seconds);

    InMemoryMidiPortSystem ports;

    // Linked, and torn down in the program's order (sync input, core, port
    // manager), by the engine; device and core are its two parts.
    LinkedEngine engine;
    MidiDevice& device;
    ProcessingCore* const core;
};
