// Is it steady and in time, and does it cost nothing? Runs the real generator
// and clock follower on in-memory ports in real time, and measures each figure
// against a reference that runs at the same time on the same machine:
//
//   steady    the generator's step intervals against cyclictest at the same
//             interval and policy, its message rate and CPU time against a
//             bare loop that sleeps and sends the same way;
//   in time   saws at 0.1, 1 and 12 Hz against their set rates, and the clock
//             follower fed 60, 120 and 240 BPM clocks, steady and jittered,
//             against the clock as it was sent.
//
// Writes the rows of the table to OUT/timing.tsv and the data of the plots to OUT.

#include "ClockPacer.h"
#include "CyclicTest.h"
#include "LfoRig.h"
#include "ReferenceLoop.h"
#include "ResultTable.h"
#include "SchedulingPolicy.h"
#include "StreamAnalysis.h"

#include "WaitFor.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <pthread.h>

namespace
{
// The generator's step pause. The step intervals are measured against it, and it is the lowest bin
// of the histogram.
constexpr double nominalPauseMs = 10.0;

// The message count handed to each rig: steps at the nominal pause, 20% more, plus 1000. For 30 s
// that is 30000 / 10 * 1.2 + 1000 = 4600.
size_t messagesFor (double seconds)
{
    return (size_t) (seconds * 1000.0 / nominalPauseMs * 1.2) + 1000;
}

std::vector<double> minus (std::vector<double> values, double amount, double scale)
{
    for (auto& value : values)
        value = (value - amount) * scale;

    return values;
}

// One value per line with four decimals, replacing whatever the file held.
void writeValues (const std::vector<double>& values, const juce::File& file)
{
    juce::String text;

    for (const auto value : values)
        text << juce::String (value, 4) << "\n";

    file.replaceWithText (text, false, false, "\n");
}

//==============================================================================
void writeIntervalHistogram (const std::vector<double>& generatorMs, const std::vector<double>& cyclictestMs, const juce::File& file)
{
    // 10 us bins from the nominal pause; the last bin holds everything later.
    const double lowest = nominalPauseMs, width = 0.01;
    // 50 bins of 10 us span 10.00 to 10.50 ms. histogramOf puts anything outside that span in an
    // edge bin, so an early step counts in the first bin.
    const size_t bins = 50;
    const auto generator = StreamAnalysis::histogramOf (generatorMs, lowest, width, bins);
    const auto cyclictest = StreamAnalysis::histogramOf (cyclictestMs, lowest, width, bins);

    juce::String text ("# interval_ms ondulo cyclictest\n");

    // Each row is labelled by its bin's centre, so bin 0 reads 10.005 ms.
    for (size_t i = 0; i < bins; ++i)
        text << juce::String (lowest + ((double) i + 0.5) * width, 3) << " " << generator[i] << " " << cyclictest[i] << "\n";

    file.replaceWithText (text, false, false, "\n");
}

// Runs the generator, the reference loop and cyclictest side by side for the given time. After all
// three stop, it compares their step intervals, wake-up lateness, message rates and CPU time as
// table rows and plot files.
void measureSteadiness (double seconds, const juce::File& out, ResultTable& table)
{
    std::cerr << "steady: the generator, a reference loop and cyclictest for " << seconds << " s\n";

    // Twice the count, because this one rig records both the generator's output and the reference
    // loop's.
    LfoRig rig (messagesFor (seconds) * 2);
    // The reference loop sends on the rig's second output, so its messages are recorded under
    // referenceOutputName next to the generator's.
    auto referenceOutput = rig.ports.openOutput (rig.ports.getOutputs()[1].identifier);
    ReferenceLoop reference (*referenceOutput);

    // If the generator never sent, only one row is written, and neither the reference loop nor
    // cyclictest is started.
    if (! rig.startAndWaitForFirstMessage())
    {
        table.add ("Step timing", "generator sent nothing", "", "n/a");
        return;
    }

    reference.startAtTopPriority();
    // Waits up to 5000 ms for the reference thread. The result is not checked: a loop that never
    // ran shows up as a zero rate.
    waitFor ([&] { return reference.isThreadRunning(); },
             5000);

    const auto generatorPolicy = SchedulingPolicy::of ((pthread_t) rig.generator().getThreadId());
    const auto referencePolicy = SchedulingPolicy::of ((pthread_t) reference.getThreadId());

    // cyclictest takes the generator's policy and runs seconds * 100 loops, one per 10 ms over the
    // run: 3000 loops for 30 s.
    CyclicTest cyclictest (generatorPolicy, 10000, (int) std::lround (seconds * 100.0), out.getChildFile ("cyclictest.txt"));
    const auto cyclictestPolicy = cyclictest.readPolicy (generatorPolicy);

    // The CPU readings bracket only the wait. Dividing by the wall time of that same span gives
    // CPU milliseconds per second of running.
    const double generatorCpuBefore = LfoRig::threadCpuMs (rig.generator());
    const double referenceCpuBefore = LfoRig::threadCpuMs (reference);
    const double wallBefore = juce::Time::getMillisecondCounterHiRes();

    LfoRig::waitSeconds (seconds);

    const double generatorCpuAfter = LfoRig::threadCpuMs (rig.generator());
    const double referenceCpuAfter = LfoRig::threadCpuMs (reference);
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;

    // Both senders stop before waiting on cyclictest, which gets the run time plus 15 s to finish.
    rig.core->stop();
    reference.stop();
    const bool cyclictestRan = cyclictest.waitForEnd ((int) (seconds * 1000.0) + 15000);

    const auto generator = rig.recordingOf (LfoRig::outputName);
    const auto referenceLoop = rig.recordingOf (LfoRig::referenceOutputName);
    const auto intervals = StreamAnalysis::intervalsOf (generator.stampsMs);
    // If cyclictest did not finish, its figures come from an empty list, and spreadOf gives zeros
    // for that.
    const auto cyclictestLatenessUs = cyclictestRan ? cyclictest.latenessUs() : std::vector<double> {};
    const auto cyclictestIntervals = minus (cyclictestLatenessUs, -nominalPauseMs * 1000.0, 0.001);

    table.add ("Scheduling policy (reference: cyclictest; the reference loop had " + referencePolicy.describe() + ")",
               generatorPolicy.describe(),
               cyclictestPolicy ? cyclictestPolicy->describe() : juce::String ("did not run"),
               cyclictestPolicy == generatorPolicy ? "same" : "differs");

    const auto ondulo = StreamAnalysis::spreadOf (intervals);
    const auto floor = StreamAnalysis::spreadOf (cyclictestIntervals);
    table.addRatio ("Step interval p50 (cyclictest: 10 ms + its lateness)", ondulo.p50, floor.p50, 3, "ms");
    table.addRatio ("Step interval p99", ondulo.p99, floor.p99, 3, "ms");
    table.addRatio ("Step interval max", ondulo.max, floor.max, 3, "ms");

    // The generator's lateness in microseconds. It is negative for a step that came early.
    const auto latenessOndulo = StreamAnalysis::spreadOf (minus (intervals, nominalPauseMs, 1000.0));
    const auto latenessFloor = StreamAnalysis::spreadOf (cyclictestLatenessUs);
    table.addRatio ("Wake-up lateness over the 10 ms pause p50", latenessOndulo.p50, latenessFloor.p50, 0, "us");
    table.addRatio ("Wake-up lateness p99", latenessOndulo.p99, latenessFloor.p99, 0, "us");
    table.addRatio ("Wake-up lateness max", latenessOndulo.max, latenessFloor.max, 0, "us");

    // ratePerSecond counts the intervals from the first stamp to the last: stamps 100, 110, 121
    // and 130 ms give 3 / 0.03 s = 100 per second.
    table.addRatio ("Messages per second (reference loop)",
                    StreamAnalysis::ratePerSecond (generator.stampsMs),
                    StreamAnalysis::ratePerSecond (referenceLoop.stampsMs),
                    2);
    table.addRatio ("CPU time per second of running (reference loop)",
                    (generatorCpuAfter - generatorCpuBefore) / wallSeconds,
                    (referenceCpuAfter - referenceCpuBefore) / wallSeconds,
                    3,
                    "ms");

    writeIntervalHistogram (intervals, cyclictestIntervals, out.getChildFile ("step-intervals.dat"));
    writeValues (intervals, out.getChildFile ("generator-intervals.txt"));
    writeValues (StreamAnalysis::intervalsOf (referenceLoop.stampsMs), out.getChildFile ("reference-intervals.txt"));

    referenceOutput.reset();
}

//==============================================================================
struct SawRate
{
    double hz;
    // Owns the LFO sawing at hz.
    std::unique_ptr<LfoRig> rig;
};

struct Wave
{
    const char* name;
    // Maps a phase in [0, 1) to the wave's height in [0, 1].
    double (*shape) (double phase);
    // Not owned: it points at a rig held by measureTiming, shared with the saw cases for the saw.
    LfoRig* rig;
};

struct SyncCase
{
    double beatsPerMinute;
    int divider;
    double jitterMs;
    // Built after the rig's sync input is open, and it sends the clock into it.
    std::unique_ptr<LfoRig> rig;
    // Holds the rig's ports and generator, so it must go before the rig.
    std::unique_ptr<ClockPacer> pacer;
};

// A rig whose generator runs the given waveform at rateHz. The wave table in measureTiming pairs 0
// with sine, 1 with square, 2 with saw and 3 with triangle.
std::unique_ptr<LfoRig> makeLfo (double seconds, int waveform, double rateHz)
{
    auto rig = std::make_unique<LfoRig> (messagesFor (seconds));
    rig->generator().setLfoWaveform (waveform);
    rig->generator().rate = rateHz;
    return rig;
}

/** The controller value that a perfect LFO would send at depth 1, centre 63:
    centre + depth * (128 w - 63) = 128 w, within the MIDI range.
*/
double idealValue (double wave)
{
    // A wave at its top, w = 1, gives 128 and is clamped to 127.
    return std::clamp (128.0 * wave, 0.0, 127.0);
}

// Writes the first two cycles as sent, timed from the first message, next to the ideal curve
// sampled every 1 ms from phase zero at that first message. At 1 Hz that is 2000 ms, or 2001 ideal
// rows.
void writeWavePlot (const Wave& wave, double rateHz, const juce::File& out)
{
    const auto recording = wave.rig->recordingOf (LfoRig::outputName);

    if (recording.stampsMs.empty())
        return;

    const double start = recording.stampsMs.front();
    const double twoCycles = 2000.0 / rateHz;
    juce::String sent ("# ms value\n"), ideal ("# ms value\n");

    // Stops at the first message past two cycles, since the stamps arrive in order.
    for (size_t i = 0; i < recording.stampsMs.size() && recording.stampsMs[i] - start <= twoCycles; ++i)
        sent << juce::String (recording.stampsMs[i] - start, 3) << " " << recording.values[i] << "\n";

    for (double ms = 0.0; ms <= twoCycles; ms += 1.0)
    {
        const double cycles = ms * rateHz / 1000.0;
        ideal << juce::String (ms, 1) << " " << juce::String (idealValue (wave.shape (cycles - std::floor (cycles))), 3) << "\n";
    }

    out.getChildFile (juce::String ("wave-") + wave.name + ".dat").replaceWithText (sent, false, false, "\n");
    out.getChildFile (juce::String ("wave-") + wave.name + "-ideal.dat").replaceWithText (ideal, false, false, "\n");
}

void reportSaw (const SawRate& saw, ResultTable& table)
{
    const auto recording = saw.rig->recordingOf (LfoRig::outputName);
    const auto wraps = StreamAnalysis::sawWrapTimes (recording.stampsMs, recording.values);
    const double periodMs = StreamAnalysis::meanPeriodMs (wraps);
    // With fewer than two wraps meanPeriodMs gives 0, and the row shows NaN.
    const double fromWraps = periodMs > 0.0 ? 1000.0 / periodMs : NAN;
    const double fromEveryStep = StreamAnalysis::sawFrequencyHz (recording.stampsMs, recording.values);
    const auto rate = juce::String (saw.hz) + " Hz";

    // Each row shows the measured rate with its deviation in percent, the set rate as reference,
    // and their ratio.
    const auto add = [&] (const juce::String& method, double hz) {
        table.add ("LFO frequency, saw at " + rate + ": " + method,
                   ResultTable::format (hz, 6, "Hz") + " (" + ResultTable::format ((hz / saw.hz - 1.0) * 100.0, 4, "%") + ")",
                   ResultTable::format (saw.hz, 6, "Hz"),
                   ResultTable::ratio (hz, saw.hz));
    };

    // The cycles between wraps are one fewer than the wraps, never below zero.
    add ("period between wraps (" + juce::String (juce::jmax (0, (int) wraps.size() - 1)) + " cycles)", fromWraps);
    add ("phase line through every value step", fromEveryStep);
}

// Makes two rows for one clock case. The first compares each tempo the follower reported with the
// tempo of the same 24 clock intervals as sent. The second compares the LFO's cycle after the
// first report with the divider times the beat as sent.
void reportSync (const SyncCase& sync, ResultTable& table)
{
    const auto& clocks = sync.pacer->getClocks();
    const double setTempo = sync.beatsPerMinute / 60.0;
    const juce::String name = juce::String (sync.beatsPerMinute, 0) + " BPM" + (sync.jitterMs > 0.0 ? ", clock jittered +-1 ms" : ", steady clock");

    std::vector<double> reportedErrors, sentErrors;
    double firstReportMs = -1.0;

    // Starts at 25 so that clocks[n - 25] exists.
    for (size_t n = 25; n < clocks.size(); ++n)
    {
        if (! clocks[n].reported)
            continue;

        // Each report covers the 24 intervals up to the clock before it.
        const double sentTempo = 1000.0 / (clocks[n - 1].sentMs - clocks[n - 25].sentMs);
        reportedErrors.push_back (std::abs (clocks[n].tempo / setTempo - 1.0) * 100.0);
        sentErrors.push_back (std::abs (sentTempo / setTempo - 1.0) * 100.0);
        // Keeps the sent time of the first reported clock.
        firstReportMs = firstReportMs < 0.0 ? clocks[n].sentMs : firstReportMs;
    }

    const auto reported = StreamAnalysis::spreadOf (reportedErrors);
    const auto sent = StreamAnalysis::spreadOf (sentErrors);
    table.add ("Tempo " + name + " (" + juce::String (reportedErrors.size()) + " reports): error, median / worst (reference: the clock as sent)",
               ResultTable::format (reported.p50, 3) + " / " + ResultTable::format (reported.max, 3, "%"),
               ResultTable::format (sent.p50, 3) + " / " + ResultTable::format (sent.max, 3, "%"),
               ResultTable::ratio (reported.max, sent.max));

    // The LFO's cycle from the first report on, when it took the measured tempo.
    const auto recording = sync.rig->recordingOf (LfoRig::outputName);
    // One step after the first report, so the fit starts with the messages that follow the tempo.
    const double fromMs = firstReportMs + nominalPauseMs;
    // Without a report hz is 0, and cycleMs becomes NaN.
    const double hz = firstReportMs >= 0.0 ? StreamAnalysis::sawFrequencyHz (recording.stampsMs, recording.values, fromMs) : 0.0;
    const double cycleMs = hz > 0.0 ? 1000.0 / hz : NAN;
    int cycles = 0;

    for (const auto wrap : StreamAnalysis::sawWrapTimes (recording.stampsMs, recording.values))
        cycles += wrap > fromMs ? 1 : 0;

    // The mean sent clock interval times 24 clocks per beat: 20.833 ms * 24 = 500 ms at 120 BPM.
    // At 240 BPM with divider 4 the expected cycle is 250 * 4 = 1000 ms.
    const double beatMs = clocks.size() > 1 ? (clocks.back().sentMs - clocks.front().sentMs) / (double) (clocks.size() - 1) * 24.0 : NAN;
    const double expectedMs = sync.divider * beatMs;

    table.add ("LFO cycle at " + name + ", divider " + juce::String (sync.divider) + " (" + juce::String (cycles) + " wraps; reference: divider x the beat as sent)",
               ResultTable::format (cycleMs, 2, "ms") + " (" + ResultTable::format ((cycleMs / expectedMs - 1.0) * 100.0, 3, "%") + ")",
               ResultTable::format (expectedMs, 2, "ms"),
               ResultTable::ratio (cycleMs, expectedMs));
}

double sineShape (double phase) { return (std::sin (phase * juce::MathConstants<double>::twoPi) + 1.0) * 0.5; }
// Low for the first half of the cycle, including 0.5 itself.
double squareShape (double phase) { return phase <= 0.5 ? 0.0 : 1.0; }
double sawShape (double phase) { return phase; }
double triangleShape (double phase) { return phase <= 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase); }

