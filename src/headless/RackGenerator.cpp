#include "headless/RackGenerator.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each waveform's table is filled by MyThread's own function for it, in the order of their numbers.
constexpr float (*entryFunctions[]) (int) noexcept = { &MyThread::sineEntry, &MyThread::squareEntry, &MyThread::sawEntry, &MyThread::triangleEntry };

static_assert (std::size (entryFunctions) == waveformCount, "every waveform needs the function that fills its table");

bool isSameLfo (const RackSettings::Lfo& a, const RackSettings::Lfo& b)
{
    // A rack never has two LFOs on one port, channel and controller: they would fight.
    return a.outputName == b.outputName && a.channel == b.channel && a.controller == b.controller;
}
} // namespace

RackGenerator::RackGenerator()
{
    for (size_t w = 0; w < tables.size(); ++w)
        for (int i = 0; i < MyThread::tableSize; ++i)
            tables[w][(size_t) i] = entryFunctions[w](i);
}

RackGenerator::~RackGenerator() = default;

//==============================================================================
void RackGenerator::Slot::write (const Settings& s) noexcept
{
    // Odd while the values change; one writer, the message thread.
    const auto before = sequence.load (std::memory_order_relaxed);
    sequence.store (before + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    generation.store (s.generation, std::memory_order_relaxed);
    active.store (s.active, std::memory_order_relaxed);
    on.store (s.on, std::memory_order_relaxed);
    cc14.store (s.cc14, std::memory_order_relaxed);
    port.store (s.port, std::memory_order_relaxed);
    waveform.store (s.waveform, std::memory_order_relaxed);
    channel.store (s.channel, std::memory_order_relaxed);
    controller.store (s.controller, std::memory_order_relaxed);
    centre.store (s.centre, std::memory_order_relaxed);
    syncMode.store (s.syncMode, std::memory_order_relaxed);
    divider.store (s.divider, std::memory_order_relaxed);
    rate.store (s.rate, std::memory_order_relaxed);
    depth.store (s.depth, std::memory_order_relaxed);
    phase.store (s.phase, std::memory_order_relaxed);
    resendMs.store (s.resendMs, std::memory_order_relaxed);

    sequence.store (before + 2, std::memory_order_release);
}

RackGenerator::Settings RackGenerator::Slot::read() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        Settings s;
        s.generation = generation.load (std::memory_order_relaxed);
        s.active = active.load (std::memory_order_relaxed);
        s.on = on.load (std::memory_order_relaxed);
        s.cc14 = cc14.load (std::memory_order_relaxed);
        s.port = port.load (std::memory_order_relaxed);
        s.waveform = waveform.load (std::memory_order_relaxed);
        s.channel = channel.load (std::memory_order_relaxed);
        s.controller = controller.load (std::memory_order_relaxed);
        s.centre = centre.load (std::memory_order_relaxed);
        s.syncMode = syncMode.load (std::memory_order_relaxed);
        s.divider = divider.load (std::memory_order_relaxed);
        s.rate = rate.load (std::memory_order_relaxed);
        s.depth = depth.load (std::memory_order_relaxed);
        s.phase = phase.load (std::memory_order_relaxed);
        s.resendMs = resendMs.load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);

        if ((before & 1u) == 0 && sequence.load (std::memory_order_relaxed) == before)
            return s;
    }
}

RackGenerator::Settings RackGenerator::settingsOf (const RackSettings::Lfo& lfo, int port) noexcept
{
    Settings s;
    s.active = true;
    s.on = lfo.on;
    s.cc14 = lfo.cc14;
    s.port = port;
    s.waveform = toIndex (lfo.waveform);
    s.channel = lfo.channel;
    s.controller = lfo.controller;
    s.centre = lfo.centre;
    s.syncMode = toIndex (lfo.syncMode);
    s.divider = lfo.divider;
    s.rate = lfo.rate;
    s.depth = lfo.depth;
    s.phase = lfo.phase;
    s.resendMs = lfo.resendMs.has_value() ? (double) *lfo.resendMs : -1.0;
    return s;
}

