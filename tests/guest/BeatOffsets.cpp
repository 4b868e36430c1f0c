/*
 * Measures how late a 0 to 127 saw runs against a MIDI clock. latenessAround turns each sample
 * near a cycle boundary into a range of lateness, using sawValue inverted and countedBeats.
 * middleOfTheMost picks the value that most of those ranges agree on. cyclesOf does this at every
 * boundary of 24 × divider clocks, and figuresOf reduces the cycles to medians, spreads, drift and
 * settling figures.
 */
#include "BeatOffsets.h"

#include "StreamAnalysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace BeatOffsets
{
namespace
{
    // The saw is clamped at the ends of the range, where a value no longer tells the phase.
    bool tellsThePhase (int value) noexcept { return value > 0 && value < 127; }

    // Takes a copy because nth_element reorders it. Of an even count it returns the upper middle,
    // so {1, 2, 3, 4} gives 3.
    double median (std::vector<double> values)
    {
        if (values.empty())
            return NAN;

        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    /** Of these ranges [from, to), the middle of the stretch that the most of
    them share; of several such stretches, the one nearest the median of the
    ranges' middles.
*/
    double middleOfTheMost (const std::vector<std::pair<double, double>>& ranges)
    {
        std::vector<std::pair<double, int>> edges;
        std::vector<double> middles;

        for (const auto& [from, to] : ranges)
        {
            edges.emplace_back (from, +1);
            edges.emplace_back (to, -1);
            middles.push_back ((from + to) / 2.0);
        }

        // An end before a start at the same place: [a, b) and [b, c) share nothing.
        std::sort (edges.begin(), edges.end());

        const double centre = median (middles);
        int depth = 0, most = 0;
        double best = NAN;

        // Sweeps the sorted edges, tracking how many ranges cover the gap to the next edge, and
        // skips empty gaps. For [0,2), [1,3), [5,6) the depths are 1, 2, 1, 0, 1 and the result is
        // 1.5.
        for (size_t i = 0; i + 1 < edges.size(); ++i)
        {
            depth += edges[i].second;

            if (depth <= 0 || edges[i + 1].first <= edges[i].first)
                continue;

            const double middle = (edges[i].first + edges[i + 1].first) / 2.0;

            if (depth > most || (depth == most && std::abs (middle - centre) < std::abs (best - centre)))
            {
                most = depth;
                best = middle;
            }
        }

        return best;
    }

    /** The lateness (ms) that the messages within halfMs of endMs allow, or NaN. */
    double latenessAround (const std::vector<Sample>& saw, double endMs, double halfMs, const std::vector<double>& arrivals, int divider, int centre)
    {
        std::vector<std::pair<double, double>> ranges;

        for (auto s = std::lower_bound (saw.begin(), saw.end(), endMs - halfMs, [] (const Sample&a, double ms) { return a.ms < ms; });
             s != saw.end() && s->ms <= endMs + halfMs;
             ++s)
        {
            const auto next = std::upper_bound (arrivals.begin(), arrivals.end(), s->ms);

            // At least two clocks must have arrived at or before the sample to give a clock
            // interval.
            if (! tellsThePhase (s->value) || next - arrivals.begin() < 2)
                continue;

            // The reference's cycle at the time, and the middle of the phases
            // the value allows; the difference taken within half a cycle.
            const auto n = (size_t) (next - arrivals.begin()) - 1;
            const double cycleMs = 24.0 * divider * (arrivals[n] - arrivals[n - 1]);
            const double cycles = countedBeats (arrivals, s->ms) / divider;
            // This inverts sawValue. Value v covers phases [(v + 63 - centre) / 128, (v + 64 -
            // centre) / 128), and this is their middle: with centre 64 and value 64 it is 63.5 /
            // 128.
            const double allowed = (s->value + 63.0 - centre + 0.5) / 128.0;
            double behind = (cycles - std::floor (cycles)) - allowed;
            // Wraps into [-0.5, 0.5) of a cycle, so 0.9 becomes -0.1. A positive result means the
            // saw's phase trails the counted phase.
            behind -= std::floor (behind + 0.5);

            // The range is the lateness this value allows: one step of 1/128 cycle around behind,
            // in ms of the current cycle. Two coincident clocks give no range.
            if (cycleMs > 0.0)
                ranges.emplace_back ((behind - 0.5 / 128.0) * cycleMs, (behind + 0.5 / 128.0) * cycleMs);
        }

        // Fewer than a handful say little; a sender that stalled sent no more.
        if (ranges.size() < 8)
            return NAN;

        return middleOfTheMost (ranges);
    }
} // namespace

int sawValue (double phase, int centre) noexcept
{
    // Phase 0 to 1 maps onto steps of 1/128 around centre. With centre 64, phase 0 gives 1 and
    // phase 0.5 gives 65, and the top end clamps to 127.
    const double v = std::floor (128.0 * phase - 63.0 + centre);
    return (int) std::clamp (v, 0.0, 127.0);
}

double countedBeats (const std::vector<double>& clockArrivalsMs, double ms)
{
    const auto next = std::upper_bound (clockArrivalsMs.begin(), clockArrivalsMs.end(), ms);

    if (next - clockArrivalsMs.begin() < 2)
        return 0.0;

    const auto n = (size_t) (next - clockArrivalsMs.begin()) - 1;
    const double last = clockArrivalsMs[n] - clockArrivalsMs[n - 1];
    // This is the fraction of the last clock interval elapsed since the last clock, clamped to
    // 0..1, and 0 when two clocks coincide. For example, arrivals 0, 10, 20 at ms 25 give 2.5 / 24
    // beats.
    const double part = last > 0.0 ? std::clamp ((ms - clockArrivalsMs[n]) / last, 0.0, 1.0) : 0.0;
    return ((double) n + part) / 24.0;
}

std::vector<Cycle> cyclesOf (const std::vector<Sample>& saw, const std::vector<double>& clockDueMs, const std::vector<double>& clockArrivalsMs, int divider, int centre)
{
    std::vector<Cycle> cycles;
    const auto perCycle = (size_t) (24 * divider);

    // Boundary k is clock 24 × divider × k, so with divider 2 it is clocks 48, 96 and so on. A
    // boundary is taken only when a further 24 clocks were both due and received.
    for (size_t k = 1; perCycle * k + 24 < clockDueMs.size() && perCycle * k + 24 < clockArrivalsMs.size(); ++k)
    {
        const size_t last = perCycle * k;
        const double grid = clockDueMs[last];
        const double half = (grid - clockDueMs[last - perCycle]) / 2.0;
        cycles.push_back ({ (int) k, grid, clockArrivalsMs[last] - grid, latenessAround (saw, grid, half, clockArrivalsMs, divider, centre) });
    }

    return cycles;
}

Figures figuresOf (const std::vector<Cycle>& cycles, double fromMs, const std::vector<double>& changesMs, double settleMs)
{
    Figures f;
    std::vector<double> lateness, sizes, offsets, idealOffsets, gridTimes;

    const auto settling = [&] (double ms) {
        return std::any_of (changesMs.begin(), changesMs.end(), [&] (double change) { return ms >= change && ms < change + settleMs; });
    };

    for (const auto& c : cycles)
    {
        if (c.gridMs < fromMs)
            continue;

        const bool known = std::isfinite (c.latenessMs);

        // A cycle within settleMs after any change counts only towards worstSettlingMs, where an
        // unmeasured one counts as infinite. It is not counted in checked or missing.
        if (settling (c.gridMs))
        {
            f.worstSettlingMs = std::max (f.worstSettlingMs, known ? std::abs (c.latenessMs) : INFINITY);
            continue;
        }

        ++f.checked;

        if (! known)
        {
            ++f.missing;
            continue;
        }

        lateness.push_back (c.latenessMs);
        sizes.push_back (std::abs (c.latenessMs));
        offsets.push_back (c.offsetMs());
        idealOffsets.push_back (c.idealOffsetMs);
        gridTimes.push_back (c.gridMs);
    }

    const auto spread = StreamAnalysis::spreadOf (sizes);
    f.medianMs = StreamAnalysis::percentileOf (lateness, 0.5);
    f.p99Ms = spread.p99;
    f.worstMs = spread.max;
    f.offsetMedianMs = StreamAnalysis::percentileOf (offsets, 0.5);
    f.idealOffsetMedianMs = StreamAnalysis::percentileOf (idealOffsets, 0.5);

    // Drift is the least-squares slope of lateness over grid time, in ms per minute. Lateness
    // growing 1 ms every 10 s gives 6, and equal grid times give 0.
    if (gridTimes.size() >= 2)
    {
        double mt = 0.0, ml = 0.0;

        for (size_t i = 0; i < gridTimes.size(); ++i)
        {
            mt += gridTimes[i] / (double) gridTimes.size();
            ml += lateness[i] / (double) gridTimes.size();
        }

        double stt = 0.0, stl = 0.0;

        for (size_t i = 0; i < gridTimes.size(); ++i)
        {
            stt += (gridTimes[i] - mt) * (gridTimes[i] - mt);
            stl += (gridTimes[i] - mt) * (lateness[i] - ml);
        }

        f.driftMsPerMinute = stt > 0.0 ? stl / stt * 60000.0 : 0.0;
    }

    for (const auto change : changesMs)
    {
        // Searches all cycles, including those before fromMs, for the first whose grid is settleMs
        // past the change. If none is found, or that cycle is unmeasured, the result is NaN.
        const auto settled = std::find_if (cycles.begin(), cycles.end(), [&] (const Cycle& c) { return c.gridMs >= change + settleMs; });
        f.afterChangeMs.push_back (settled != cycles.end() ? settled->latenessMs : NAN);
    }

    return f;
}
} // namespace BeatOffsets
