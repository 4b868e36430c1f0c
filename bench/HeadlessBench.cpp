// ondulo-headless from exec to its first control change at a port, its
// resident memory a second later and the processor time it uses per second
// over the two seconds after that, beside the window program's figures from
// the start-up benchmark (OUT/startup.tsv). Needs the ALSA sequencer; where
// the machine has none, bench/run runs it in the test guest, whose times are
// those of an emulated machine and are marked so.
// Writes its rows to OUT/headless.tsv.

#include "HeadlessProcess.h"
#include "ProcessFigures.h"
#include "ResultTable.h"
#include "SequencerPeer.h"
#include "StreamAnalysis.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

struct Figures
{
    std::vector<double> startMs, residentMiB, cpuMsPerSecond;
    int failed = 0;
};

void launchOnce (const std::string& program, Figures& figures)
{
    SequencerPeer synth ("Bench Synth", {}, "Bench Sink");
    const double start = nowMs();
    HeadlessProcess lfo (program, { "--output", "Bench Sink" });
    const auto first = synth.receive (60000);

    if (first.empty())
    {
        ++figures.failed;
        return;
    }

    figures.startMs.push_back (first.front().timeMs - start);
    synth.receiveFor ((int) (first.front().timeMs + 1000.0 - nowMs()));
    figures.residentMiB.push_back ((double) ProcessFigures::residentKiB (lfo.getPid()) / 1024.0);
    const double cpuBefore = ProcessFigures::cpuMs (lfo.getPid());
    synth.receiveFor (2000);
    figures.cpuMsPerSecond.push_back ((ProcessFigures::cpuMs (lfo.getPid()) - cpuBefore) / 2.0);

    lfo.signal (SIGTERM);

    if (lfo.waitForExit (60000) != 0)
        ++figures.failed;
}

// The window program's column of the start-up benchmark's rows, by the row's beginning.
// A figure missing there is not a number, which the table shows as n/a.
std::map<std::string, double> windowFigures (const std::string& path)
{
    std::map<std::string, double> figures;
    std::ifstream rows (path);

    for (std::string line; std::getline (rows, line);)
    {
        const auto nameEnd = line.find ('\t');

        if (nameEnd != std::string::npos)
            figures[line.substr (0, nameEnd)] = std::strtod (line.c_str() + nameEnd + 1, nullptr);
    }

    return figures;
}

double windowFigure (const std::map<std::string, double>& figures, const std::string& beginning)
{
    for (const auto& [name, value] : figures)
        if (name.rfind (beginning, 0) == 0 && value > 0.0)
            return value;

    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

int main (int argc, char* argv[])
{
    std::string out = ".", program, where;
    int launches = 5;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]), value (argv[i + 1]);

        if (option == "--out")
            out = value;
        else if (option == "--program")
            program = value;
        else if (option == "--launches")
            launches = std::max (1, std::atoi (value.c_str()));
        else if (option == "--where")
            where = value;
    }

    Figures figures;

    for (int i = 0; i < launches; ++i)
        launchOnce (program, figures);

    const auto window = windowFigures (out + "/startup.tsv");
    const auto median = [] (const std::vector<double>& values) {
        return values.empty() ? std::numeric_limits<double>::quiet_NaN() : StreamAnalysis::percentileOf (values, 0.5);
    };

    // Times measured in the emulated guest are not set against the host's.
    const bool sameMachine = where.empty();
    const juce::String mark = sameMachine ? "" : " [" + where + "]";
    const auto runs = " (median of " + juce::String (launches) + "; window program: to its window mapped)";
    const double startMs = median (figures.startMs), residentMiB = median (figures.residentMiB), cpu = median (figures.cpuMsPerSecond);
    const double windowStart = windowFigure (window, "Start-up: exec to window mapped");
    const double windowResident = windowFigure (window, "Resident memory 1 s after start");
    const double windowCpu = windowFigure (window, "CPU per second");

    const auto timeRatio = [&] (double headless, double windowProgram) {
        return sameMachine ? ResultTable::ratio (headless, windowProgram) : juce::String ("n/a");
    };

    ResultTable table;
    table.add ("ondulo-headless start-up: exec to first control change" + runs + mark,
               ResultTable::format (startMs, 1, "ms"),
               ResultTable::format (windowStart, 1, "ms"),
               timeRatio (startMs, windowStart));
    table.add ("ondulo-headless resident memory 1 s after start" + mark,
               ResultTable::format (residentMiB, 1, "MiB"),
               ResultTable::format (windowResident, 1, "MiB"),
               ResultTable::ratio (residentMiB, windowResident));
    table.add ("ondulo-headless CPU per second, 1 to 3 s after start" + mark,
               ResultTable::format (cpu, 1, "ms"),
               ResultTable::format (windowCpu, 1, "ms"),
               timeRatio (cpu, windowCpu));

    const bool written = table.writeTo (juce::File::getCurrentWorkingDirectory().getChildFile (out).getChildFile ("headless.tsv"));

    if (figures.failed > 0)
        std::fprintf (stderr, "ondulo_bench_headless: %d of %d launches failed\n", figures.failed, launches);

    return written && figures.failed == 0 ? 0 : 1;
}