//==============================================================================
RackGenerator::Layout RackGenerator::apply (const RackSettings& rack)
{
    const int count = std::min ((int) rack.lfos.size(), maxLfos);

    // Port slots: a name still used keeps its slot; a new one takes the first free slot.
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.addIfNotAlreadyThere (rack.lfos[(size_t) i].outputName);

    Layout next;

    for (int p = 0; p < maxPorts; ++p)
        if (names.contains (layout.portNames[(size_t) p]))
            next.portNames[(size_t) p] = layout.portNames[(size_t) p];

    for (const auto& name : names)
    {
        if (std::find (next.portNames.begin(), next.portNames.end(), name) != next.portNames.end())
            continue;

        *std::find (next.portNames.begin(), next.portNames.end(), juce::String()) = name;
    }

    // LFO slots: the same LFO stays where it runs; a new one takes a slot left free.
    std::array<bool, maxLfos> kept {};
    next.slotOfLfo.assign ((size_t) count, -1);
    next.portOfLfo.assign ((size_t) count, 0);

    for (int i = 0; i < count; ++i)
    {
        const auto& lfo = rack.lfos[(size_t) i];
        next.portOfLfo[(size_t) i] = (int) (std::find (next.portNames.begin(), next.portNames.end(), lfo.outputName) - next.portNames.begin());

        for (int s = 0; s < maxLfos; ++s)
        {
            if (inUse[(size_t) s] && ! kept[(size_t) s] && isSameLfo (applied[(size_t) s], lfo))
            {
                kept[(size_t) s] = true;
                next.slotOfLfo[(size_t) i] = s;
                break;
            }
        }
    }

    for (int s = 0; s < maxLfos; ++s)
    {
        if (inUse[(size_t) s] && ! kept[(size_t) s])
        {
            inUse[(size_t) s] = false;
            Settings stopped;
            stopped.generation = generations[(size_t) s];
            slots[(size_t) s].write (stopped);
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& lfo = rack.lfos[(size_t) i];
        const int port = next.portOfLfo[(size_t) i];
        int s = next.slotOfLfo[(size_t) i];

        if (s < 0)
        {
            // A new LFO: a new generation in a free slot, so the step starts it afresh.
            s = (int) (std::find (inUse.begin(), inUse.end(), false) - inUse.begin());
            next.slotOfLfo[(size_t) i] = s;
            inUse[(size_t) s] = true;
            ++generations[(size_t) s];
        }
        else if (lfo == applied[(size_t) s] && port == portOfSlot[(size_t) s])
        {
            continue; // unchanged: not touched
        }

        // A changed LFO keeps its generation: its new settings from the next step, its phase going on.
        auto settings = settingsOf (lfo, port);
        settings.generation = generations[(size_t) s];
        slots[(size_t) s].write (settings);
        applied[(size_t) s] = lfo;
        portOfSlot[(size_t) s] = port;
    }

    layout = next;
    return layout;
}

const RackSettings::Lfo* RackGenerator::getLfo (int slot) const noexcept
{
    if (! juce::isPositiveAndBelow (slot, maxLfos) || ! inUse[(size_t) slot])
        return nullptr;

    return &applied[(size_t) slot];
}

//==============================================================================
void RackGenerator::beginRun (double nowMs) noexcept
{
    running.fill ({});
    lastMs = nowMs;
    runMs = 0.0;
    // A pointer that came while stopped is no restart of this run.
    restartsSeen = beatLine.getRestarts();

    // A run's first values are sent in any case.
    for (size_t p = 0; p < (size_t) maxPorts; ++p)
        portOpeningsSeen[p] = portOpenings[p].load();
}

bool RackGenerator::tookRestart() noexcept
{
    const auto restarts = beatLine.getRestarts();

    if (restarts == restartsSeen)
        return false;

    restartsSeen = restarts;
    return true;
}

double RackGenerator::getPhase (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, maxLfos) && running[(size_t) slot].active ? running[(size_t) slot].phase : 0.0;
}

bool RackGenerator::isExternal (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, maxLfos) && running[(size_t) slot].external;
}

