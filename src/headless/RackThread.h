#pragma once

#include "engine/RealtimeThread.h"
#include "headless/RackCounters.h"
#include "headless/RackGenerator.h"
#include "midi/MidiPortSystem.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** The rack's generator thread: one real-time grant for all its LFOs. About
    a hundred times a second, as MyThread's run loop, it steps the
    RackGenerator and sends each port slot's messages through that slot's
    output, one port's one after another; then it pauses.

    The message thread attaches and releases an output per port slot while
    the thread runs, as MidiDevice hands over its one output: each slot has a
    mutex, held by the generator for the whole of that port's batch and by the
    message thread only to put a port in or take it out. A port is opened,
    started, stopped and released outside the lock, so the generator never
    waits for a port to open or close, only, at worst, for a pointer to move.

    Ends its thread in its destructor; it must go before the outputs' port system.
*/
class RackThread : public RealtimeThread
{
public:
    static constexpr int maxPorts = RackGenerator::maxPorts;

    RackThread();
    ~RackThread() override;

    /** The LFOs, their settings (apply) and the beat line the clock follower writes. */
    RackGenerator& getGenerator() noexcept { return *generator; }

    /** What the thread has done; the generator thread writes it, any thread reads it. */
    const RackCounters& getCounters() const noexcept { return counters; }

    //==============================================================================
    // The message thread's.

    /** Starts the port's background thread and sends this slot's messages
        through it from the next step, in place of the one before (released
        as releaseOutput does). A null port only releases the one before.
    */
    void attachOutput (int portSlot, std::unique_ptr<MidiPortSystem::Output> port);

    /** Takes the slot's port out, then stops and releases it outside the
        lock; its messages are dropped until another is attached.
    */
    void releaseOutput (int portSlot);

    /** Releases every slot's port. */
    void releaseOutputs();

    bool hasOutput (int portSlot) const noexcept;

    /** Whether the slot has a port and it still reaches the port it was opened on. */
    bool isOutputConnected (int portSlot);

    /** Asks the thread to end and waits until it has; returns at once when stopped. */
    void stop();

    //==============================================================================
    // The generator thread's.

    /** Starts a run's time base at this reading of the millisecond counter. */
    void beginRun (double nowMs) noexcept;

    /** One step: reads the clock, steps the generator, sends its batch port by
        port and counts what it did. run() passes the framework's counter;
        the tests a clock of their own.
    */
    template <typename Clock>
    void step (Clock&& clockMs);

    std::atomic<int> updatesPerSecond { 100 };

private:
    struct Port
    {
        std::mutex lock; // held for each port's batch, and while the port is put in or taken out
        std::unique_ptr<MidiPortSystem::Output> output;
        std::atomic<bool> present { false }; // for the message thread's questions
    };

    void runAtTopPriority() override;
    std::unique_ptr<MidiPortSystem::Output> takeOutput (int portSlot);

    /** Sends one port's messages; returns whether the port had an output. */
    bool sendBatch (int portSlot) noexcept;

    std::unique_ptr<RackGenerator> generator; // 1.6 MB of wave tables
    std::array<Port, maxPorts> ports;
    RackCounters counters;

    // The generator thread's own.
    RackGenerator::Batch batch;
    double dueMs = -1.0; // when the step after the pause was due; none before the first

    JUCE_DECLARE_NON_COPYABLE (RackThread)
};

template <typename Clock>
void RackThread::step (Clock&& clockMs)
{
    const double now = clockMs();

    counters.countStep (dueMs >= 0.0 ? now - dueMs : 0.0);

    generator->step (now, batch);
    counters.setTempo (generator->getTempoBpm());

    double after = now;

    for (int p = 0; p < maxPorts; ++p)
    {
        if (batch.countFor (p) == 0)
            continue;

        const bool sent = sendBatch (p);
        after = clockMs();

        for (auto* m = batch.begin (p); m != batch.end (p); ++m)
        {
            if (sent)
                counters.countMessages (m->lfo, 1);

            counters.setExternal (m->lfo, generator->isExternal (m->lfo), after - now);
        }
    }

    // The pause is asked for after the sends, so the next step is due a pause after them.
    dueMs = after + (double) (1000 / juce::jmax (1, updatesPerSecond.load()));
}
