#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include "CheckedPortSystem.h"
#include "FuzzBytes.h"
#include "InMemoryMidiPortSystem.h"
#include "Invariants.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

/*  Turns the fuzzer's bytes into what a sync input can bring: MIDI messages of
    every kind with the stamps they arrive at, port switches in between, and the
    generator's steps that follow the clock. Each message goes either straight
    to the clock follower with its stamp, or through an in-memory port into the
    port manager, stamped on delivery.

    The first byte chooses the setting: bit 0 external sync, bits 1-2 the
    divider; with bits 3-7 all set the real generator thread runs (start,
    stop and restart wait for its step, so such inputs are kept rare, and
    after a few of them the generator is switched off for the rest of the
    input), otherwise the generator is stepped here on a clock of the input's
    own. Then each byte is an operation, bits 0-2 its kind:
      0-2 clock, 3 Song Position Pointer, 4 any 1 to 3 bytes, 5 system exclusive:
          bit 6 sends it through the port "Clock A" (bit 5: "Clock B") instead
          of straight to the follower; a clock's stamp moves on by the next
          byte in milliseconds, or with bit 7 by the next four, with bit 3
          and a further 1/256 of one per unit of the byte after, and with bit
          4 back instead (no further than 0);
      6   a port switch, chosen by the next byte;
      7   the generator: a step of the next byte in milliseconds, or in the
          running mode start, stop or restart.
    Past the end of the input every byte reads 0.
*/

namespace
{
const juce::StringArray inputNames { "Clock A", "Clock B" };

/** What the clock follower must do, from what it is documented to do: the
    first clock after a reset starts a measurement, the next 24 are counted, and
    the one after them reports 1000 / (the stamp of the last counted one minus
    the stamp that started the measurement) and starts the next measurement. A
    counted clock more than 250 ms after the one before it starts a new
    measurement instead.

    A stamp taken inside the follower (a delivery through a port) is known only
    to lie between two readings of the counter around the delivery: a report
    whose end stamps are not known exactly is checked for range only, and a gap
    that may or may not exceed 250 ms is taken as the follower took it (either
    is right).
*/
class FollowerModel
{
public:
    /** A stamp as the tempo measurement counts it: whole milliseconds, modulo 2^32. */
    static std::uint32_t wholeMs (double stampMs) noexcept { return (std::uint32_t) (std::uint64_t) stampMs; }

    struct Stamp
    {
        std::uint32_t earliest = 0, latest = 0;
        bool isExact() const noexcept { return earliest == latest; }
    };

    struct Expected
    {
        bool reports = false;
        std::optional<std::uint32_t> beatMs; // known when both end stamps are
    };

    void reset() noexcept
    {
        started = false;
        counted = 0;
    }

    /** followerRestarted: whether the follower took this clock as the start of
        a new measurement, which is consulted only when the gap is uncertain.
    */
    Expected clock (Stamp stamp, bool followerRestarted) noexcept
    {
        const auto previous = last;
        last = stamp;

        if (! started)
        {
            started = true;
            startMeasurement (stamp);
            return {};
        }

        if (counted < 24)
        {
            const auto shortest = (std::uint32_t) (stamp.earliest - previous.latest);
            const auto longest = (std::uint32_t) (stamp.latest - previous.earliest);
            // The gap lies between the two; when they wrap around, it is unknown.
            const bool known = shortest <= longest;
            const bool gap = known && shortest > 250u ? true : known && longest <= 250u ? false
                                                                                        : followerRestarted;

            if (gap)
            {
                startMeasurement (stamp);
                return {};
            }

            ++counted;
            lastMs = exactly (stamp);
            return {};
        }

        Expected expected { true, std::nullopt };

        if (firstMs.has_value() && lastMs.has_value())
            expected.beatMs = (std::uint32_t) (*lastMs - *firstMs);

        startMeasurement (stamp);
        return expected;
    }

