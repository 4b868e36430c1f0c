#pragma once

#include "engine/MyThread.h"
#include "engine/SharedBeatLine.h"
#include "headless/RackSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The LFOs of a rack of ondulo-headless, stepped together: each step reads
    the time once and yields every running LFO's message, grouped by output
    port. It sends nothing itself (RackThread does), so it is a pure piece,
    stepped by hand in the tests.

    The LFOs sit in fixed slots (RackSettings::maxLfos). The message thread
    writes a slot's settings, each member an atomic of its own, between two
    writes of a sequence number; the step reads them again in the rare case
    that a write came in between, so a step never sees half of a change (a
    new channel with the old controller) and never waits for the writer.

    In internal sync every LFO's phase comes from one time base: each step
    moves every LFO's own count of cycles by its rate times the same elapsed
    time, and the LFO's phase offset is added when its value is read. Two
    LFOs at one rate have the same count, bit for bit, so the offset between
    them is exactly their phases' difference however long they run; a new
    rate, depth, centre or waveform takes effect at the next step and the
    count goes on from where it was. In external sync the phase is the beat's:
    beats / divider + phase, read off the clock follower's beat line at the
    step's time. A Song Position Pointer starts the internal LFOs' counts
    again from 0 at the pointer's stamp, as MyThread does.

    The value sent is the one for the step's moment, in both syncs; its
    arithmetic is MyThread's (the same tables, controllerValueFor,
    positionForBeats), and controllerValue14For at 14-bit resolution.

    Holds 1.6 MB of wave tables: always create it on the heap.
*/
class RackGenerator
{
public:
    static constexpr int maxLfos = RackSettings::maxLfos;

    /** Output ports: one per distinct output name of the rack, so at most one per LFO. */
    static constexpr int maxPorts = maxLfos;

    /** A controller value of 14 bits: 0..16383. */
    static constexpr int max14 = 16383;

    /** One message of a step: a control change of three bytes, for one port
        slot, from one LFO slot.
    */
    struct Message
    {
        int port = 0;
        int lfo = 0;
        std::array<juce::uint8, 3> bytes {};

        juce::MidiMessage toMidiMessage() const noexcept { return juce::MidiMessage (bytes[0], bytes[1], bytes[2]); }
    };

    /** The messages of one step, grouped by port slot in the order of the
        slots, and within a port in the order of the LFO slots (a 14-bit
        pair: its MSB, then its LSB): port p's are messages [portStart[p],
        portStart[p + 1]). Fixed size: filling it allocates nothing.
    */
    struct Batch
    {
        std::array<Message, 2 * maxLfos> messages {};
        int count = 0;
        std::array<int, maxPorts + 1> portStart {};

        int countFor (int port) const noexcept { return portStart[(size_t) port + 1] - portStart[(size_t) port]; }
        const Message* begin (int port) const noexcept { return messages.data() + portStart[(size_t) port]; }
        const Message* end (int port) const noexcept { return messages.data() + portStart[(size_t) port + 1]; }
    };

    /** Where each LFO of a rack that was applied runs: its slot, and the port
        slot of its output. Port slots keep the name they had while an LFO of
        the rack still names it; a port slot's name that has changed (or one
        that is now empty) is an output to open again (or to close).
    */
    struct Layout
    {
        std::vector<int> slotOfLfo; // by the LFO's place in RackSettings::lfos
        std::vector<int> portOfLfo; // likewise: the port slot of its output
        std::array<juce::String, maxPorts> portNames; // empty: no LFO sends to that slot
    };

    RackGenerator();
    ~RackGenerator();

    //==============================================================================
    // The message thread's.

    /** Runs the rack's LFOs from the next step. An LFO is the same LFO as one
        running when it has the same output, channel and controller (a rack
        never has two such): it keeps its slot and its phase, and takes its
        new settings at the next step, an unchanged one untouched. An LFO that
        is new starts in a free slot, its phase counted on the shared time
        base as if it had run at its rate since the run began (or since the
        last Song Position Pointer), so it stands in its place beside the
        others; an LFO no longer in the rack stops. LFOs past maxLfos are left
        out (the settings file allows no more).
    */
    Layout apply (const RackSettings& rack);

    /** The layout of the last apply. */
    const Layout& getLayout() const noexcept { return layout; }

    /** The LFO that runs in this slot, as the last apply set it; none in a free slot. */
    const RackSettings::Lfo* getLfo (int slot) const noexcept;

    //==============================================================================
    // The generator thread's.

    /** Starts a run at this reading of the millisecond counter: every LFO's
        count at 0, send-on-change forgotten.
    */
    void beginRun (double nowMs) noexcept;

    /** One step at this reading of the millisecond counter: moves every LFO,
        and writes into out the message of each one that is on (and, with
        send-on-change, whose value changed or is due again). No allocation,
        no lock, no waiting.
    */
    void step (double nowMs, Batch& out) noexcept;

