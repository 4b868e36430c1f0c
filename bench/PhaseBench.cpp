// In time with the band: how far the wave is from the beat of the clock it
// follows. Runs the real clock follower (MyMidiInputCallback and its
// ClockPhase) and the real generator step (MyThread::step) on simulated time,
// so that an hour takes a second, against two others on the same clocks:
//
//   ideal     a follower that takes its phase from the count of clocks and
//             knows every stamp, the next one too: offline, the best that the
//             stamps allow;
//   old rule  the generator as it was before it followed the beat: moved by
//             the measured tempo (ClockTempo's report every 25 clocks), the
//             wave restarted on a Song Position Pointer when it was handled.
//
// The offset is how late a wave is against the true beat grid (the times the
// clocks were sent), in milliseconds; positive is late.
//
//     ondulo_bench_phase --out DIR
//
// Writes DIR/phase.md (the phase table), DIR/phase.tsv (its main rows for the
// table of bench/run) and DIR/phase-offset.dat (offset against time, for the plot).

#include "ResultTable.h"

#include "engine/ProcessingCore.h"
#include "midi/ClockTempo.h"
#include "midi/MyMidiInputCallback.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double stepMs = 10.0;
constexpr double startMs = 100000.0;

using Tempo = std::function<double (double seconds)>;

enum class Stall
{
    none,
    // The input thread stalls for 150 ms once a minute; the clocks of the
    // stall are delivered when it wakes, with the stamps they arrived with
    // (the sequencer's own stamps).
    delayed,
    // The same, but each clock is stamped when it is handled (a framework
    // that stamps on its input thread, as on Windows).
    lateStamps
};

struct Scenario
{
    std::string name;
    Tempo bpmAt;
    double seconds;
    double jitterMs = 0.0;
    Stall stall = Stall::none;
    int divider = 1;
    bool songPositionFirst = false;
    std::vector<double> changesAt = {};
};

/** The clocks as sent (true times), as stamped, and as delivered. */
struct Clocks
{
    std::vector<double> trueMs, stampMs, deliveredMs;

    double beatsAt (const std::vector<double>& times, double ms) const
    {
        const auto next = std::upper_bound (times.begin(), times.end(), ms);

        if (next == times.begin())
            return 0.0;

        const auto k = (size_t) (next - times.begin()) - 1;

        if (k + 1 >= times.size())
            return (double) k / 24.0;

        const double span = times[k + 1] - times[k];
        const double fraction = span > 0.0 ? (ms - times[k]) / span : 0.0;
        return ((double) k + std::clamp (fraction, 0.0, 1.0)) / 24.0;
    }
};

Clocks play (const Scenario& s)
{
    Clocks clocks;
    double beats = 0.0;
    const double dt = 0.01; // ms
    int k = 0;

    for (double t = 0.0; t < s.seconds * 1000.0; t += dt)
    {
        if (beats * 24.0 >= k)
        {
            clocks.trueMs.push_back (startMs + t);
            ++k;
        }

        beats += s.bpmAt (t / 1000.0) / 60000.0 * dt;
    }

    std::mt19937 random (12345);
    std::uniform_real_distribution<double> jitter (-s.jitterMs, s.jitterMs);

    for (const auto t : clocks.trueMs)
    {
        const double stamp = t + (s.jitterMs > 0.0 ? jitter (random) : 0.0);
        double delivered = stamp;
        const double sinceMinute = std::fmod (t - startMs, 60000.0);

        if (s.stall != Stall::none && t - startMs > 5000.0 && sinceMinute < 150.0)
            delivered = t - sinceMinute + 150.0;

        clocks.stampMs.push_back (s.stall == Stall::lateStamps ? delivered : stamp);
        clocks.deliveredMs.push_back (delivered);
    }

    return clocks;
}

/** One rule's wave: its phase (0..1 of a cycle) at each generator step. */
struct Wave
{
    std::vector<double> ms, phase;
};

double cyclePhase (double beats, int divider)
{
    const double cycles = beats / (double) divider;
    return cycles - std::floor (cycles);
}