    int getCounted() const noexcept { return counted; }

private:
    static std::optional<std::uint32_t> exactly (Stamp stamp)
    {
        return stamp.isExact() ? std::optional<std::uint32_t> (stamp.earliest) : std::nullopt;
    }

    void startMeasurement (Stamp stamp)
    {
        firstMs = lastMs = exactly (stamp);
        counted = 0;
    }

    bool started = false;
    int counted = 0;
    Stamp last;
    std::optional<std::uint32_t> firstMs, lastMs;
};

/** The parts that live across inputs: building the wave tables for every input
    would make the fuzzer a table builder.
*/
struct Engine
{
    InMemoryMidiPortSystem memory { inputNames, { "Synth" } };
    CheckedPortSystem ports { memory };
    std::unique_ptr<ProcessingCore> core = std::make_unique<ProcessingCore>();
};

Engine& engine()
{
    static Engine e;
    return e;
}

class Session
{
public:
    Session (Engine& engineToUse, FuzzBytes& bytesToUse)
        : e (engineToUse), bytes (bytesToUse)
    {
        const auto setting = bytes.next();
        live = (setting >> 3) == 0x1f;

        auto& generator = e.core->thread;
        generator.setLfoWaveform (0);
        generator.rate = 1.0;
        generator.depth = 1.0;
        generator.centerValue = 63;
        generator.midiChannel = 1;
        generator.ccNumber = 1;
        generator.syncMode = setting & 1;
        generator.divider = 1 + ((setting >> 1) & 3);
        generator.clockBeatRate = 0.1;

        e.memory.setInputNames (inputNames);

        device->setProcessingCore (e.core.get());
        e.core->midiDevice = device.get();
        device->setMidiOutput (0);

        stampMs = (double) bytes.next32();

        if (live)
        {
            e.core->start();
        }
        else
        {
            // What start would do for a run on the generator thread.
            CheckedPortSystem::beginRunOnThisThread();
            generator.beginRun (0.0);
        }
    }

    ~Session()
    {
        device->closeMidiInputSync();
        e.core->stop();
        e.core->midiDevice = nullptr;
        device.reset();

        expect (e.memory.getOpenInputCount() == 0 && e.memory.getOpenOutputCount() == 0, "a port was left open");

        // Nothing of this input stays allocated, so the fuzzer's leak check has nothing to chase.
        e.memory.clearSent();
        e.memory.clearEvents();
        expect (e.ports.getFaultCount() == 0, e.ports.getFirstFault());
    }

    void run()
    {
        while (! bytes.isEmpty())
            operation (bytes.next());
    }

private:
    void operation (std::uint8_t op)
    {
        switch (op & 7)
        {
            case 0:
            case 1:
            case 2:
                moveStamp (op);
                message (op, juce::MidiMessage::midiClock());
                break;
            case 3:
            {
                const int high = bytes.next() & 0x7f;
                const int low = bytes.next() & 0x7f;
                message (op, juce::MidiMessage::songPositionPointer ((high << 7) | low));
                break;
            }
            case 4:
            {
                const std::uint8_t raw[] = { bytes.next(), bytes.next(), bytes.next() };
                message (op, juce::MidiMessage (raw, 1 + (op >> 3) % 3));
                break;
            }
            case 5:
                systemExclusive (op);
                break;
            case 6:
                switchPorts();
                break;
            default:
                driveGenerator();
                break;
        }

        checkGenerator();
    }

    void moveStamp (std::uint8_t op)
    {
        double step = (op & 0x80) != 0 ? bytes.next32() : bytes.next();

        if ((op & 0x08) != 0)
            step += bytes.next() / 256.0;

        stampMs = (op & 0x10) != 0 ? std::max (0.0, stampMs - step) : stampMs + step;
    }

