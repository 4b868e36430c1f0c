// What a rack of LFOs costs: ondulo-headless's rack generator (RackThread)
// with 1, 4 and 16 LFOs, in real time on in-memory ports, beside today's
// generator with one LFO (MyThread through MidiDevice, as LfoRig wires it),
// and beside 16 of those in one process, the stand-in for 16 processes of one
// LFO each: the same 16 real-time threads and sends, without the 15 more
// message threads, sequencer clients and start-ups that 16 processes would
// add, so it understates what 16 processes cost.
//
// For each: the generator threads' CPU time per second of running, and the
// wake-up lateness of their steps over the 10 ms pause, from the stamps of the
// first message of each step. The rack's own histogram (RackCounters, what
// SIGUSR1 reports) is given beside it.
// Writes its rows to OUT/rack.tsv.

#include "LfoRig.h"
#include "ResultTable.h"
#include "StreamAnalysis.h"

#include "headless/RackReport.h"
#include "headless/RackThread.h"

#include "InMemoryMidiPortSystem.h"
#include "WaitFor.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double pauseMs = 10.0;

size_t messagesFor (double seconds, int lfos)
{
    return (size_t) (seconds * 1000.0 / pauseMs * 1.2 * lfos) + 1000;
}

std::vector<double> latenessOf (const std::vector<double>& stampsMs)
{
    auto intervals = StreamAnalysis::intervalsOf (stampsMs);

    for (auto& interval : intervals)
        interval -= pauseMs;

    return intervals;
}

struct Figures
{
    double cpuMsPerSecond = NAN;
    StreamAnalysis::Spread lateness;
    double counterP50Ms = NAN, counterP99Ms = NAN;
    double messagesPerSecond = 0.0;
};

//==============================================================================
Figures measureMyThreads (int count, double seconds)
{
    std::vector<std::unique_ptr<LfoRig>> rigs;

    for (int i = 0; i < count; ++i)
        rigs.push_back (std::make_unique<LfoRig> (messagesFor (seconds, 1)));

    for (auto& rig : rigs)
        if (! rig->startAndWaitForFirstMessage())
            std::cerr << "rack: a generator sent nothing\n";

    double cpuBefore = 0.0, cpuAfter = 0.0;

    for (auto& rig : rigs)
        cpuBefore += LfoRig::threadCpuMs (rig->generator());

    LfoRig::waitSeconds (seconds);

    for (auto& rig : rigs)
        cpuAfter += LfoRig::threadCpuMs (rig->generator());

    for (auto& rig : rigs)
        rig->core->stop();

    Figures f;
    f.cpuMsPerSecond = (cpuAfter - cpuBefore) / seconds;
    std::vector<double> lateness;

    for (auto& rig : rigs)
    {
        const auto stamps = rig->recordingOf (LfoRig::outputName).stampsMs;
        const auto late = latenessOf (stamps);
        lateness.insert (lateness.end(), late.begin(), late.end());
        f.messagesPerSecond += StreamAnalysis::ratePerSecond (stamps);
    }

    f.lateness = StreamAnalysis::spreadOf (lateness);
    return f;
}