/** The real follower and generator. */
Wave ours (const Scenario& s, const Clocks& clocks)
{
    auto core = std::make_unique<ProcessingCore>();
    MyMidiInputCallback follower;
    follower.setProcessingCore (core.get());

    auto& generator = core->thread;
    generator.syncMode = 1;
    generator.divider = s.divider;
    generator.beginRun (startMs - stepMs);

    if (s.songPositionFirst)
        follower.handleMessageAt (juce::MidiMessage::songPositionPointer (0), clocks.stampMs.front() - 0.5);

    Wave wave;
    std::mt19937 random (99);
    std::uniform_real_distribution<double> lateness (0.0, 0.5);
    size_t next = 0;
    const auto clock = juce::MidiMessage::midiClock();

    for (double now = startMs; now < clocks.trueMs.back(); now += stepMs + lateness (random))
    {
        while (next < clocks.deliveredMs.size() && clocks.deliveredMs[next] <= now)
            follower.handleMessageAt (clock, clocks.stampMs[next++]);

        generator.step ([now] { return now; });
        wave.ms.push_back (now);
        wave.phase.push_back ((double) generator.index.load() / (double) MyThread::tableSize);
    }

    return wave;
}

/** Moved by the measured tempo, as the generator was before. */
Wave oldRule (const Scenario& s, const Clocks& clocks)
{
    ClockTempo tempo;
    double beatsPerSecond = 0.1;
    double entries = 0.0;
    MyThread::Motion motion;
    double lastMs = startMs - stepMs;

    Wave wave;
    std::mt19937 random (99);
    std::uniform_real_distribution<double> lateness (0.0, 0.5);
    size_t next = 0;
    bool restartDue = s.songPositionFirst;

    for (double now = startMs; now < clocks.trueMs.back(); now += stepMs + lateness (random))
    {
        while (next < clocks.deliveredMs.size() && clocks.deliveredMs[next] <= now)
        {
            if (restartDue)
            {
                // A Song Position Pointer with the first clock: a new run.
                tempo.reset();
                entries = 0.0;
                motion = {};
                lastMs = clocks.deliveredMs[next];
                restartDue = false;
            }

            if (const auto report = tempo.clock ((std::uint32_t) (std::uint64_t) clocks.stampMs[next]))
                beatsPerSecond = *report;

            ++next;
        }

        // The value sent is the one of the position before the move.
        wave.ms.push_back (now);
        wave.phase.push_back (entries / (double) MyThread::tableSize);

        motion = MyThread::advanceFor (MyThread::entriesFor (now - lastMs, 1, 0.0, beatsPerSecond, s.divider), motion);
        entries = std::fmod (entries + motion.advance, (double) MyThread::tableSize);
        lastMs = now;
    }

    return wave;
}

/** From the count of clocks and every stamp, as if it knew the next one. */
Wave ideal (const Scenario& s, const Clocks& clocks, const Wave& steps)
{
    Wave wave;
    wave.ms = steps.ms;

    for (const auto ms : steps.ms)
        wave.phase.push_back (cyclePhase (clocks.beatsAt (clocks.stampMs, ms), s.divider));

    return wave;
}

struct Figures
{
    double medianMs = 0, p99Ms = 0, worstMs = 0, driftMsPerMinute = 0, speedChangeP99 = 0;
    std::vector<double> leftAfterChangeMs, settledAfterS;
};

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;

    for (auto& v : values)
        v = std::abs (v);

    std::sort (values.begin(), values.end());
    return values[(size_t) std::lround (p * (double) (values.size() - 1))];
}

std::vector<double> offsetsMs (const Scenario& s, const Clocks& clocks, const Wave& wave)
{
    std::vector<double> offsets;

    for (size_t i = 0; i < wave.ms.size(); ++i)
    {
        const double cycleMs = s.divider * 60000.0 / s.bpmAt ((wave.ms[i] - startMs) / 1000.0);
        double d = cyclePhase (clocks.beatsAt (clocks.trueMs, wave.ms[i]), s.divider) - wave.phase[i];
        d -= std::round (d);
        offsets.push_back (d * cycleMs);
    }

    return offsets;
}

