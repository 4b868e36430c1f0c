/*
 * Keeps a rolling deque of timed counter snapshots and reports on the stretch between the oldest
 * and newest kept. The counters only ever grow, so figures subtracts the first snapshot's counts
 * from the last's to get messages per second per slot and a lateness histogram for the window,
 * which percentileMs reduces to p50 and p99. lines then formats one line per LFO from those
 * figures, the layout's slots and ports, and the last snapshot's tempo and offsets.
 */
#include "headless/RackReport.h"

void RackReport::sample (double nowMs, const RackCounters::Snapshot& snapshot)
{
    // With a snapshot each second, at 11 s the one at 0 s goes because the one at 1 s is already
    // 10 s old, so the window spans exactly 10 s.
    samples.push_back ({ nowMs, snapshot });

    // Keep the newest one at least the window old, as the start of the window.
    while (samples.size() > 2 && nowMs - samples[1].ms >= windowMs)
        samples.pop_front();
}

RackReport::Figures RackReport::figures() const
{
    Figures f;

    if (samples.size() < 2)
        return f;

    const auto& first = samples.front();
    const auto& last = samples.back();
    f.seconds = (last.ms - first.ms) / 1000.0;
    f.steps = last.snapshot.steps - first.snapshot.steps;

    // Also guards against dividing by zero when the two snapshots carry the same time.
    if (f.seconds <= 0.0)
        return f;

    // Indexed by LFO slot, not by the LFO's place in the rack; lines maps between the two.
    for (size_t i = 0; i < (size_t) RackCounters::maxLfos; ++i)
        f.messagesPerSecond[i] = (double) (last.snapshot.messages[i] - first.snapshot.messages[i]) / f.seconds;

    std::array<std::uint64_t, RackCounters::latenessBuckets> histogram {};

    // Bucket counts are running totals, so the difference is the histogram of this window alone.
    for (size_t b = 0; b < histogram.size(); ++b)
        histogram[b] = last.snapshot.lateness[b] - first.snapshot.lateness[b];

    f.latenessP50Ms = percentileMs (histogram, 0.5);
    f.latenessP99Ms = percentileMs (histogram, 0.99);
    return f;
}

double RackReport::percentileMs (const std::array<std::uint64_t, RackCounters::latenessBuckets>& histogram, double fraction) noexcept
{
    std::uint64_t total = 0;

    for (auto n : histogram)
        total += n;

    if (total == 0)
        return 0.0;

    // The first bucket by which at least this share of the steps are counted.
    const double wanted = fraction * (double) total;
    // E.g. buckets {5, 3, 2}: p50 wants 5 and stops at bucket 0, p99 wants 9.9 and stops at bucket
    // 2.
    std::uint64_t seen = 0;

    for (int b = 0; b < RackCounters::latenessBuckets; ++b)
    {
        seen += histogram[(size_t) b];

        if ((double) seen >= wanted)
            return RackCounters::bucketTopMs (b);
    }

    return RackCounters::bucketTopMs (RackCounters::latenessBuckets - 1);
}

juce::StringArray RackReport::lines (const RackSettings& rack,
                                     const RackGenerator::Layout& layout,
                                     const std::array<bool, RackGenerator::maxPorts>& portConnected) const
{
    const auto f = figures();
    // Tempo and beat offset are read from the newest snapshot, not averaged over the window.
    const auto* last = samples.empty() ? nullptr : &samples.back().snapshot;
    juce::StringArray result;

    for (size_t i = 0; i < rack.lfos.size() && i < layout.slotOfLfo.size(); ++i)
    {
        const auto& lfo = rack.lfos[i];
        const auto slot = (size_t) layout.slotOfLfo[i];
        const auto port = (size_t) layout.portOfLfo[i];

        juce::String line;
        line << "lfo " << (int) (i + 1) << " (" << lfo.outputName << ", channel " << lfo.channel << ", cc " << lfo.controller
             << (lfo.cc14 ? "/" + juce::String (lfo.controller + 32) : juce::String()) << "): port "
             << (portConnected[port] ? "connected" : "not connected");

        if (! lfo.on)
            line << ", off";
        else
            line << ", " << juce::String (f.messagesPerSecond[slot], 1) << " messages/s";

        line << ", step lateness p50 " << juce::String (f.latenessP50Ms, 2) << " ms p99 " << juce::String (f.latenessP99Ms, 2) << " ms";

        if (lfo.syncMode == SyncMode::external)
        {
            // Written as a negation so that a tempo that is not a number also reads as no clock.
            if (last == nullptr || ! (last->tempoBpm > 0.0))
                line << ", no clock yet";
            else
                line << ", clock " << juce::String (last->tempoBpm, 1) << " bpm, " << juce::String (last->offsetMs[slot], 2)
                     << " ms behind the beat";
        }

        result.add (line);
    }

    return result;
}
