/*
 * Runs the engine as the panel builds it, on in-memory ports, for a configurable number of
 * seconds. Four workers run at once: one switches ports and port lists, one starts and stops the
 * generator, one writes plain and strange parameter values, and one plays MIDI input. Meanwhile
 * the main thread checks the generator every 2 ms and steps the tempo phase every 700 ms, while a
 * watchdog watches each thread's progress. Every fault goes to the checked port system. Afterwards
 * the test restores sane settings and checks that the program still sends and stops.
 */
#include "engine/LinkedEngine.h"
#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include "CheckedPortSystem.h"
#include "Dice.h"
#include "InMemoryMidiPortSystem.h"
#include "Invariants.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const juce::StringArray inputNames { "Clock A", "Clock B" };
const juce::StringArray outputNames { "Synth A", "Synth B" };

// Values that no control of the panel writes, but that must do no harm.
const double strangeDoubles[] = { nan, -nan, inf, -inf, -1.0, 0.0, -0.0, 1.0e308, -1.0e308, 1.0e9, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max() };
// 128, 17 and 5 lie just above the ranges the plain writes use for 7-bit values, channels and
// dividers; the ends of int test overflow.
const int strangeInts[] = { INT_MIN, INT_MIN + 1, -1000, -1, 0, 5, 17, 128, 1000, INT_MAX - 1, INT_MAX };

/** Decides when clockBeatRate may be checked. The parameter thread writes
    strange values into it, as into every member, in the even phases; at the
    start of an odd phase it writes a tempo the follower could have measured,
    and then leaves the member to the follower alone, whose every report must
    be a measured tempo. A reading is checked only when the phase was the same,
    odd and settled before and after it.
*/
class TempoPhases
{
public:
    // Called by the main thread every 700 ms, so even and odd phases alternate.
    void next() { ++phase; }

    /** The parameter thread: may it write a strange tempo now? */
    bool strangeTempoAllowed (std::atomic<double>& clockBeatRate)
    {
        const int now = phase.load();

        if (now % 2 == 0)
            return true;

        // The first call in an odd phase settles it; until then isPlausible checks nothing.
        if (settled.load() != now)
        {
            // 0.1 is a measured tempo, a 10000 ms beat, since 1000/10000 is 0.1. It is written
            // before settled, so a reader that sees the phase settled sees no strange value left
            // from the even phase.
            clockBeatRate = 0.1;
            settled = now;
        }

        // False in every odd phase, including the call that settles it.
        return false;
    }

    /** Any thread: true when the reading is a measured tempo or may not be checked. */
    bool isPlausible (const std::atomic<double>& clockBeatRate) const
    {
        // Phase is read before and after the tempo. If it moved, the reading may straddle a change
        // to an even phase and is skipped. Example: phase 3 with settled 3 is checked; phase 4, or
        // phase 3 with settled 1, is not.
        const int before = phase.load();
        const bool checkable = before % 2 == 1 && settled.load() == before;
        const double tempo = clockBeatRate.load();

        if (! checkable || phase.load() != before)
            return true;

        return invariants::isMeasuredTempo (tempo);
    }

private:
    std::atomic<int> phase { 0 };
    // Starts at -1 so that no odd phase counts as settled before the parameter thread has run in
    // it.
    std::atomic<int> settled { -1 };
};

/** The program's engine and ports as the panel builds them, on the in-memory
    ports, with every send checked on its way out.
*/
class Rig
{
public:
    Rig()
    {
        // The generator runs from construction; the on/off worker then starts and stops it.
        core.start();
    }

    MyThread& generator() { return core.thread; }

    void checkGenerator()
    {
        // Read once and compared with both ends, so one value is judged throughout.
        const int index = generator().index.load();

        if (index < 0 || index >= MyThread::tableSize)
            ports.reportFault ("the position left the table: " + std::to_string (index));

        const float* table = generator().currentTable.load();

        // Whatever waveform index was written, strange ones included, currentTable must point into
        // one of the four tables.
        if (table != generator().sineTable.data() && table != generator().squareTable.data()
            && table != generator().sawTable.data() && table != generator().triangleTable.data())
            ports.reportFault ("the active table is none of the four");

        if (! tempo.isPlausible (generator().clockBeatRate))
            ports.reportFault ("clockBeatRate holds no measured tempo: " + std::to_string (generator().clockBeatRate.load()));
    }