Figures measure (const Scenario& s, const Clocks& clocks, const Wave& wave)
{
    const auto offsets = offsetsMs (s, clocks, wave);
    const double fromMs = clocks.trueMs.front() + 60000.0 / s.bpmAt (0.0); // after the first beat

    std::vector<double> counted, speeds;
    double sumT = 0, sumO = 0, sumTT = 0, sumTO = 0;
    Figures f;

    for (size_t i = 0; i < offsets.size(); ++i)
    {
        if (wave.ms[i] < fromMs)
            continue;

        counted.push_back (offsets[i]);
        f.worstMs = std::max (f.worstMs, std::abs (offsets[i]));

        const double minutes = (wave.ms[i] - startMs) / 60000.0;
        sumT += minutes;
        sumO += offsets[i];
        sumTT += minutes * minutes;
        sumTO += minutes * offsets[i];

        if (i > 0 && wave.ms[i - 1] >= fromMs)
        {
            const double cycleMs = s.divider * 60000.0 / s.bpmAt ((wave.ms[i] - startMs) / 1000.0);
            double moved = wave.phase[i] - wave.phase[i - 1];
            moved -= std::floor (moved);
            speeds.push_back (moved * cycleMs / (wave.ms[i] - wave.ms[i - 1]));
        }
    }

    const double n = (double) counted.size();
    f.medianMs = percentile (counted, 0.5);
    f.p99Ms = percentile (counted, 0.99);
    f.driftMsPerMinute = n > 1 ? (n * sumTO - sumT * sumO) / (n * sumTT - sumT * sumT) : 0.0;

    std::vector<double> changes;

    for (size_t i = 1; i < speeds.size(); ++i)
        changes.push_back (speeds[i] - speeds[i - 1]);

    f.speedChangeP99 = percentile (changes, 0.99);

    for (size_t c = 0; c < s.changesAt.size(); ++c)
    {
        const double at = s.changesAt[c];
        const double until = c + 1 < s.changesAt.size() ? s.changesAt[c + 1] : s.seconds;
        double left = 0.0, settled = 0.0;

        for (size_t i = 0; i < offsets.size(); ++i)
        {
            const double seconds = (wave.ms[i] - startMs) / 1000.0;

            if (seconds > at + 2.0 && seconds < at + 3.0)
                left = std::max (left, std::abs (offsets[i]));

            if (seconds > at && seconds < until && std::abs (offsets[i]) > 1.0 + s.jitterMs)
                settled = seconds - at;
        }

        f.leftAfterChangeMs.push_back (left);
        f.settledAfterS.push_back (settled);
    }

    return f;
}

std::string fixed (double value, int decimals)
{
    std::ostringstream text;
    text.setf (std::ios::fixed);
    text.precision (decimals);
    text << value;
    return text.str();
}

std::string describe (const Figures& f)
{
    std::string text = fixed (f.medianMs, 2) + " / " + fixed (f.p99Ms, 2) + " / " + fixed (f.worstMs, 1) + " / "
                       + fixed (f.driftMsPerMinute, 2);

    for (size_t c = 0; c < f.leftAfterChangeMs.size(); ++c)
        text += (c == 0 ? "; after changes: " : ", ") + fixed (f.leftAfterChangeMs[c], 2) + " ms (" + fixed (f.settledAfterS[c], 1) + " s)";

    return text;
}

double sum (const std::vector<double>& v)
{
    double total = 0.0;

    for (const auto x : v)
        total += x;

    return total;
}

Tempo steady (double bpm)
{
    return [bpm] (double) { return bpm; };
}
} // namespace