    void message (std::uint8_t op, const juce::MidiMessage& m)
    {
        const bool throughPort = (op & 0x60) != 0;
        const auto rateBefore = tempo();
        const bool runningBefore = e.core->isRunning();
        const auto lineBefore = device->getInputCallback().getClockPhase().getLine();

        FollowerModel::Stamp stamp { FollowerModel::wholeMs (stampMs), FollowerModel::wholeMs (stampMs) };
        double deliveredMs = stampMs;

        if (throughPort)
        {
            stamp.earliest = FollowerModel::wholeMs (MyMidiInputCallback::stampNow() * 1000.0);
            const auto received = e.memory.deliver ((op & 0x40) != 0 ? "Clock A" : "Clock B", m);
            deliveredMs = MyMidiInputCallback::stampNow() * 1000.0;
            stamp.latest = FollowerModel::wholeMs (deliveredMs);

            if (received == 0)
            {
                expect (tempo() == rateBefore, "a message that reached no port changed the tempo");
                return;
            }
        }
        else
        {
            device->getInputCallback().handleMessageAt (m, stampMs);
        }

        checkBeat (m, lineBefore, deliveredMs);

        const auto& follower = device->getInputCallback().getClockTempo();
        const auto status = m.getRawData()[0];

        if (status == 0xf8)
        {
            const auto expected = model.clock (stamp, follower.getTickCount() == 0);

            if (! expected.reports)
                expect (tempo() == rateBefore, "a clock that completes no beat changed the tempo");
            else if (expected.beatMs.has_value() && *expected.beatMs != 0)
                expect (tempo() == 1000.0 / *expected.beatMs, "the tempo is not 1000 / the beat: " + std::to_string (tempo()) + " for " + std::to_string (*expected.beatMs) + " ms");
            else if (expected.beatMs.has_value())
                expect (tempo() == rateBefore, "a beat shorter than a millisecond changed the tempo");
        }
        else if (status == 0xf2)
        {
            model.reset();
            expect (tempo() == rateBefore, "a Song Position Pointer changed the tempo");
            expect (e.core->isRunning() == runningBefore, "a Song Position Pointer switched the generator on or off");
        }
        else
        {
            expect (tempo() == rateBefore, "a message that is neither clock nor Song Position Pointer changed the tempo");
        }

        expect (follower.getTickCount() == model.getCounted(),
                "the follower counted " + std::to_string (follower.getTickCount()) + " clocks, not " + std::to_string (model.getCounted()));
        expect (invariants::isMeasuredTempo (tempo()), "clockBeatRate holds no measured tempo: " + std::to_string (tempo()));
    }

    /** The beat the generator reads: what the follower drew, handed over
        whole; finite and moving forward, or standing, at the stamp and long
        after; never jumping at a clock, however its stamp falls (a Song
        Position Pointer sets it to beat 0); and a place in the wave table
        wherever it is read.
    */
    void checkBeat (const juce::MidiMessage& m, const BeatLine& before, double nowMs)
    {
        const auto& follower = device->getInputCallback().getClockPhase();
        const auto line = e.core->thread.beatLine.read();
        const auto drawn = follower.getLine();
        const auto where = [] (const BeatLine& l) {
            return "{ " + std::to_string (l.originMs) + " ms, " + std::to_string (l.originBeats) + " beats, " + std::to_string (l.beatsPerMs) + " a ms }";
        };

        if (m.isMidiClock() || m.isSongPositionPointer())
            expectThat (line.originMs == drawn.originMs && line.originBeats == drawn.originBeats && line.beatsPerMs == drawn.beatsPerMs,
                        [&] { return "the generator reads " + where (line) + ", the follower drew " + where (drawn); });

        expectThat (std::isfinite (line.beatsPerMs) && line.beatsPerMs >= 0.0, [&] { return "the beat runs backwards or without bound: " + where (line); });

        if (m.isMidiClock())
        {
            const double was = before.beatsAt (drawn.originMs);
            expectThat (std::abs (drawn.originBeats - was) <= 1e-9 * std::max (1.0, std::abs (was)),
                        [&] { return "a clock moved the beat from " + std::to_string (was) + " to " + where (drawn); });
        }

        if (m.isSongPositionPointer())
            expectThat (drawn.originBeats == 0.0 && drawn.beatsPerMs == 0.0, [&] { return "a Song Position Pointer did not hold the beat at 0: " + where (drawn); });

        const int divider = e.core->thread.divider.load();

        for (const double laterMs : { 0.0, 0.5, 10.0, 250.0, 5000.0, 3.6e6 })
        {
            const double beats = line.beatsAt (nowMs + laterMs);
            expectThat (std::isfinite (beats), [&] { return "the beat is not a number " + std::to_string (laterMs) + " ms on: " + where (line); });

            const double cycles = beats / divider;
            const double phase = cycles - std::floor (cycles);
            const int position = MyThread::positionForBeats (beats, divider);
            expectThat (phase >= 0.0 && phase < 1.0 && position >= 0 && position < MyThread::tableSize, [&] {
                return "the wave's place for " + std::to_string (beats) + " beats is " + std::to_string (position) + ", its phase " + std::to_string (phase);
            });
        }
    }