    /** Where the slot's LFO was in its cycle at the last step, its phase
        offset included: 0 to 1 (0 for a free slot).
    */
    double getPhase (int slot) const noexcept;

    /** Whether the slot's LFO followed the beat at the last step. */
    bool isExternal (int slot) const noexcept;

    /** The tempo of the beat line at the last step, in beats per minute; 0 before a clock. */
    double getTempoBpm() const noexcept { return tempoBpm.load(); }

    //==============================================================================
    // The arithmetic of a step, as pure functions beside MyThread's.

    /** The 14-bit controller value for a table value: the real value of
        controllerValueFor's rule (centre + depth * (128 t - 63)) times 128,
        clamped to 0..16383 and truncated; 0 when it is not a number. Its top
        seven bits are controllerValueFor's value exactly: multiplying by 128
        is exact in binary, and truncating v * 128 then dropping seven bits
        is truncating v.
    */
    static int controllerValue14For (double tableValue, double depth, int centerValue) noexcept;

    /** The table position of a phase in cycles (only the part past the whole
        cycles counts); 0 for one that is not a number.
    */
    static int positionForCycles (double cycles) noexcept;

    /** The fraction of a cycle: cycles - floor (cycles), in [0, 1); 0 for one that is not finite. */
    static double wrapCycles (double cycles) noexcept;

    /** Whether a message with this key is sent now under send-on-change: the
        first always; then one whose key differs, or the same one once
        resendMs have passed since the last one was sent, so that a receiver
        that connects late still gets the value.
    */
    static bool isDue (bool sentBefore, bool sameAsLast, double sinceLastSentMs, double resendMs) noexcept;

    /** Says that a port of this slot was opened (again): at the next step
        every LFO on it sends its value, whatever send-on-change last sent,
        so that a synth that comes back has its values at once. Any thread.
    */
    void portOpened (int portSlot) noexcept;

    /** The beat line the clock follower writes, with its Song Position Pointers. */
    SharedBeatLine beatLine;

private:
    /** A slot's settings as the step reads them: plain values. */
    struct Settings
    {
        std::uint32_t generation = 0;
        bool active = false, on = true, cc14 = false;
        int port = 0, waveform = 0, channel = 1, controller = 0, centre = 63, syncMode = 0, divider = 1;
        double rate = 0.1, depth = 1.0, phase = 0.0, resendMs = -1.0; // resendMs below 0: sent at every step
    };

    /** A slot's settings as the message thread writes them: each member an
        atomic, written between two writes of the sequence number (odd while
        they change). A new LFO in the slot counts a new generation.
    */
    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<std::uint32_t> generation { 0 };
        std::atomic<bool> active { false }, on { true }, cc14 { false };
        std::atomic<int> port { 0 }, waveform { 0 }, channel { 1 }, controller { 0 }, centre { 63 }, syncMode { 0 }, divider { 1 };
        std::atomic<double> rate { 0.1 }, depth { 1.0 }, phase { 0.0 }, resendMs { -1.0 };

        void write (const Settings& settings) noexcept;
        Settings read() const noexcept;
    };

    /** What the generator keeps of a slot's LFO between steps. */
    struct Running
    {
        bool active = false;
        std::uint32_t generation = 0;
        double cycles = 0.0; // in internal sync, the count on the shared time base, wrapped to [0, 1)
        double phase = 0.0; // at the last step, its offset included
        bool external = false;

        // Send-on-change: what was sent last, and when.
        bool sentBefore = false;
        double lastSentMs = 0.0;
        int lastStatus = 0, lastController = 0, lastValue = 0;
        bool lastCc14 = false;
    };

    static Settings settingsOf (const RackSettings::Lfo& lfo, int port) noexcept;
    bool tookRestart() noexcept;
    void add (Running& lfo, const Settings& settings, int value, double nowMs, std::array<Message, 2 * maxLfos>& into, int& count) noexcept;

    std::array<MyThread::WaveTable, (size_t) waveformCount> tables;

    // Written by the message thread, read by the generator.
    std::array<Slot, maxLfos> slots;
    std::array<std::atomic<std::uint32_t>, maxPorts> portOpenings {};

    // The generator thread's own, reset by beginRun.
    std::array<Running, maxLfos> running;
    std::array<Message, 2 * maxLfos> unsorted {};
    double lastMs = 0.0;
    double runMs = 0.0; // since the run began or the last restart: the shared time base
    std::uint32_t restartsSeen = 0;
    std::array<std::uint32_t, maxPorts> portOpeningsSeen {};
    std::atomic<double> tempoBpm { 0.0 };

    // The message thread's own.
    Layout layout;
    std::array<RackSettings::Lfo, maxLfos> applied;
    std::array<bool, maxLfos> inUse {};
    std::array<std::uint32_t, maxLfos> generations {};
    std::array<int, maxLfos> portOfSlot {};

    JUCE_DECLARE_NON_COPYABLE (RackGenerator)
};