int main (int argc, char* argv[])
{
    juce::File out = juce::File::getCurrentWorkingDirectory();

    for (int i = 1; i + 1 < argc; ++i)
        if (std::string (argv[i]) == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);

    out.createDirectory();

    const auto steps = [] (double t) { return t < 20.0 ? 120.0 : t < 40.0 ? 90.0
                                                                          : 140.0; };
    const auto ramp = [] (double t) { return t < 5.0 ? 100.0 : t < 35.0 ? 100.0 + (t - 5.0)
                                                                        : 130.0; };

    const std::vector<Scenario> scenarios = {
        { "1 h at 120 BPM, stamps +-2 ms, a 150 ms stall of the input each minute (sequencer's stamps)", steady (120.0), 3600.0, 2.0, Stall::delayed },
        { "the same, stamped on handling (the stall moves the stamps)", steady (120.0), 3600.0, 2.0, Stall::lateStamps },
        { "tempo steps 120 -> 90 -> 140 BPM (at 20 s, 40 s)", steps, 60.0, 0.0, Stall::none, 1, false, { 20.0, 40.0 } },
        { "a 30 s ramp 100 -> 130 BPM (from 5 s)", ramp, 45.0, 0.0, Stall::none, 1, false, { 5.0, 35.0 } },
        { "cold start: a Song Position Pointer with the first clock, divider 4", steady (120.0), 60.0, 0.0, Stall::none, 4, true },
        { "60 BPM, 3 min", steady (60.0), 180.0 },
        { "97 BPM, 3 min", steady (97.0), 180.0 },
        { "180 BPM, 3 min", steady (180.0), 180.0 },
        { "120 BPM, divider 2", steady (120.0), 120.0, 0.0, Stall::none, 2 },
        { "120 BPM, divider 3", steady (120.0), 120.0, 0.0, Stall::none, 3 },
        { "120 BPM, divider 4", steady (120.0), 120.0, 0.0, Stall::none, 4 },
    };

    std::ofstream table (out.getChildFile ("phase.md").getFullPathName().toStdString());
    table << "Offset against the beat (ms, positive late): median / p99 / worst / drift per minute; "
             "after a tempo change: the worst offset 2 to 3 s after it (and when it last exceeded 1 ms plus the jitter). "
             "Speed: p99 of the change of the wave's speed from one step to the next, as a share of the tempo.\n\n"
          << "| case | Ondulo | ideal (count of clocks, offline) | old rule | Ondulo - ideal, p99 | speed change p99 |\n"
          << "|---|---|---|---|---|---|\n";

    ResultTable rows;

    for (size_t c = 0; c < scenarios.size(); ++c)
    {
        const auto& s = scenarios[c];
        const auto clocks = play (s);
        const auto mine = ours (s, clocks);
        const auto old = oldRule (s, clocks);
        const auto best = ideal (s, clocks, mine);

        const auto fm = measure (s, clocks, mine);
        const auto fi = measure (s, clocks, best);
        const auto fo = measure (s, clocks, old);

        // Ours against the ideal, step by step.
        const auto om = offsetsMs (s, clocks, mine);
        const auto oi = offsetsMs (s, clocks, best);
        std::vector<double> apart;

        for (size_t i = 0; i < om.size(); ++i)
            if (mine.ms[i] > clocks.trueMs.front() + 60000.0 / s.bpmAt (0.0))
                apart.push_back (om[i] - oi[i]);

        const double apartP99 = percentile (apart, 0.99);

        table << "| " << s.name << " | " << describe (fm) << " | " << describe (fi) << " | " << describe (fo) << " | "
              << fixed (apartP99, 2) << " | " << fixed (fm.speedChangeP99 * 100.0, 2) << " % |\n";

        if (c == 0)
        {
            rows.addRatio ("phase: offset p99, 1 h at 120 BPM, jittered, stalls (ms)", fm.p99Ms, fi.p99Ms, 2, "ms");
            rows.addRatio ("phase: worst offset, same (ms)", fm.worstMs, fi.worstMs, 2, "ms");
            rows.add ("phase: speed change per step p99, same", fixed (fm.speedChangeP99 * 100.0, 2) + " %", "", "");

            // Five minutes of it for the plot, with the old rule beside.
            std::ofstream plot (out.getChildFile ("phase-offset.dat").getFullPathName().toStdString());
            const auto oo = offsetsMs (s, clocks, old);
            plot << "# seconds ondulo ideal old-rule\n";

            for (size_t i = 0; i < om.size() && mine.ms[i] < startMs + 300000.0; i += 10)
                plot << (mine.ms[i] - startMs) / 1000.0 << ' ' << om[i] << ' ' << oi[i] << ' ' << oo[i] << '\n';
        }

        if (c == 1)
            rows.addRatio ("phase: worst offset, stamped on handling (ms)", fm.worstMs, fi.worstMs, 2, "ms");

        if (c == 2)
            rows.addRatio ("phase: offset left 2 s after tempo steps, sum (ms)", sum (fm.leftAfterChangeMs), sum (fi.leftAfterChangeMs), 2, "ms");

        if (c == 4)
            rows.addRatio ("phase: cold start, divider 4, worst after a beat (ms)", fm.worstMs, fi.worstMs, 2, "ms");

        std::cerr << "phase: " << s.name << ": " << describe (fm) << '\n';
    }

    return rows.writeTo (out.getChildFile ("phase.tsv")) ? 0 : 1;
}
