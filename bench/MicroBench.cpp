// The cost of the work per message, with Google Benchmark: one generator step,
// one clock message and the build of the wave tables, each against a trivial
// reference measured in the same run. Writes its rows to OUT/micro.tsv.

#include "LfoRig.h"
#include "MedianReporter.h"
#include "ResultTable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <iostream>

namespace
{
// The recorder keeps every message: empty it now and then, without freeing
// its room, in the step and in its reference alike.
constexpr size_t recorderBatch = 4096;

void generatorStep (benchmark::State& state)
{
    // The recorder gets room for one batch, and the loop clears it at the same count as sendAlone
    // does, so the two costs stay comparable.
    LfoRig rig (recorderBatch);
    auto& generator = rig.generator();
    generator.rate = 12.0;
    // The run starts at the current counter reading, so the first step measures from now.
    generator.beginRun (juce::Time::getMillisecondCounterHiRes());
    size_t recorded = 0;

    for (auto _ : state)
    {
        // The step reads the time through the real high-resolution counter on every iteration.
        generator.step (&juce::Time::getMillisecondCounterHiRes);

        if (++recorded == recorderBatch)
        {
            rig.ports.clearSent();
            recorded = 0;
        }
    }
}

void sendAlone (benchmark::State& state)
{
    LfoRig rig (recorderBatch);
    // The send goes to the rig's first output, the same recorder the generator step sends into.
    auto output = rig.ports.openOutput (rig.ports.getOutputs()[0].identifier);
    const auto message = juce::MidiMessage::controllerEvent (1, 0, 64);
    size_t recorded = 0;

    for (auto _ : state)
    {
        output->sendMessageNow (message);

        if (++recorded == recorderBatch)
        {
            rig.ports.clearSent();
            recorded = 0;
        }
    }
}

void clockMessage (benchmark::State& state)
{
    LfoRig rig (1);
    auto& follower = rig.device.getInputCallback();
    const auto clock = juce::MidiMessage::midiClock();

    // The same clock message is handled each time, with a null source device.
    for (auto _ : state)
        follower.handleIncomingMidiMessage (nullptr, clock);
}

void counterReading (benchmark::State& state)
{
    // DoNotOptimize keeps the unused reading from being dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::Time::getMillisecondCounterHiRes());
}

void waveTableBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A whole generator is built and destroyed per iteration. ClobberMemory keeps its table
        // writes from being treated as dead.
        auto generator = std::make_unique<MyThread>();
        benchmark::DoNotOptimize (generator.get());
        benchmark::ClobberMemory();
    }
}

void sameMemoryWritten (benchmark::State& state)
{
    for (auto _ : state)
    {
        // make_unique value-initialises the array, so it writes zeros over four tables' worth of
        // floats.
        auto memory = std::make_unique<std::array<float, 4 * MyThread::tableSize>>();
        benchmark::DoNotOptimize (memory.get());
        benchmark::ClobberMemory();
    }
}

BENCHMARK (generatorStep)->Unit (benchmark::kNanosecond);
BENCHMARK (sendAlone)->Unit (benchmark::kNanosecond);
BENCHMARK (clockMessage)->Unit (benchmark::kNanosecond);
BENCHMARK (counterReading)->Unit (benchmark::kNanosecond);
// The builds are timed in milliseconds. MedianReporter converts every unit to nanoseconds anyway.
BENCHMARK (waveTableBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (sameMemoryWritten)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char* argv[])
{
    juce::File out = juce::File::getCurrentWorkingDirectory();
    // The defaults follow argv[0] and come before the user's flags, so a later flag of the same
    // name wins. Five repetitions with aggregates only give the median that MedianReporter keeps.
    std::vector<char*> arguments { argv[0] };
    std::string repetitions ("--benchmark_repetitions=5"), aggregates ("--benchmark_report_aggregates_only=true"), minTime ("--benchmark_min_time=0.1");
    arguments.insert (arguments.end(), { repetitions.data(), aggregates.data(), minTime.data() });

    // Anything but --out goes to Google Benchmark, after the defaults, so it can override them.
    for (int i = 1; i < argc; ++i)
    {
        // A trailing --out with no value is passed on to Google Benchmark.
        if (juce::String (argv[i]) == "--out" && i + 1 < argc)
            out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            arguments.push_back (argv[i]);
    }

    int count = (int) arguments.size();
    // Initialize may remove the flags it recognises and lower count.
    benchmark::Initialize (&count, arguments.data());

    MedianReporter reporter;
    // The console table goes to stderr.
    reporter.SetOutputStream (&std::cerr);
    reporter.SetErrorStream (&std::cerr);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    ResultTable table;
    // A benchmark that did not run gives NaN from medianNs. The last two arguments are the
    // decimals and the unit.
    table.addRatio ("Cost of one generator step (reference: the send alone into the same recorder)",
                    reporter.medianNs ("generatorStep"),
                    reporter.medianNs ("sendAlone"),
                    0,
                    "ns");
    table.addRatio ("Cost of one clock message (reference: one reading of the millisecond counter)",
                    reporter.medianNs ("clockMessage"),
                    reporter.medianNs ("counterReading"),
                    1,
                    "ns");
    table.addRatio ("Wave table build (reference: writing the same 1.6 MB)",
                    reporter.medianNs ("waveTableBuild") / 1.0e6,
                    reporter.medianNs ("sameMemoryWritten") / 1.0e6,
                    2,
                    "ms");

    out.createDirectory();
    // The exit status is 1 when the table cannot be written.
    return table.writeTo (out.getChildFile ("micro.tsv")) ? 0 : 1;
}
