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

    releaseOutput();
}

void MidiDevice::setProcessingCore (ProcessingCore* core)
{
    inputCallback->setProcessingCore (core);
}

void MidiDevice::setMidiInputSync (int portIndex)
{
    // The index means the list as it is once the old port is closed; one out
    // of range yields an empty identifier, which names no port.
    closeMidiInputSync();
    openMidiInputSync (ports.getInputs()[portIndex].identifier);
}

bool MidiDevice::openMidiInputSync (const juce::String& identifier)
{
    closeMidiInputSync();
    useInput (ports.openInput (identifier, *inputCallback), identifier);
    return inputOpen;
}

void MidiDevice::useInput (std::unique_ptr<MidiPortSystem::Input> input, const juce::String& identifier)
{
    midiInput = std::move (input);

    if (midiInput == nullptr)
        return;

    midiInput->start();
    inputOpen = true;
    inputIdentifier = identifier;
}

void MidiDevice::setMidiOutput (int portIndex)
{
    releaseOutput();
    openMidiOutput (ports.getOutputs()[portIndex].identifier);
}

bool MidiDevice::openMidiOutput (const juce::String& identifier)
{
    releaseOutput();
    useOutput (ports.openOutput (identifier), identifier);
    return midiOutput != nullptr;
}

void MidiDevice::releaseOutput()
{
    // The old port is stopped and released outside the lock: by then no send
    // can be using it, and the generator never waits for a port to close.
    if (auto old = takeOutput())
    {
        old->stopBackgroundThread();
        old.reset();
    }
}

void MidiDevice::useOutput (std::unique_ptr<MidiPortSystem::Output> output, const juce::String& identifier)
{
    if (output == nullptr)
        return;

    output->startBackgroundThread();
    outputIdentifier = identifier;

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
    inputIdentifier = {};
}

bool MidiDevice::isOutputOpen()
{
    const std::lock_guard<std::mutex> lock (outputLock);
    return midiOutput != nullptr;
}

bool MidiDevice::isInputConnected()
{
    return inputOpen && midiInput->isConnected();
}

bool MidiDevice::isOutputConnected()
{
    // Only this thread replaces midiOutput, so it can read it without the
    // lock, and the generator is not held up while the port is asked.
    return midiOutput != nullptr && midiOutput->isConnected();
}

std::unique_ptr<MidiPortSystem::Output> MidiDevice::takeOutput()
{
    outputIdentifier = {};
    const std::lock_guard<std::mutex> lock (outputLock);
    return std::move (midiOutput);
}