    // Members are destroyed in reverse order: the engine goes before the checked ports it sends
    // through, and those go before the in-memory system under them.
    InMemoryMidiPortSystem memory { inputNames, outputNames };
    CheckedPortSystem ports { memory };
    TempoPhases tempo;
    // Built on the checked ports, so every send of the engine passes check.
    LinkedEngine engine { ports };
    MidiDevice& device = engine.getMidiDevice();
    ProcessingCore& core = engine.getProcessingCore();
};

/** One thread of the stress: does its work until told to finish, counting each operation. */
class Worker
{
public:
    template <typename Work>
    Worker (std::uint64_t seed, const std::atomic<bool>& finished, Work work)
        : thread ([this, seed, &finished, work]() mutable {
              // Each worker has its own Dice, so its choices depend only on its seed.
              Dice dice (seed);

              while (! finished.load())
              {
                  // work gets finished too, so a long operation can stop early.
                  work (dice, finished);
                  ++operations;
              }
          })
    {
    }

    // Only joins: finished must be set first, or this waits forever.
    ~Worker() { thread.join(); }

    // Declared before thread, so it is initialized before the thread starts counting; it is the
    // watchdog's measure of progress.
    std::atomic<std::uint64_t> operations { 0 };

private:
    std::thread thread;
};

juce::StringArray someOf (const juce::StringArray& names, Dice& dice)
{
    juce::StringArray some;

    // Each name stays with chance 0.75 and the list is reversed half the time, so ports vanish,
    // return and change index; the result may be empty.
    for (const auto& name : names)
        if (dice.chance (0.75))
            some.add (name);

    if (dice.chance (0.5))
        std::reverse (some.begin(), some.end());

    return some;
}

/** Mostly a port, sometimes an index that names none. */
int anyPortIndex (Dice& dice)
{
    // Four in five give index 0 or 1, which may name no port once the lists have shrunk; the rest
    // come from strangeInts, such as -1 or INT_MAX.
    return dice.chance (0.8) ? dice.between (0, 1) : dice.pick (strangeInts);
}

void switchPorts (Rig& rig, Dice& dice)
{
    // Output and input get three chances in nine each; closing the input, relisting inputs and
    // relisting outputs get one each.
    switch (dice.between (0, 8))
    {
        case 0:
        case 1:
        case 2:
            rig.device.setMidiOutput (anyPortIndex (dice));
            break;
        case 3:
        case 4:
        case 5:
            rig.device.setMidiInputSync (anyPortIndex (dice));
            break;
        case 6:
            rig.device.closeMidiInputSync();
            break;
        case 7:
            rig.memory.setInputNames (someOf (inputNames, dice));
            break;
        default:
            rig.memory.setOutputNames (someOf (outputNames, dice));
            break;
    }

    // Between 0 and 2 ms, so some switches follow each other at once.
    std::this_thread::sleep_for (microseconds (dice.between (0, 2000)));
}

void switchGenerator (Rig& rig, Dice& dice)
{
    // Start has three chances in six, stop two and restart one, so starts outweigh stops.
    switch (dice.between (0, 5))
    {
        case 0:
        case 1:
        case 2:
            rig.core.start();
            break;
        case 3:
        case 4:
            rig.core.stop();
            break;
        default:
            rig.core.restartIfRunning();
            break;
    }

    // Mostly long enough for a few steps, sometimes at once.
    std::this_thread::sleep_for (microseconds (dice.chance (0.2) ? dice.between (0, 500) : dice.between (5000, 60000)));
}

