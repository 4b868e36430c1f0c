#pragma once

#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include <memory>

/** The port manager and the processing core, linked and torn down together:
    the port manager's input callback drives the core (the clock's tempo and
    beat, and Song Position Pointers, reach its generator), and the core's generator sends through the port manager from
    its first step. Made stopped, with no port open.

    The teardown order is the one that is safe while the generator runs and a
    clock arrives: the sync input closes first, so no delivery reaches the core
    as it goes; then the core ends its generator, so no send reaches the port
    manager as it goes; then the port manager releases its ports. The port
    system must outlive it.

    Message thread only, as the port manager is.
*/
class LinkedEngine
{
public:
    explicit LinkedEngine (MidiPortSystem& ports);
    ~LinkedEngine();

    MidiDevice& getMidiDevice() noexcept { return *midiDevice; }
    ProcessingCore& getProcessingCore() noexcept { return *processingCore; }

private:
    std::unique_ptr<MidiDevice> midiDevice;
    std::unique_ptr<ProcessingCore> processingCore; // 1.6 MB of wave tables

    JUCE_DECLARE_NON_COPYABLE (LinkedEngine)
};