Figures measureRack (int lfos, double seconds)
{
    // Up to four ports, the LFOs dealt round them, each on a controller of its own.
    const int portCount = juce::jmin (4, lfos);
    juce::StringArray names;

    for (int p = 0; p < portCount; ++p)
        names.add ("Rack out " + juce::String (p + 1));

    InMemoryMidiPortSystem ports ({}, names);
    LfoRig::writeRecorderRoom (ports, 0, messagesFor (seconds, lfos));

    RackSettings rack;

    for (int i = 0; i < lfos; ++i)
    {
        RackSettings::Lfo lfo;
        lfo.outputName = names[i % portCount];
        lfo.controller = i;
        lfo.rate = 1.0;
        lfo.phase = (double) i / (double) lfos;
        rack.lfos.push_back (lfo);
    }

    auto thread = std::make_unique<RackThread>();
    const auto layout = thread->getGenerator().apply (rack);

    for (int p = 0; p < portCount; ++p)
        thread->attachOutput (p, ports.openOutput (ports.getOutputs()[p].identifier));

    thread->startAtTopPriority();

    if (! waitFor ([&] { return ports.getSentCount() > 0; }, 5000))
        std::cerr << "rack: the rack sent nothing\n";

    const auto countsBefore = thread->getCounters().read();
    const double cpuBefore = LfoRig::threadCpuMs (*thread);
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    LfoRig::waitSeconds (seconds);
    const double cpuAfter = LfoRig::threadCpuMs (*thread);
    const auto countsAfter = thread->getCounters().read();
    const double endMs = juce::Time::getMillisecondCounterHiRes();
    thread->stop();

    Figures f;
    f.cpuMsPerSecond = (cpuAfter - cpuBefore) / seconds;

    // The first message of every step: LFO 1's, on the first port.
    std::vector<double> firstOfStep;
    std::vector<double> all;
    const auto firstPort = layout.portNames[(size_t) layout.portOfLfo[0]];

    for (const auto& sent : ports.getSent())
    {
        all.push_back (sent.timeMs);

        if (sent.port == firstPort && sent.message.getControllerNumber() == rack.lfos[0].controller)
            firstOfStep.push_back (sent.timeMs);
    }

    f.lateness = StreamAnalysis::spreadOf (latenessOf (firstOfStep));
    f.messagesPerSecond = (double) all.size() / ((endMs - startMs) / 1000.0 + 0.0);

    RackReport report;
    report.sample (startMs, countsBefore);
    report.sample (endMs, countsAfter);
    const auto figures = report.figures();
    f.counterP50Ms = figures.latenessP50Ms;
    f.counterP99Ms = figures.latenessP99Ms;
    return f;
}

juce::String us (double ms)
{
    return ResultTable::format (ms * 1000.0, 0, "us");
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    auto out = juce::File::getCurrentWorkingDirectory();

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

    std::cerr << "rack: today's generator with one LFO, " << seconds << " s\n";
    const auto one = measureMyThreads (1, seconds);
    std::cerr << "rack: 16 of today's generators in one process, " << seconds << " s\n";
    const auto sixteen = measureMyThreads (16, seconds);

    for (const int lfos : { 1, 4, 16 })
    {
        std::cerr << "rack: " << lfos << " LFOs, " << seconds << " s\n";
        const auto rack = measureRack (lfos, seconds);
        const auto& reference = lfos == 16 ? sixteen : one;
        const juce::String against = lfos == 16 ? "16 of today's generators of one LFO in one process" : "today's generator, one LFO";
        const juce::String name = "Rack of " + juce::String (lfos) + " LFO" + (lfos == 1 ? "" : "s");

        table.addRatio (name + ": CPU time per second of running (reference: " + against + ")", rack.cpuMsPerSecond, reference.cpuMsPerSecond, 3, "ms");
        table.addRatio (name + ": messages per second (reference: " + against + ")", rack.messagesPerSecond, reference.messagesPerSecond, 1);
        table.addRatio (name + ": wake-up lateness over the 10 ms pause p50", rack.lateness.p50 * 1000.0, reference.lateness.p50 * 1000.0, 0, "us");
        table.addRatio (name + ": wake-up lateness p99", rack.lateness.p99 * 1000.0, reference.lateness.p99 * 1000.0, 0, "us");
        table.addRatio (name + ": wake-up lateness max", rack.lateness.max * 1000.0, reference.lateness.max * 1000.0, 0, "us");
        table.add (name + ": its own step lateness counts p50 / p99 (the report's; tops of buckets a tenth wide)",
                   us (rack.counterP50Ms) + " / " + us (rack.counterP99Ms),
                   "-",
                   "n/a");

        if (lfos == 16)
            table.addRatio ("Rack of 16 LFOs: CPU time per second (reference: today's generator, one LFO)", rack.cpuMsPerSecond, one.cpuMsPerSecond, 3, "ms");
    }

    return table.writeTo (out.getChildFile ("rack.tsv")) ? 0 : 1;
}
