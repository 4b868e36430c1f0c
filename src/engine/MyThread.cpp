#include "engine/MyThread.h"

#include "midi/MidiDevice.h"
#include "platform/RealtimeKit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Each waveform's table and the function that fills it, by the waveform's number.
struct Shape
{
    Waveform waveform;
    MyThread::WaveTable MyThread::*table;
    float (*entry) (int) noexcept;
};

constexpr Shape shapes[] = {
    { Waveform::sine, &MyThread::sineTable, &MyThread::sineEntry },
    { Waveform::square, &MyThread::squareTable, &MyThread::squareEntry },
    { Waveform::saw, &MyThread::sawTable, &MyThread::sawEntry },
    { Waveform::triangle, &MyThread::triangleTable, &MyThread::triangleEntry },
};

constexpr bool eachShapeIsInItsPlace()
{
    for (size_t i = 0; i < std::size (shapes); ++i)
        if (toIndex (shapes[i].waveform) != (int) i)
            return false;

    return true;
}

static_assert (std::size (shapes) == waveformCount, "every waveform needs a table and the function that fills it");
static_assert (eachShapeIsInItsPlace(), "the shapes go in the order of the waveforms' numbers");
} // namespace

MyThread::MyThread()
    : RealtimeThread ("Sequencer")
{
    for (const auto& shape : shapes)
    {
        auto& table = this->*shape.table;

        for (int i = 0; i < tableSize; ++i)
            table[(size_t) i] = shape.entry (i);
    }

    currentTable = sineTable.data();
}

MyThread::~MyThread()
{
    // Never kill: ask, and wait for the step in progress to end.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void MyThread::setLfoWaveform (int waveform)
{
    if (juce::isPositiveAndBelow (waveform, waveformCount))
        currentTable = (this->*shapes[(size_t) waveform].table).data();
}

void MyThread::resetIndex()
{
    index = 0;
}

void MyThread::runAtTopPriority()
{
    beginRun (juce::Time::getMillisecondCounterHiRes());

    while (! threadShouldExit())
    {
        step (&juce::Time::getMillisecondCounterHiRes);

        // A plain pause: the step period is this plus the step's own time, and
        // the position follows the measured time, not the count of steps.
        juce::Thread::sleep (1000 / updatesPerSecond.load());
    }
}

void MyThread::beginRun (double nowMs)
{
    index = 0;
    motion = {};
    lastTimeMs = nowMs;
    // A pointer that came while stopped is no restart of this run.
    restartsSeen = beatLine.getRestarts();
}

bool MyThread::tookRestart() noexcept
{
    const auto restarts = beatLine.getRestarts();

    if (restarts == restartsSeen)
        return false;

    restartsSeen = restarts;
    return true;
}

void MyThread::sendValueAtCurrentPosition (int position)
{
    const double tableValue = currentTable.load()[position];
    const int value = controllerValueFor (tableValue, depth.load(), centerValue.load());
    // Channels below 1 send on channel 1, above 16 on 16. Limited here because
    // the framework subtracts one before it limits, which overflows for the lowest int.
    const int channel = juce::jlimit (1, 16, midiChannel.load());
    const auto message = juce::MidiMessage::controllerEvent (channel, ccNumber.load(), value);

    if (auto* device = midiDevice.load())
        device->sendMidiMessage (message);
}

//==============================================================================
float MyThread::sineEntry (int i) noexcept
{
    // The nine-digit constant, not full-precision pi, shapes the table's values.
    const double x = (double) i * 2.0 * 3.14159265 / (double) tableSize;
    return (float) ((std::sin (x) + 1.0) * 0.5);
}

float MyThread::squareEntry (int i) noexcept
{
    return i <= tableSize / 2 ? 0.0f : 1.0f;
}

float MyThread::sawEntry (int i) noexcept
{
    return (float) ((double) i / (double) tableSize);
}

float MyThread::triangleEntry (int i) noexcept
{
    if (i <= tableSize / 2)
        return (float) (((double) i / (double) tableSize) * 2.0);

    return (float) (((double) i / -(double) tableSize + 1.0) * 2.0);
}

int MyThread::controllerValueFor (double tableValue, double depth, int centerValue) noexcept
{
    const double a = tableValue * depth;
    const double b = a * 128.0;
    const double c = depth * -63.0;
    const double v = (b + c) + (double) centerValue;

    if (std::isnan (v) || v < 0.0)
        return 0;

    return (int) std::min (127.0, v);
}

std::optional<double> MyThread::entriesFor (double elapsedMs, int syncMode, double rate, double clockBeatRate, int divider) noexcept
{
    if (syncMode == toIndex (SyncMode::internal))
        return (elapsedMs * ((double) tableSize * rate)) / 1000.0;

    if (syncMode == toIndex (SyncMode::external))
        return (elapsedMs * (((double) tableSize * clockBeatRate) / (double) divider)) / 1000.0;

    return std::nullopt;
}

int MyThread::positionForBeats (double beats, int divider) noexcept
{
    const double cycles = beats / (double) std::max (1, divider);
    const double phase = cycles - std::floor (cycles);

    if (! (phase >= 0.0 && phase < 1.0))
        return 0;

    return std::min (tableSize - 1, (int) (phase * tableSize));
}

MyThread::Motion MyThread::advanceFor (std::optional<double> x, Motion previous) noexcept
{
    if (! x.has_value())
        return previous;

    if (! std::isfinite (*x) || *x < 0.0)
        return { 0, previous.fraction };

    // Carry the part of an entry that this step cannot move to the next one,
    // so the LFO keeps its frequency whatever the step period.
    const double total = *x + previous.fraction;
    const double whole = std::floor (total);
    return { (int) std::fmod (whole, (double) tableSize), total - whole };
}