// Builds every rig and pacer first, then starts them all so they run at the same time. It waits
// for the pacers, gives one more second, stops every generator, and only then reports and plots.
void measureTiming (double seconds, const juce::File& out, ResultTable& table)
{
    std::cerr << "in time: saws at 0.1, 1 and 12 Hz, the other waves at 1 Hz, and seven clocks for " << seconds << " s\n";

    SawRate saws[] = { { 0.1, makeLfo (seconds, 2, 0.1) }, { 1.0, makeLfo (seconds, 2, 1.0) }, { 12.0, makeLfo (seconds, 2, 12.0) } };
    const double plotRate = 1.0;
    auto sine = makeLfo (seconds, 0, plotRate), square = makeLfo (seconds, 1, plotRate), triangle = makeLfo (seconds, 3, plotRate);
    // The saw plot reuses the 1 Hz saw case's rig.
    const Wave waves[] = { { "sine", sineShape, sine.get() },
                           { "square", squareShape, square.get() },
                           { "saw", sawShape, saws[1].rig.get() },
                           { "triangle", triangleShape, triangle.get() } };

    // At 60, 120 and 240 BPM a beat is a whole number of milliseconds; at 133
    // it is not, which shows what the follower's whole-millisecond stamps cost.
    SyncCase syncs[] = { { 120.0, 1, 0.0, {}, {} },
                         { 120.0, 1, 1.0, {}, {} },
                         { 60.0, 1, 0.0, {}, {} },
                         { 60.0, 1, 1.0, {}, {} },
                         { 240.0, 4, 0.0, {}, {} },
                         { 240.0, 4, 1.0, {}, {} },
                         { 133.0, 2, 0.0, {}, {} } };
    // Each pacer gets its own seed, 1 to 7, so the jittered clocks differ from one another and
    // repeat from run to run.
    unsigned int seed = 1;

    for (auto& sync : syncs)
    {
        // Sync rigs start as 0.1 Hz saws; sync mode 1 with the case's divider then sets the cycle.
        sync.rig = makeLfo (seconds, 2, 0.1);
        sync.rig->generator().syncMode = 1;
        sync.rig->generator().divider = sync.divider;
        sync.rig->openSyncInput();

        ClockPacer::Settings settings;
        settings.beatsPerMinute = sync.beatsPerMinute;
        settings.jitterMs = sync.jitterMs;
        // 24 clocks per beat over the run: 30 s at 120 BPM sends 1440 clocks.
        settings.clocks = (int) (seconds * sync.beatsPerMinute / 60.0 * 24.0);
        settings.seed = seed++;
        sync.pacer = std::make_unique<ClockPacer> (sync.rig->ports, LfoRig::inputName, sync.rig->device.getInputCallback(), sync.rig->generator(), settings);
    }

    bool started = true;

    for (auto& saw : saws)
        started = saw.rig->startAndWaitForFirstMessage() && started;

    for (auto* rig : { sine.get(), square.get(), triangle.get() })
        started = rig->startAndWaitForFirstMessage() && started;

    for (auto& sync : syncs)
    {
        started = sync.rig->startAndWaitForFirstMessage() && started;
        // The pacer starts only after its rig has sent.
        sync.pacer->startAtTopPriority();
    }

    // A failure is only logged; the measurement goes on.
    if (! started)
        std::cerr << "in time: a generator sent nothing\n";

    for (auto& sync : syncs)
        sync.pacer->waitUntilDone();

    // A little longer for the saws, so that the slowest completes its last cycle.
    LfoRig::waitSeconds (1.0);

    // Every generator stops before any report, so the recordings no longer grow.
    for (auto& saw : saws)
        saw.rig->core->stop();

    for (auto* rig : { sine.get(), square.get(), triangle.get() })
        rig->core->stop();

    for (auto& sync : syncs)
        sync.rig->core->stop();

    for (const auto& saw : saws)
        reportSaw (saw, table);

    for (const auto& sync : syncs)
        reportSync (sync, table);

    for (const auto& wave : waves)
        writeWavePlot (wave, plotRate, out);

    // Without this loop the array would delete the last case's rig before the first case's pacer.
    for (auto& sync : syncs)
        sync.pacer.reset();
}
} // namespace

// Options come in pairs. An unknown option is skipped together with its value, and a final option
// with no value is ignored.
int main (int argc, char* argv[])
{
    double seconds = 30.0;
    juce::File out = juce::File::getCurrentWorkingDirectory();

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")
            seconds = juce::jmax (2.0, value.getDoubleValue());
        else if (option == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }

    out.createDirectory();

    ResultTable table;
    measureSteadiness (seconds, out, table);
    measureTiming (seconds, out, table);

    // Exits with 1 if the table cannot be written.
    if (! table.writeTo (out.getChildFile ("timing.tsv")))
        return 1;

    return 0;
}
