#include "ClockPacer.h"

#include <cmath>
#include <random>
#include <time.h>

namespace
{
void sleepUntilMs (double momentMs)
{
    // The framework's millisecond counter reads CLOCK_MONOTONIC.
    const auto nanoseconds = (long long) std::llround (momentMs * 1.0e6);
    const timespec moment { (time_t) (nanoseconds / 1000000000), (long) (nanoseconds % 1000000000) };

    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &moment, nullptr) == EINTR)
    {
    }
}
} // namespace

ClockPacer::ClockPacer (InMemoryMidiPortSystem& portsToUse, juce::String sourceNameToUse, const MyMidiInputCallback& followerToUse, const MyThread& generatorToUse, Settings settingsToUse)
    : RealtimeThread ("Clock pacer"),
      ports (portsToUse),
      sourceName (std::move (sourceNameToUse)),
      follower (followerToUse),
      generator (generatorToUse),
      settings (settingsToUse)
{
    // Drawn before the run, so that the paced loop only sleeps and delivers.
    std::mt19937 random (settings.seed);
    std::uniform_real_distribution<double> jitter (-settings.jitterMs, settings.jitterMs);

    for (int i = 0; i < settings.clocks; ++i)
        offsetsMs.push_back (i * clockIntervalMs() + (settings.jitterMs > 0.0 ? jitter (random) : 0.0));

    clocks.reserve ((size_t) settings.clocks);
}

ClockPacer::~ClockPacer()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ClockPacer::waitUntilDone()
{
    waitForThreadToExit (-1);
}

void ClockPacer::runAtTopPriority()
{
    const auto clockMessage = juce::MidiMessage::midiClock();
    const double startMs = juce::Time::getMillisecondCounterHiRes() + 20.0;

    for (size_t i = 0; i < offsetsMs.size() && ! threadShouldExit(); ++i)
    {
        sleepUntilMs (startMs + offsetsMs[i]);

        Clock clock;
        clock.sentMs = juce::Time::getMillisecondCounterHiRes();
        ports.deliver (sourceName, clockMessage);

        // After a report the follower starts counting again from zero; so it
        // does after the first clock of all, which only sets the start.
        clock.reported = i > 0 && follower.getClockTempo().getTickCount() == 0;
        clock.tempo = generator.clockBeatRate.load();
        clocks.push_back (clock);
    }
}
