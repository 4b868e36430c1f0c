#pragma once

#include "engine/MyThread.h"

#include <atomic>
#include <mutex>

class MidiDevice;

/** Owns the generator and starts and stops it. Start and stop may be called
    from the message thread (the on/off switch) and from the MIDI input thread
    (a Song Position Pointer), also at the same moment: one lock serialises
    them, and stop waits for the generator to end instead of killing it.

    Holds 1.6 MB of wave tables: always create it on the heap.
*/
class ProcessingCore
{
public:
    ProcessingCore();
    ~ProcessingCore();

    /** Starts a new run at the start of the table; does nothing while running. */
    void start();

    /** Asks the generator to end and waits until it has; returns at once when stopped. */
    void stop();

    /** Stops and starts a running generator, so that it begins again at the
        start of its table; a stopped generator stays stopped.
    */
    void restartIfRunning();

    bool isRunning() const;

    MyThread thread;

    /** The port manager to send through, set by the owner before the first
        start: the generator's own pointer, which it reads at each step, so
        that there is one pointer to keep, not a copy made at each start.
    */
    std::atomic<MidiDevice*>& midiDevice { thread.midiDevice };

private:
    void startLocked();
    void stopLocked();

    mutable std::mutex runLock;

    JUCE_DECLARE_NON_COPYABLE (ProcessingCore)
};
