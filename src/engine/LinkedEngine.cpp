/*
 * Builds the port manager and the core, points each at the other, and tears them down in the
 * header's order.
 */
#include "engine/LinkedEngine.h"

LinkedEngine::LinkedEngine (MidiPortSystem& ports)
    : midiDevice (std::make_unique<MidiDevice> (ports)),
      processingCore (std::make_unique<ProcessingCore>())
{
    midiDevice->setProcessingCore (processingCore.get());
    processingCore->midiDevice = midiDevice.get();
}

LinkedEngine::~LinkedEngine()
{
    midiDevice->closeMidiInputSync();
    processingCore.reset();
    midiDevice.reset();
}