void RackGenerator::step (double nowMs, Batch& out) noexcept
{
    // One reading of the time and of the beat for every LFO.
    const bool restart = tookRestart();
    const BeatLine beat = beatLine.read();
    const double beats = beat.beatsAt (nowMs);
    tempoBpm.store (std::isfinite (beat.beatsPerMs) ? beat.beatsPerMs * 60000.0 : 0.0);

    // The time that moves every internal LFO this step: since the last step,
    // or, after a Song Position Pointer, since its stamp (or the last step's
    // reading, if that came later), from the start of the wave.
    double elapsed = nowMs - lastMs;

    if (restart)
        elapsed = nowMs - std::max (lastMs, beatLine.getRestartMs());

    if (! (elapsed >= 0.0) || ! std::isfinite (elapsed))
        elapsed = 0.0;

    runMs = restart ? elapsed : runMs + elapsed;
    lastMs = nowMs;

    // Ports opened since the last step: their LFOs send as if for the first time.
    std::array<bool, maxPorts> opened {};

    for (size_t p = 0; p < (size_t) maxPorts; ++p)
    {
        const auto openings = portOpenings[p].load();
        opened[p] = openings != portOpeningsSeen[p];
        portOpeningsSeen[p] = openings;
    }

    int count = 0;

    for (int i = 0; i < maxLfos; ++i)
    {
        const Settings s = slots[(size_t) i].read();
        auto& lfo = running[(size_t) i];

        if (! s.active)
        {
            lfo.active = false;
            continue;
        }

        const bool fresh = ! lfo.active || lfo.generation != s.generation;

        if (fresh)
        {
            lfo = {};
            lfo.active = true;
            lfo.generation = s.generation;
        }

        if (opened[(size_t) juce::jlimit (0, maxPorts - 1, s.port)])
            lfo.sentBefore = false;

        lfo.external = s.syncMode == toIndex (SyncMode::external);
        double phase = 0.0;

        if (lfo.external)
        {
            // Where the beat is now; a restart is already in the beat.
            phase = beats / (double) std::max (1, s.divider);
            lfo.cycles = wrapCycles (phase);
        }
        else
        {
            // MyThread's advance, in cycles: entries of its table over the table's size.
            const double since = fresh || restart ? runMs : elapsed;
            const auto entries = MyThread::entriesFor (since, toIndex (SyncMode::internal), s.rate, 0.0, 1);
            const double moved = entries.has_value() ? *entries / (double) MyThread::tableSize : 0.0;
            const double from = fresh || restart ? 0.0 : lfo.cycles;

            if (std::isfinite (moved) && moved >= 0.0)
                lfo.cycles = wrapCycles (from + moved);
            else
                lfo.cycles = from;

            phase = lfo.cycles;
        }

        lfo.phase = wrapCycles (phase + s.phase);

        if (! s.on)
            continue;

        const int position = positionForCycles (phase + s.phase);
        const auto& table = tables[(size_t) juce::jlimit (0, waveformCount - 1, s.waveform)];
        const double tableValue = table[(size_t) position];
        const int value = s.cc14 ? controllerValue14For (tableValue, s.depth, s.centre) : MyThread::controllerValueFor (tableValue, s.depth, s.centre);

        add (lfo, s, value, nowMs, unsorted, count);
    }

    // Grouped by port, in the order of the LFOs within each.
    out.portStart.fill (0);

    for (int m = 0; m < count; ++m)
        ++out.portStart[(size_t) unsorted[(size_t) m].port + 1];

    for (int p = 0; p < maxPorts; ++p)
        out.portStart[(size_t) p + 1] += out.portStart[(size_t) p];

    std::array<int, maxPorts> next {};
    std::copy (out.portStart.begin(), out.portStart.end() - 1, next.begin());

    for (int m = 0; m < count; ++m)
        out.messages[(size_t) next[(size_t) unsorted[(size_t) m].port]++] = unsorted[(size_t) m];

    out.count = count;
}

void RackGenerator::add (Running& lfo, const Settings& s, int value, double nowMs, std::array<Message, 2 * maxLfos>& into, int& count) noexcept
{
    // Channels below 1 send on channel 1, above 16 on 16, as MyThread's.
    const int status = 0xb0 | (juce::jlimit (1, 16, s.channel) - 1);
    const int controller = s.cc14 ? (s.controller & 0x1f) : (s.controller & 0x7f);

    if (s.resendMs >= 0.0)
    {
        const bool same = lfo.lastStatus == status && lfo.lastController == controller && lfo.lastValue == value && lfo.lastCc14 == s.cc14;

        if (! isDue (lfo.sentBefore, same, nowMs - lfo.lastSentMs, s.resendMs))
            return;

        lfo.sentBefore = true;
        lfo.lastSentMs = nowMs;
        lfo.lastStatus = status;
        lfo.lastController = controller;
        lfo.lastValue = value;
        lfo.lastCc14 = s.cc14;
    }

    const int lfoSlot = (int) (&lfo - running.data());
    const int port = juce::jlimit (0, maxPorts - 1, s.port);

    auto put = [&] (int number, int data) {
        auto& m = into[(size_t) count++];
        m.port = port;
        m.lfo = lfoSlot;
        m.bytes = { (juce::uint8) status, (juce::uint8) number, (juce::uint8) data };
    };

    if (s.cc14)
    {
        // The most significant seven bits first, on the controller; then the least, on controller + 32.
        put (controller, value >> 7);
        put (controller + 32, value & 0x7f);
    }
    else
    {
        put (controller, value);
    }
}

//==============================================================================
int RackGenerator::controllerValue14For (double tableValue, double depth, int centerValue) noexcept
{
    // controllerValueFor's real value, in the same order of operations.
    const double a = tableValue * depth;
    const double b = a * 128.0;
    const double c = depth * -63.0;
    const double v = (b + c) + (double) centerValue;

    if (std::isnan (v) || v < 0.0)
        return 0;

    return (int) std::min ((double) max14, v * 128.0);
}

int RackGenerator::positionForCycles (double cycles) noexcept
{
    return MyThread::positionForBeats (cycles, 1);
}

double RackGenerator::wrapCycles (double cycles) noexcept
{
    if (! std::isfinite (cycles))
        return 0.0;

    const double wrapped = cycles - std::floor (cycles);
    return wrapped < 1.0 ? wrapped : 0.0;
}

void RackGenerator::portOpened (int portSlot) noexcept
{
    if (juce::isPositiveAndBelow (portSlot, maxPorts))
        ++portOpenings[(size_t) portSlot];
}

bool RackGenerator::isDue (bool sentBefore, bool sameAsLast, double sinceLastSentMs, double resendMs) noexcept
{
    return ! sentBefore || ! sameAsLast || sinceLastSentMs >= resendMs;
}
