#pragma once

#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include <memory>

/** The port manager and the processing core, linked as the panel links them
    (the core knows the port manager before it can start) and torn down in the
    panel's order: the sync input closes before the core goes, so no delivery
    reaches a freed core, and the core has ended its generator before the port
    manager goes, so no send reaches a freed port manager. Not started.
*/
struct LinkedEngine
{
    explicit LinkedEngine (MidiPortSystem& ports)
        : device (std::make_unique<MidiDevice> (ports)),
          core (std::make_unique<ProcessingCore>())
    {
        device->setProcessingCore (core.get());
        core->midiDevice = device.get();
    }

    ~LinkedEngine()
    {
        device->closeMidiInputSync();
        core.reset();
        device.reset();
    }

    std::unique_ptr<MidiDevice> device;
    std::unique_ptr<ProcessingCore> core;
};