void writeParameters (Rig& rig, Dice& dice)
{
    auto& generator = rig.generator();
    // One coin for the whole call: the chosen member gets either a value from its plain range or
    // one from the strange tables.
    const bool strange = dice.chance (0.5);

    const auto anyDouble = [&] (double lowest, double highest) {
        return strange ? dice.pick (strangeDoubles) : dice.between (lowest, highest);
    };

    const auto anyInt = [&] (int lowest, int highest) { return strange ? dice.pick (strangeInts) : dice.between (lowest, highest); };

    // Asked on every call, not only in case 7, so an odd phase settles soon after it begins even
    // when the tempo is not picked.
    const bool strangeTempo = rig.tempo.strangeTempoAllowed (generator.clockBeatRate);

    switch (dice.between (0, 8))
    {
        case 0:
            generator.rate = anyDouble (0.1, 12.0);
            break;
        case 1:
            generator.depth = anyDouble (0.0, 1.0);
            break;
        case 2:
            generator.centerValue = anyInt (0, 127);
            break;
        case 3:
            generator.midiChannel = anyInt (1, 16);
            break;
        case 4:
            generator.ccNumber = anyInt (0, 127);
            break;
        case 5:
            generator.syncMode = anyInt (0, 1);
            break;
        case 6:
            generator.divider = anyInt (1, 4);
            break;
        case 7:
            // Outside the even phases clockBeatRate is left to the follower, so nothing is
            // written.
            if (strangeTempo)
                generator.clockBeatRate = anyDouble (0.5, 5.0);
            break;
        default:
            // Strange indices here are what checkGenerator's table check must survive.
            generator.setLfoWaveform (anyInt (0, 3));
            break;
    }

    // One call in eight pauses for 200 µs.
    if (dice.between (0, 7) == 0)
        std::this_thread::sleep_for (microseconds (200));
}

juce::MidiMessage anyOtherMessage (Dice& dice)
{
    switch (dice.between (0, 7))
    {
        case 0:
            return juce::MidiMessage::noteOn (dice.between (1, 16), dice.between (0, 127), (juce::uint8) dice.between (0, 127));
        case 1:
            return juce::MidiMessage::controllerEvent (dice.between (1, 16), dice.between (0, 127), dice.between (0, 127));
        case 2:
            return juce::MidiMessage::midiStart();
        case 3:
            return juce::MidiMessage::midiStop();
        case 4:
            return juce::MidiMessage::midiContinue();
        case 5:
        {
            juce::uint8 data[64];

            for (auto& byte : data)
                byte = (juce::uint8) dice.between (0, 127);

            // Length 0 to 64 from random 7-bit bytes; 0 gives a sysex with an empty body.
            return juce::MidiMessage::createSysExMessage (data, dice.between (0, 64));
        }
        default:
        {
            // Any status byte with any data, clock and Song Position Pointer among them.
            const juce::uint8 bytes[] = { (juce::uint8) dice.between (0x80, 0xff),
                                          (juce::uint8) dice.between (0, 127),
                                          (juce::uint8) dice.between (0, 127) };
            // One to three bytes, so a status may come with fewer data bytes than it needs.
            return juce::MidiMessage (bytes, dice.between (1, 3));
        }
    }
}

/** The MIDI input thread's part: clock at steady tempos, floods of clock and
    Song Position Pointer, and everything else that a sync input can send.
*/
class MidiInput
{
public:
    explicit MidiInput (Rig& rigToUse) : rig (rigToUse) {}