    void systemExclusive (std::uint8_t op)
    {
        std::uint8_t data[64];
        const int size = bytes.next() % 64;

        for (int i = 0; i < size; ++i)
            data[i] = bytes.next();

        device->getInputCallback().handlePartialSysexMessage (nullptr, data, size, 0.0);
        message (op, juce::MidiMessage::createSysExMessage (data, size));
    }

    void switchPorts()
    {
        const auto choice = bytes.next();
        const int index = (int) (std::int8_t) bytes.next();

        switch (choice % 4)
        {
            case 0:
            {
                device->setMidiInputSync (index);
                const bool names = juce::isPositiveAndBelow (index, e.memory.getInputs().size());
                expect (device->isInputOpen() == names, "the sync input is open exactly when its index names a port");
                break;
            }
            case 1:
                device->closeMidiInputSync();
                expect (! device->isInputOpen(), "the sync input stayed open");
                break;
            case 2:
            {
                // Ports come and go under the open input.
                juce::StringArray names;

                for (int i = 0; i < inputNames.size(); ++i)
                    if ((choice >> (2 + i)) & 1)
                        names.add (inputNames[i]);

                e.memory.setInputNames (names);
                break;
            }
            default:
                device->setMidiOutput (index);
                expect (device->isOutputOpen() == (index == 0), "the output is open exactly when its index names a port");
                break;
        }
    }

    void driveGenerator()
    {
        const auto choice = bytes.next();

        if (! live)
        {
            generatorMs += choice;
            e.core->thread.step ([this] { return generatorMs; });
            return;
        }

        if (! spendRestart())
            return;

        switch (choice % 3)
        {
            case 0:
                e.core->start();
                expect (e.core->isRunning(), "start left the generator stopped");
                break;
            case 1:
                e.core->stop();
                expect (! e.core->isRunning(), "stop left the generator running");
                break;
            default:
                e.core->restartIfRunning();
                break;
        }
    }

    /** In the running mode, counts an operation that waits for the generator's
        step; once the budget is spent, the generator is off for good.
    */
    bool spendRestart()
    {
        if (! live || restartsLeft == 0)
            return false;

        if (--restartsLeft == 0)
            e.core->stop();

        return restartsLeft > 0;
    }

    void checkGenerator()
    {
        const int index = e.core->thread.index.load();
        expect (index >= 0 && index < MyThread::tableSize, "the position left the table: " + std::to_string (index));
    }

    double tempo() const { return e.core->thread.clockBeatRate.load(); }

    Engine& e;
    FuzzBytes& bytes;
    std::unique_ptr<MidiDevice> device = std::make_unique<MidiDevice> (e.ports);
    FollowerModel model;
    bool live = false;
    int restartsLeft = 3;
    double stampMs = 0.0; // of the next message straight to the follower
    double generatorMs = 0.0;
};
} // namespace

// libFuzzer's entry point, declared as its interface does (it ships no header
// for it), so that clang's -Wmissing-prototypes sees a prototype.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzBytes bytes (data, size);
    Session session (engine(), bytes);
    session.run();
    return 0;
}
