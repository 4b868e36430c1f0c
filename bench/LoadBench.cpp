// Steady under load, as whoever runs it: the generator's step intervals with
// two CPU hogs running beside it, against cyclictest run the same way at the
// same time. bench/run starts it three times: as root (the framework's own
// real-time request succeeds), and as a normal user with and without the
// desktop's RealtimeKit on the system bus.
//
//   ondulo_bench_load --seconds S --out DIR --case LABEL --who "DESCRIPTION" [--user NAME]
//
// With --user (as root), it gives up root for that user before the generator
// starts: the rtprio limit 0, no capabilities, as a musician's session has it.
// cyclictest, which a normal user cannot run, is forked beforehand and stays
// root, and is given the policy that the generator got.
//
// Writes the rows of the table to DIR/load-LABEL.tsv and every lateness,
// sorted, to DIR/load-LABEL.dat for the plot.

#include "CpuHogs.h"
#include "CyclicTest.h"
#include "LfoRig.h"
#include "ResultTable.h"
#include "SchedulingPolicy.h"
#include "StreamAnalysis.h"

#include "platform/RealtimeKit.h"

#include <algorithm>
#include <cmath>
#include <grp.h>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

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

bool becomeNormalUser (const juce::String& name)
{
    const auto* user = getpwnam (name.toRawUTF8());

    if (user == nullptr || user->pw_uid == 0)
        return false;

    const rlimit none { 0, 0 };
    const gid_t group = user->pw_gid;
    return setrlimit (RLIMIT_RTPRIO, &none) == 0 && setgroups (1, &group) == 0
           && setresgid (group, group, group) == 0 && setresuid (user->pw_uid, user->pw_uid, user->pw_uid) == 0
           && prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

double median (std::vector<double> values)
{
    return values.empty() ? NAN : StreamAnalysis::percentileOf (std::move (values), 0.5);
}

void writeSorted (std::vector<double> generator, std::vector<double> cyclictest, const juce::File& file)
{
    std::sort (generator.begin(), generator.end());
    std::sort (cyclictest.begin(), cyclictest.end());

    // One line per per-mille, from the median up: "percentile generator cyclictest".
    juce::String text ("# percentile lateness_us_ondulo lateness_us_cyclictest\n");

    for (int m = 500; m <= 1000; ++m)
    {
        const auto at = [m] (const std::vector<double>& v) {
            return v.empty() ? NAN : v[std::min (v.size() - 1, (size_t) std::floor ((double) m / 1000.0 * (double) (v.size() - 1)))];
        };
        text << juce::String ((double) m / 10.0, 1) << " " << juce::String (at (generator), 1) << " " << juce::String (at (cyclictest), 1) << "\n";
    }

    file.replaceWithText (text, false, false, "\n");
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    juce::File out = juce::File::getCurrentWorkingDirectory();
    juce::String label ("a"), who ("this user"), user;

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
        else if (option == "--user")
            user = value;
    }

    const auto loops = (int) std::lround (seconds * 100.0);
    const auto cyclictestOutput = out.getChildFile ("load-" + label + "-cyclictest.txt");
    std::unique_ptr<CyclicTest> cyclictest;

    if (user.isNotEmpty())
    {
        // Forked while this process has one thread, before giving up root.
        cyclictest = std::make_unique<CyclicTest> (10000, loops, cyclictestOutput);

        if (geteuid() != 0 || ! becomeNormalUser (user))
        {
            std::cerr << "ondulo_bench_load: cannot run as " << user << " (needs root)\n";
            return 1;
        }
    }

    std::cerr << "load (" << label << "): " << who << ", the generator and cyclictest beside two CPU hogs for " << seconds << " s\n";

    const juce::String prefix ("(" + label + ") " + who + ", two CPU hogs: ");
    ResultTable table;
    LfoRig rig ((size_t) loops * 2 + 1000);

    {
        const CpuHogs hogs (2);

        const auto startedMs = juce::Time::getMillisecondCounterHiRes();

        if (! rig.startAndWaitForFirstMessage())
        {
            table.add (prefix + "step timing", "generator sent nothing", "", "n/a");
            return table.writeTo (out.getChildFile ("load-" + label + ".tsv")) ? 1 : 1;
        }

        // RealtimeKit's grant comes while the generator already runs: wait
        // for it (bounded by the request's own timeout) before reading.
        const auto thread = SchedulingPolicy::threadNamed ("Sequencer");
        const auto grantDeadline = juce::Time::getMillisecondCounterHiRes() + (double) RealtimeKit::timeout.count() + 1000.0;

        while (thread && ! SchedulingPolicy::ofKernelThread (*thread).isRealtime() && juce::Time::getMillisecondCounterHiRes() < grantDeadline)
            juce::Thread::sleep (5);

        const auto generatorPolicy = thread ? SchedulingPolicy::ofKernelThread (*thread) : SchedulingPolicy {};

        const bool granted = generatorPolicy.isRealtime() && getuid() != 0;

        if (cyclictest != nullptr)
            cyclictest->begin (generatorPolicy);
        else
            cyclictest = std::make_unique<CyclicTest> (generatorPolicy, 10000, loops, cyclictestOutput);

        const auto cyclictestPolicy = cyclictest->readPolicy (generatorPolicy);

        LfoRig::waitSeconds (seconds);

        rig.core->stop();
        const bool ran = cyclictest->waitForEnd ((int) (seconds * 1000.0) + 15000);

        table.add (prefix + "scheduling policy (reference: cyclictest's)",
                   generatorPolicy.describe() + (granted ? " (RealtimeKit)" : ""),
                   cyclictestPolicy ? cyclictestPolicy->describe() : juce::String ("did not run"),
                   cyclictestPolicy == generatorPolicy ? "same" : "differs");

        const auto generatorLateness = latenessUsOf (StreamAnalysis::intervalsOf (rig.recordingOf (LfoRig::outputName).stampsMs));
        auto cyclictestLateness = ran ? cyclictest->latenessUs() : std::vector<double> {};
        cyclictestLateness.erase (cyclictestLateness.begin(), cyclictestLateness.begin() + (std::ptrdiff_t) std::min (settlingSteps, cyclictestLateness.size()));

        const auto toIntervals = [] (std::vector<double> lateness) {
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

        // Each start is a new thread, which asks the service anew: a Song
        // Position Pointer restarts the generator this way.
        std::vector<double> startsMs { rig.recordingOf (LfoRig::outputName).stampsMs.front() - startedMs };

        for (int i = 0; i < 10; ++i)
        {
            const auto before = rig.ports.getSentCount();
            const auto atStart = juce::Time::getMillisecondCounterHiRes();
            rig.core->start();

            while (rig.ports.getSentCount() == before && juce::Time::getMillisecondCounterHiRes() < atStart + 10000.0)
                juce::Thread::sleep (1);

            const auto stamps = rig.recordingOf (LfoRig::outputName).stampsMs;

            if (stamps.size() > before)
                startsMs.push_back (stamps[before] - atStart);

            rig.core->stop();
        }

        table.add (prefix + "start to first message, median / max of 11 starts (each asks anew)",
                   ResultTable::format (median (startsMs), 2) + " / " + ResultTable::format (*std::max_element (startsMs.begin(), startsMs.end()), 2) + " ms",
                   "-",
                   "n/a");

        writeSorted (generatorLateness, cyclictestLateness, out.getChildFile ("load-" + label + ".dat"));
    }

    return table.writeTo (out.getChildFile ("load-" + label + ".tsv")) ? 0 : 1;
}
