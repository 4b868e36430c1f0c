// Steady under load, as whoever runs it: the generator's step intervals with
// two CPU hogs running beside it, against cyclictest run the same way at the
// same time. bench/run starts it three times: as root (the framework's own
// real-time request succeeds), and as a normal user with and without the
// desktop's RealtimeKit on the system bus.
//
//   ondulo_bench_load --seconds S --out DIR --case LABEL --who "DESCRIPTION"
//
// Writes the rows of the table to DIR/load-LABEL.tsv and every lateness,
// sorted, to DIR/load-LABEL.dat for the plot.

#include "CpuHogs.h"
#include "CyclicTest.h"
#include "LfoRig.h"
#include "ResultTable.h"
#include "SchedulingPolicy.h"
#include "StreamAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace
{
constexpr double nominalPauseMs = 10.0;

// The first second of each is left out: cyclictest's measuring thread runs
// with ordinary scheduling until RealtimeKit's grant, and both start amid the hogs.
constexpr size_t settlingSteps = 100;

std::vector<double> latenessUsOf (const std::vector<double>& intervalsMs)
{
    std::vector<double> lateness;

    for (size_t i = settlingSteps; i < intervalsMs.size(); ++i)
        lateness.push_back ((intervalsMs[i] - nominalPauseMs) * 1000.0);

    return lateness;
}

void writeSorted (std::vector<double> generator, std::vector<double> cyclictest, const juce::File& file)
{
    std::sort (generator.begin(), generator.end());
    std::sort (cyclictest.begin(), cyclictest.end());

    // One line per per-mille, from the median up: "percentile generator cyclictest".
    juce::String text ("# percentile lateness_us_ondulo lateness_us_cyclictest\n");

    for (int m = 500; m <= 1000; ++m)
    {
        const auto at = [m] (const std::vector<double>& v)
        { return v.empty() ? NAN : v[std::min (v.size() - 1, (size_t) std::floor ((double) m / 1000.0 * (double) (v.size() - 1)))]; };
        text << juce::String ((double) m / 10.0, 1) << " " << juce::String (at (generator), 1) << " " << juce::String (at (cyclictest), 1) << "\n";
    }

    file.replaceWithText (text, false, false, "\n");
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    juce::File out = juce::File::getCurrentWorkingDirectory();
    juce::String label ("a"), who ("this user");

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")
            seconds = juce::jmax (3.0, value.getDoubleValue());
        else if (option == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--case")
            label = value;
        else if (option == "--who")
            who = value;
    }

    std::cerr << "load (" << label << "): " << who << ", the generator and cyclictest beside two CPU hogs for " << seconds << " s\n";

    const juce::String prefix ("(" + label + ") " + who + ", two CPU hogs: ");
    ResultTable table;
    const auto loops = (int) std::lround (seconds * 100.0);
    LfoRig rig ((size_t) loops * 2 + 1000);

    {
        const CpuHogs hogs (2);

        if (! rig.startAndWaitForFirstMessage())
        {
            table.add (prefix + "step timing", "generator sent nothing", "", "n/a");
            return table.writeTo (out.getChildFile ("load-" + label + ".tsv")) ? 1 : 1;
        }

        const auto thread = SchedulingPolicy::threadNamed ("Sequencer");
        const auto generatorPolicy = thread ? SchedulingPolicy::ofKernelThread (*thread) : SchedulingPolicy {};

        // Run the same way: where the generator was granted real time that
        // this process may not set itself, cyclictest is granted it by the same service.
        const bool granted = generatorPolicy.isRealtime() && generatorPolicy.priority > 0 && getuid() != 0;
        const auto cyclictestOutput = out.getChildFile ("load-" + label + "-cyclictest.txt");
        auto cyclictest = granted ? CyclicTest::grantedByRealtimeKit (generatorPolicy.priority, 10000, loops, cyclictestOutput)
                                  : std::make_unique<CyclicTest> (generatorPolicy, 10000, loops, cyclictestOutput);
        const auto cyclictestPolicy = cyclictest->readPolicy (generatorPolicy);

        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (50);

        rig.core->stop();
        const bool ran = cyclictest->waitForEnd ((int) (seconds * 1000.0) + 15000);

        table.add (prefix + "scheduling policy (reference: cyclictest's)",
                   generatorPolicy.describe() + (granted ? " (RealtimeKit)" : ""),
                   cyclictestPolicy ? cyclictestPolicy->describe() : juce::String ("did not run"),
                   cyclictestPolicy == generatorPolicy ? "same" : "differs");

        const auto generatorLateness = latenessUsOf (StreamAnalysis::intervalsOf (rig.recordingOf (LfoRig::outputName).stampsMs));
        auto cyclictestLateness = ran ? cyclictest->latenessUs() : std::vector<double> {};
        cyclictestLateness.erase (cyclictestLateness.begin(), cyclictestLateness.begin() + (std::ptrdiff_t) std::min (settlingSteps, cyclictestLateness.size()));

        const auto toIntervals = [] (std::vector<double> lateness)
        {
            for (auto& v : lateness)
                v = nominalPauseMs + v / 1000.0;

            return lateness;
        };

        const auto intervals = StreamAnalysis::spreadOf (toIntervals (generatorLateness));
        const auto floor = StreamAnalysis::spreadOf (toIntervals (cyclictestLateness));
        table.addRatio (prefix + "step interval p50", intervals.p50, floor.p50, 3, "ms");
        table.addRatio (prefix + "step interval p99", intervals.p99, floor.p99, 3, "ms");
        table.addRatio (prefix + "step interval max", intervals.max, floor.max, 3, "ms");

        const auto late = StreamAnalysis::spreadOf (generatorLateness);
        const auto lateFloor = StreamAnalysis::spreadOf (cyclictestLateness);
        table.addRatio (prefix + "wake-up lateness p50", late.p50, lateFloor.p50, 0, "us");
        table.addRatio (prefix + "wake-up lateness p99", late.p99, lateFloor.p99, 0, "us");
        table.addRatio (prefix + "wake-up lateness max", late.max, lateFloor.max, 0, "us");

        writeSorted (generatorLateness, cyclictestLateness, out.getChildFile ("load-" + label + ".dat"));
    }

    return table.writeTo (out.getChildFile ("load-" + label + ".tsv")) ? 0 : 1;
}
