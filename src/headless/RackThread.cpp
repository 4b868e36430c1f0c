#include "headless/RackThread.h"

// Named as MyThread is: the one generator of ondulo-headless, as ps and a
// real-time policy set by thread name know it.
RackThread::RackThread()
    : RealtimeThread ("Sequencer"),
      generator (std::make_unique<RackGenerator>())
{
}

RackThread::~RackThread()
{
    // Never kill: ask, and wait for the step in progress to end; then the ports go.
    stop();
    releaseOutputs();
}

void RackThread::stop()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void RackThread::attachOutput (int portSlot, std::unique_ptr<MidiPortSystem::Output> port)
{
    if (! juce::isPositiveAndBelow (portSlot, maxPorts))
        return;

    releaseOutput (portSlot);

    if (port == nullptr)
        return;

    port->startBackgroundThread();

    auto& slot = ports[(size_t) portSlot];
    const std::lock_guard<std::mutex> lock (slot.lock);
    slot.output = std::move (port);
    slot.present = true;
    generator->portOpened (portSlot);
}

void RackThread::releaseOutput (int portSlot)
{
    // Stopped and released outside the lock: by then no send can be using
    // it, and the generator never waits for a port to close.
    if (auto old = takeOutput (portSlot))
    {
        old->stopBackgroundThread();
        old.reset();
    }
}

void RackThread::releaseOutputs()
{
    for (int p = 0; p < maxPorts; ++p)
        releaseOutput (p);
}

std::unique_ptr<MidiPortSystem::Output> RackThread::takeOutput (int portSlot)
{
    if (! juce::isPositiveAndBelow (portSlot, maxPorts))
        return nullptr;

    auto& slot = ports[(size_t) portSlot];
    const std::lock_guard<std::mutex> lock (slot.lock);
    slot.present = false;
    return std::move (slot.output);
}

bool RackThread::hasOutput (int portSlot) const noexcept
{
    return juce::isPositiveAndBelow (portSlot, maxPorts) && ports[(size_t) portSlot].present.load();
}

bool RackThread::isOutputConnected (int portSlot)
{
    // Only this thread puts a port in or takes it out, so it can ask the port
    // without the lock, and the generator is not held up meanwhile.
    if (! juce::isPositiveAndBelow (portSlot, maxPorts))
        return false;

    auto& slot = ports[(size_t) portSlot];
    return slot.output != nullptr && slot.output->isConnected();
}

void RackThread::beginRun (double nowMs) noexcept
{
    generator->beginRun (nowMs);
    dueMs = -1.0;
}

bool RackThread::sendBatch (int portSlot) noexcept
{
    auto& slot = ports[(size_t) portSlot];
    const std::lock_guard<std::mutex> lock (slot.lock);

    if (slot.output == nullptr)
        return false;

    for (auto* m = batch.begin (portSlot); m != batch.end (portSlot); ++m)
        slot.output->sendMessageNow (m->toMidiMessage());

    return true;
}

void RackThread::runAtTopPriority()
{
    beginRun (juce::Time::getMillisecondCounterHiRes());

    while (! threadShouldExit())
    {
        step (&juce::Time::getMillisecondCounterHiRes);

        // A plain pause, as MyThread's: the period is this plus the step's
        // own time, and every LFO follows the measured time, not the count of steps.
        juce::Thread::sleep (1000 / juce::jmax (1, updatesPerSecond.load()));
    }
}