    void deliverSome (Dice& dice, const std::atomic<bool>& finished)
    {
        // Either name, even when the current input list leaves it out, in which case the delivery
        // may reach nothing.
        const auto& source = inputNames[dice.between (0, inputNames.size() - 1)];

        switch (dice.between (0, 9))
        {
            case 0:
            case 1:
            case 2:
            case 3:
            {
                // A steady clock for up to about a second.
                const auto interval = std::chrono::duration<double, std::milli> (60000.0 / dice.between (60.0, 300.0) / 24.0);
                const int count = dice.between (24, 60);
                auto next = Clock::now();

                for (int i = 0; i < count && ! finished.load(); ++i)
                {
                    deliver (source, juce::MidiMessage::midiClock());
                    next += std::chrono::duration_cast<Clock::duration> (interval);
                    // Sleeping until a running deadline keeps the spacing steady even when a
                    // delivery is slow.
                    std::this_thread::sleep_until (next);
                }
                break;
            }
            case 4:
            case 5:
                // A flood of clock, thousands a second.
                for (int i = 0, count = dice.between (200, 3000); i < count && ! finished.load(); ++i)
                {
                    deliver (source, juce::MidiMessage::midiClock());

                    // Ten messages, then 2 ms: at most about 5000 a second.
                    if (i % 10 == 9)
                        std::this_thread::sleep_for (milliseconds (2));
                }
                break;
            case 6:
                // A flood of Song Position Pointers; each restart of a running generator waits for its step.
                for (int i = 0, count = dice.between (5, 50); i < count && ! finished.load(); ++i)
                {
                    deliver (source, juce::MidiMessage::songPositionPointer (dice.between (0, 16383)));
                    std::this_thread::sleep_for (microseconds (dice.between (0, 1000)));
                }
                break;
            case 7:
                // Clock and Song Position Pointers mixed.
                for (int i = 0, count = dice.between (50, 500); i < count && ! finished.load(); ++i)
                {
                    deliver (source, dice.chance (0.1) ? juce::MidiMessage::songPositionPointer (0) : juce::MidiMessage::midiClock());
                    std::this_thread::sleep_for (microseconds (dice.between (0, 400)));
                }
                break;
            default:
                for (int i = 0, count = dice.between (5, 50); i < count && ! finished.load(); ++i)
                    deliver (source, anyOtherMessage (dice));
                break;
        }
    }

    std::atomic<std::uint64_t> delivered { 0 };
    std::atomic<std::uint64_t> received { 0 };

private:
    void deliver (const juce::String& source, const juce::MidiMessage& message)
    {
        // Adds the count deliver returns; delivered counts every attempt and is the watchdog's
        // measure of progress.
        received += (std::uint64_t) rig.memory.deliver (source, message);
        ++delivered;

        // Right after a clock is when a report has just been written.
        if (! rig.tempo.isPlausible (rig.generator().clockBeatRate))
            rig.ports.reportFault ("the follower wrote no measured tempo: " + std::to_string (rig.generator().clockBeatRate.load()));
    }

    Rig& rig;
};

std::uint64_t seedFromEnvironment()
{
    // A nonzero ONDULO_STRESS_SEED replays a run's choices; 0 draws a fresh seed, which is printed
    // so a failing run can be repeated.
    const auto seed = numberFromEnvironment ("ONDULO_STRESS_SEED", 0);
    return seed != 0 ? (std::uint64_t) seed : std::random_device()();
}

