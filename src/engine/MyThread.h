#pragma once

#include "engine/LfoRanges.h"
#include "engine/RealtimeThread.h"
#include "engine/SyncMode.h"
#include "engine/Waveform.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "engine/SharedBeatLine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

class MidiDevice;

/** The LFO generator, the thread "Sequencer". About a hundred times a second
    it reads the active wave table at its position, sends one control change
    through the port manager, and moves its position by the time that has passed
    times the LFO's speed.

    The public parameter members are the LFO's settings: the panel and the
    clock follower write them directly, each as one whole value, and the
    generator reads each of them once per step.
*/
class MyThread : public RealtimeThread
{
public:
    static constexpr int tableSize = 100000;
    using WaveTable = std::array<float, tableSize>;

    /** How the position moves: entries per step, and the fraction of an entry
        carried over to the next step so that no time is lost to truncation.
    */
    struct Motion
    {
        int advance = 1;
        double fraction = 0.0;
    };

    MyThread();
    ~MyThread() override;

    /** The table of a waveform by its number (toIndex of a Waveform: 0 sine,
        1 square, 2 saw, 3 triangle); any other number changes nothing.
        The position is kept, so a running LFO goes on at the same point of its cycle.
    */
    void setLfoWaveform (int waveform);

    /** Sets the position to the start of the table; for use while stopped. */
    void resetIndex();

    /** Starts a run's time base at this reading of the millisecond counter:
        position 0, one entry per step until the first measurement, no fraction.
    */
    void beginRun (double nowMs);

    /** One step of the generator. In internal sync it sends the value at the
        current position, then moves the position by the time since the
        previous step, reading the clock once, after the send. In external
        sync the position is the beat's: the clock is read once, before the
        send, and the value sent is the one for that moment. run() passes the
        framework's counter.
    */
    template <typename Clock>
    void step (Clock&& clockMs);

    //==============================================================================
    // The arithmetic of a step, as pure functions.

    static float sineEntry (int i) noexcept;
    static float squareEntry (int i) noexcept;
    static float sawEntry (int i) noexcept;
    static float triangleEntry (int i) noexcept;

    /** The controller value 0..127 for a table value: centre + depth * (128 t - 63),
        clamped, truncated; 0 when it is not a number.
    */
    static int controllerValueFor (double tableValue, double depth, int centerValue) noexcept;

    /** Table entries to move in elapsedMs at the speed of this sync mode
        (toIndex of a SyncMode): 0 internal (rate in hertz), 1 external (clock
        tempo, one cycle per divider beats); nothing for any other mode.
    */
    static std::optional<double> entriesFor (double elapsedMs, int syncMode, double rate, double clockBeatRate, int divider) noexcept;

    /** The motion after moving x entries on from the previous one. An x that
        is not finite or is negative stands still; no x (an unknown sync mode)
        keeps the previous advance.
    */
    static Motion advanceFor (std::optional<double> x, Motion previous) noexcept;

    /** The table position at this many beats since the clock's origin, one
        cycle per divider beats (a divider below 1 counts as 1); 0 for a
        count that is not a number.
    */
    static int positionForBeats (double beats, int divider) noexcept;

    //==============================================================================
    std::atomic<int> index { 0 };

    WaveTable sineTable;
    WaveTable sawTable;
    WaveTable triangleTable;
    WaveTable squareTable;

    std::atomic<const float*> currentTable { nullptr };

    std::atomic<int> updatesPerSecond { 100 };
    std::atomic<double> rate { LfoRanges::rate.start };
    std::atomic<double> depth { LfoRanges::depth.start };
    std::atomic<int> centerValue { (int) LfoRanges::centre.start };
    std::atomic<int> midiChannel { (int) LfoRanges::channel.start };
    std::atomic<int> ccNumber { (int) LfoRanges::controller.start };
    std::atomic<int> syncMode { toIndex (SyncMode::internal) };
    std::atomic<double> clockBeatRate { 0.1 };
    std::atomic<int> divider { (int) LfoRanges::divider.start };
    std::atomic<double> elapsedMs { 0.0 };
    std::atomic<double> lastTimeMs { 0.0 };
    std::atomic<MidiDevice*> midiDevice { nullptr };

    /** The beat of the sync input's clock, and its Song Position Pointers,
        written by the clock follower.
    */
    SharedBeatLine beatLine;

private:
    void runAtTopPriority() override;

    /** Whether a Song Position Pointer came since the last step; the first
        step after one in internal sync starts the wave again from the
        pointer's stamp.
    */
    bool tookRestart() noexcept;

    void sendValueAtCurrentPosition (int position);

    // The generator thread's own, reset by beginRun.
    Motion motion;
    std::uint32_t restartsSeen = 0;

    JUCE_DECLARE_NON_COPYABLE (MyThread)
};

template <typename Clock>
void MyThread::step (Clock&& clockMs)
{
    const bool restart = tookRestart();

    if (syncMode.load() == toIndex (SyncMode::external))
    {
        // The wave is where the beat is now; a restart is already in the beat.
        const double now = clockMs();
        const int position = positionForBeats (beatLine.read().beatsAt (now), divider.load());
        sendValueAtCurrentPosition (position);

        elapsedMs = now - lastTimeMs.load();
        lastTimeMs = now;
        motion = {};
        index = position;
        return;
    }

    if (restart)
    {
        // From the start of the wave, at the pointer's stamp (or the last
        // step's reading, if that came later).
        index = 0;
        motion = {};
        lastTimeMs = std::max (lastTimeMs.load(), beatLine.getRestartMs());
    }

    const int position = index.load();
    sendValueAtCurrentPosition (position);

    const double now = clockMs();
    const double elapsed = now - lastTimeMs.load();
    elapsedMs = elapsed;

    motion = advanceFor (entriesFor (elapsed, syncMode.load(), rate.load(), clockBeatRate.load(), divider.load()), motion);

    // The next step counts from this same reading, so no time goes uncounted,
    // however long a send, a preemption or a slow clock read takes.
    lastTimeMs = now;
    index = (position + motion.advance) % tableSize;
}
