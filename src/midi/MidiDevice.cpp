#include "midi/MidiDevice.h"

MidiDevice::MidiDevice (MidiPortSystem& portSystem)
    : ports (portSystem),
      inputCallback (std::make_unique<MyMidiInputCallback>())
{
}

MidiDevice::~MidiDevice()
{
    // The input stops before its callback goes, so no delivery reaches a deleted callback.
    closeMidiInputSync();
    inputCallback.reset();

    if (auto output = takeOutput())
        output->stopBackgroundThread();
}

void MidiDevice::setProcessingCore (ProcessingCore* core)
{
    inputCallback->setProcessingCore (core);
}

void MidiDevice::setMidiInputSync (int portIndex)
{
    closeMidiInputSync();

    midiInput = ports.openInput (portIndex, *inputCallback);

    if (midiInput == nullptr)
        return;

    midiInput->start();
    inputOpen = true;
}

void MidiDevice::setMidiOutput (int portIndex)
{
    // The old port is stopped and released outside the lock: by then no send
    // can be using it, and the generator never waits for a port to close.
    if (auto old = takeOutput())
    {
        old->stopBackgroundThread();
        old.reset();
    }

    auto output = ports.openOutput (portIndex);

    if (output == nullptr)
        return;

    output->startBackgroundThread();

    const std::lock_guard<std::mutex> lock (outputLock);
    midiOutput = std::move (output);
}

void MidiDevice::sendMidiMessage (juce::MidiMessage message)
{
    const std::lock_guard<std::mutex> lock (outputLock);

    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
}

void MidiDevice::closeMidiInputSync()
{
    if (! inputOpen)
        return;

    midiInput->stop();
    midiInput.reset();
    inputOpen = false;
}

bool MidiDevice::isOutputOpen()
{
    const std::lock_guard<std::mutex> lock (outputLock);
    return midiOutput != nullptr;
}

std::unique_ptr<MidiPortSystem::Output> MidiDevice::takeOutput()
{
    const std::lock_guard<std::mutex> lock (outputLock);
    return std::move (midiOutput);
}