std::uint64_t bitsOf (double value)
{
    // The raw bits let the watchdog see any change of the double as progress, even one an integer
    // cast would hide.
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

TEST (Stress, EveryThreadAtOnceLeavesTheProgramWorking)
{
    const auto seconds = numberFromEnvironment ("ONDULO_STRESS_SECONDS", 30);
    const auto seed = seedFromEnvironment();
    std::printf ("stress: %lld s, ONDULO_STRESS_SEED=%llu\n", seconds, (unsigned long long) seed);

    Rig rig;
    MidiInput midiInput (rig);
    std::atomic<bool> finished { false };
    Watchdog watchdog;

    {
        // Each worker seeds its Dice from the seed plus its own offset, so one printed seed fixes
        // the choices of all four.
        Worker ports (seed + 1, finished, [&] (Dice& dice, const std::atomic<bool>&) { switchPorts (rig, dice); });
        Worker onOff (seed + 2, finished, [&] (Dice& dice, const std::atomic<bool>&) { switchGenerator (rig, dice); });
        Worker parameters (seed + 3, finished, [&] (Dice& dice, const std::atomic<bool>&) { writeParameters (rig, dice); });
        Worker input (seed + 4, finished, [&] (Dice& dice, const std::atomic<bool>& done) { midiInput.deliverSome (dice, done); });

        watchdog.watch ("ports", [&] { return std::optional<std::uint64_t> (ports.operations.load()); });
        watchdog.watch ("on/off", [&] { return std::optional<std::uint64_t> (onOff.operations.load()); });
        watchdog.watch ("parameters", [&] { return std::optional<std::uint64_t> (parameters.operations.load()); });
        watchdog.watch ("midi input", [&] { return std::optional<std::uint64_t> (midiInput.delivered.load()); });
        // Nothing while the generator thread is stopped, so stopped periods are not stalls.
        watchdog.watch ("generator", [&]() -> std::optional<std::uint64_t> {
                            if (! rig.generator().isThreadRunning())
                                return std::nullopt;
                            return bitsOf (rig.generator().lastTimeMs.load()); });
        watchdog.start();

        const auto end = Clock::now() + std::chrono::seconds (seconds);
        // Starting at now makes the first pass enter phase 1 at once.
        auto nextPhase = Clock::now();

        while (Clock::now() < end)
        {
            rig.checkGenerator();

            if (Clock::now() >= nextPhase)
            {
                rig.tempo.next();
                // Clearing the recorded sends and events each phase keeps them from growing over
                // the whole run.
                rig.memory.clearSent();
                rig.memory.clearEvents();
                // Adding to nextPhase, not to now, keeps phases 700 ms apart on average even when
                // a pass runs late.
                nextPhase += milliseconds (700);
            }

            std::this_thread::sleep_for (milliseconds (2));
        }

        finished = true;
        // The workers end here, each after its operation in progress.

        std::printf ("stress: %llu port switches, %llu on/off switches, %llu parameter writes, "
                     "%llu deliveries (%llu received), %llu messages sent by %llu runs, longest stall %d ms\n",
                     (unsigned long long) ports.operations.load(),
                     (unsigned long long) onOff.operations.load(),
                     (unsigned long long) parameters.operations.load(),
                     (unsigned long long) midiInput.delivered.load(),
                     (unsigned long long) midiInput.received.load(),
                     (unsigned long long) rig.ports.getSendCount(),
                     (unsigned long long) rig.ports.getRunCount(),
                     watchdog.getLongestStallMs());
    }

    watchdog.stop();

    EXPECT_EQ (rig.ports.getFaultCount(), 0u) << rig.ports.getFirstFault();
    EXPECT_GT (rig.ports.getSendCount(), 0u);
    // At least two threads sent, so the generator was restarted during the stress.
    EXPECT_GT (rig.ports.getRunCount(), 1u);
    // At least one delivery reached an open input.
    EXPECT_GT (midiInput.received.load(), 0u);

    // Afterwards the program starts, sends and stops as on the first day.
    rig.memory.setInputNames (inputNames);
    // With both full lists back, indices 0 and 1 name Clock A and Synth B below.
    rig.memory.setOutputNames (outputNames);
    // Stopped before the parameters are reset, so the fresh start uses all of them.
    rig.core.stop();

    auto& generator = rig.generator();
    generator.setLfoWaveform (0);
    generator.rate = 1.0;
    generator.depth = 1.0;
    generator.centerValue = 63;
    generator.midiChannel = 1;
    generator.ccNumber = 7;
    generator.syncMode = 0;
    generator.divider = 1;

    // Index 1 is Synth B, which the check of the first send expects.
    rig.device.setMidiOutput (1);
    rig.device.setMidiInputSync (0);
    // From here the recorded sends hold only this start's messages.
    rig.memory.clearSent();
    rig.core.start();
    ASSERT_TRUE (waitFor ([&] { return rig.memory.getSentCount() >= 3; }));

    // Both reach Clock A's open input, and the generator keeps running through clock and a
    // position pointer.
    EXPECT_EQ (rig.memory.deliver ("Clock A", juce::MidiMessage::midiClock()), 1);
    EXPECT_EQ (rig.memory.deliver ("Clock A", juce::MidiMessage::songPositionPointer (0)), 1);
    EXPECT_TRUE (rig.core.isRunning());

    rig.core.stop();
    EXPECT_FALSE (rig.core.isRunning());

    const auto sent = rig.memory.getSent();
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent.front().port, "Synth B");
    EXPECT_TRUE (sent.front().message.isControllerOfType (7));
    EXPECT_EQ (sent.front().message.getChannel(), 1);
    EXPECT_EQ (sent.front().message.getControllerValue(), 64);
    // After the stop, the list and the count must agree.
    EXPECT_EQ (rig.memory.getSentCount(), sent.size());
    EXPECT_EQ (rig.ports.getFaultCount(), 0u) << rig.ports.getFirstFault();
}
} // namespace
