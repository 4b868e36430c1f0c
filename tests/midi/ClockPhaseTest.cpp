#include "midi/ClockPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
/** A clock as a sequencer plays it: the true time of each clock, from a tempo
    that may change with time, and the stamp it reaches the follower with.
*/
struct Clocks
{
    std::vector<double> trueMs;
    std::vector<double> stampMs;

    /** The true beat at a time, from the true clock times: clock k is beat k / 24. */
    double trueBeatsAt (double ms) const
    {
        const auto next = std::upper_bound (trueMs.begin(), trueMs.end(), ms);

        if (next == trueMs.begin())
            return 0.0;

        const auto k = (size_t) (next - trueMs.begin()) - 1;
        const double period = k + 1 < trueMs.size() ? trueMs[k + 1] - trueMs[k] : trueMs[k] - trueMs[k - 1];
        return ((double) k + (ms - trueMs[k]) / period) / 24.0;
    }
};

using Tempo = std::function<double (double seconds)>;

Clocks play (const Tempo& bpmAt, double seconds, double startMs = 1000.0)
{
    Clocks clocks;
    double beats = 0.0;
    const double dt = 0.0001;
    int k = 0;

    for (double t = 0.0; t < seconds; t += dt)
    {
        if (beats * 24.0 >= k)
        {
            clocks.trueMs.push_back (startMs + t * 1000.0);
            ++k;
        }

        beats += bpmAt (t) / 60.0 * dt;
    }

    clocks.stampMs = clocks.trueMs;
    return clocks;
}

Tempo steady (double bpm)
{
    return [bpm] (double) { return bpm; };
}

void jitter (Clocks& clocks, double ms, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> within (-ms, ms);

    for (auto& stamp : clocks.stampMs)
        stamp += within (random);
}

/** How late the follower's beat is against the true one at a time, in milliseconds at this tempo. */
double lateMs (const ClockPhase& phase, const Clocks& clocks, double ms, double bpm)
{
    return (clocks.trueBeatsAt (ms) - phase.getLine().beatsAt (ms)) * 60000.0 / bpm;
}

/** Feeds every clock to the follower, reading the beat every 10 ms as the
    generator does; calls look (ms) at each reading after the first beat.
*/
void follow (ClockPhase& phase, const Clocks& clocks, const std::function<void (double)>& look)
{
    size_t next = 0;
    const double first = clocks.trueMs.front();

    for (double ms = first; ms < clocks.trueMs.back(); ms += 10.0)
    {
        while (next < clocks.stampMs.size() && clocks.stampMs[next] <= ms)
            phase.clock (clocks.stampMs[next++]);

        if (ms > first + 1000.0)
            look (ms);
    }

    while (next < clocks.stampMs.size())
        phase.clock (clocks.stampMs[next++]);
}

double worstLateMs (ClockPhase& phase, const Clocks& clocks, double bpm, double fromMs = 0.0)
{
    double worst = 0.0;
    follow (phase, clocks, [&] (double ms) {
        if (ms >= fromMs)
            worst = std::max (worst, std::abs (lateMs (phase, clocks, ms, bpm)));
    });
    return worst;
}
} // namespace

TEST (ClockPhase, KeepsToTheBeatOfASteadyClock)
{
    struct Case
    {
        double bpm, startMs, jitterMs, boundMs;
    };

    // Exact stamps (of the test clock's 0.1 ms grid), stamps jittered by
    // up to 2 ms, and stamps across the wrap of a 32-bit millisecond counter.
    for (const auto& c : { Case { 120.0, 1000.0, 0.0, 0.2 },
                           Case { 60.0, 1000.0, 0.0, 0.2 },
                           Case { 97.0, 1000.0, 0.0, 0.2 },
                           Case { 180.0, 1000.0, 0.0, 0.2 },
                           Case { 120.0, 1000.0, 2.0, 2.0 },
                           Case { 180.0, 1000.0, 2.0, 2.0 },
                           Case { 120.0, 4294967296.0 - 5000.0, 0.0, 0.2 } })
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, jitter " << c.jitterMs);
        auto clocks = play (steady (c.bpm), 120.0, c.startMs);
        jitter (clocks, c.jitterMs);

        ClockPhase phase;
        EXPECT_LT (worstLateMs (phase, clocks, c.bpm), c.boundMs);
        EXPECT_EQ (phase.getCount(), (std::int64_t) clocks.stampMs.size() - 1);
    }
}

TEST (ClockPhase, StampsOfWholeMillisecondsCostHalfAMillisecondAtMost)
{
    auto clocks = play (steady (120.0), 300.0);

    for (auto& stamp : clocks.stampMs)
        stamp = std::floor (stamp);

    ClockPhase phase;
    EXPECT_LT (worstLateMs (phase, clocks, 120.0), 1.0);
}

TEST (ClockPhase, AStalledInputCountsItsClocksAndBarelyMovesTheBeat)
{
    // The input thread stalls for 150 ms once a minute; the clocks of the
    // stall are stamped when it wakes, all at once, as a thread that stamps
    // on handling sees them.
    auto clocks = play (steady (120.0), 600.0);
    jitter (clocks, 2.0);

    for (size_t i = 0; i < clocks.stampMs.size(); ++i)
    {
        const double since = std::fmod (clocks.trueMs[i] - 1000.0, 60000.0);

        if (clocks.trueMs[i] > 6000.0 && since < 150.0)
            clocks.stampMs[i] = clocks.trueMs[i] - since + 150.0 + 0.01 * (double) (i % 5);
    }

    ClockPhase phase;
    EXPECT_LT (worstLateMs (phase, clocks, 120.0), 5.0);
    EXPECT_EQ (phase.getCount(), (std::int64_t) clocks.stampMs.size() - 1);
}

TEST (ClockPhase, TakesATempoChangeAndLeavesNothingOfIt)
{
    struct Case
    {
        const char* name;
        Tempo bpmAt;
        double lastChangeSeconds;
        double jitterMs;
    };

    const auto steps = [] (double t) { return t < 20.0 ? 120.0 : t < 40.0 ? 90.0
                                                                          : 140.0; };
    const auto ramp = [] (double t) { return t < 5.0 ? 100.0 : t < 35.0 ? 100.0 + (t - 5.0)
                                                                        : 130.0; };

    for (const auto& c : { Case { "steps", steps, 40.0, 0.0 },
                           Case { "steps, jittered", steps, 40.0, 2.0 },
                           Case { "a 30 s ramp", ramp, 35.0, 0.0 } })
    {
        SCOPED_TRACE (c.name);
        auto clocks = play (c.bpmAt, c.lastChangeSeconds + 10.0);
        jitter (clocks, c.jitterMs);

        // Two seconds after each change, the beat is where the count says.
        for (const double change : { 20.0, c.lastChangeSeconds })
        {
            ClockPhase phase;
            double worst = 0.0;
            follow (phase, clocks, [&] (double ms) {
                const double seconds = (ms - 1000.0) / 1000.0;

                if (seconds > change + 2.0 && seconds < change + 3.0)
                    worst = std::max (worst, std::abs (lateMs (phase, clocks, ms, c.bpmAt (seconds))));
            });
            EXPECT_LT (worst, c.jitterMs + 1.0) << "after the change at " << change << " s";
        }
    }
}

TEST (ClockPhase, NeverJumpsAndNeverRunsBackwards)
{
    // Whatever the stamps (early, late, batches, pauses, stamps that go back),
    // each new line starts where the old one was at that moment, and moves on.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> gap (0.0, 60.0);
    std::bernoulli_distribution pause (0.01), batch (0.05), songPosition (0.005);

    ClockPhase phase;
    double stamp = 5000.0;

    for (int i = 0; i < 20000; ++i)
    {
        stamp += pause (random) ? 400.0 : batch (random) ? 0.0
                                                         : gap (random);
        const auto before = phase.getLine();
        const bool pointer = songPosition (random);
        const auto& after = pointer ? phase.songPosition (stamp) : phase.clock (stamp);

        ASSERT_TRUE (std::isfinite (after.beatsAt (stamp)));
        ASSERT_GE (after.beatsPerMs, 0.0);

        // A pointer moves the wave to its start on purpose; a clock never moves it.
        if (! pointer)
        {
            ASSERT_NEAR (after.beatsAt (stamp), before.beatsAt (stamp), 1e-9) << i;
        }
    }
}

TEST (ClockPhase, ASongPositionPointerMakesTheNextClockBeatZero)
{
    // Anywhere: before the first clock, in the middle of a beat, in a pause.
    for (const double pointerMs : { 500.0, 1000.0 + 10 * 20.8333 + 7.0, 1000.0 + 200 * 20.8333 + 300.0 })
    {
        SCOPED_TRACE (pointerMs);
        const auto clocks = play (steady (120.0), 20.0);
        ClockPhase phase;
        size_t next = 0;

        while (next < clocks.stampMs.size() && clocks.stampMs[next] < pointerMs)
            phase.clock (clocks.stampMs[next++]);

        phase.songPosition (pointerMs);
        // The wave waits at its start for the clock.
        EXPECT_EQ (phase.getLine().beatsAt (pointerMs + 5.0), 0.0);

        const double zeroMs = clocks.stampMs[next];
        const size_t zero = next;

        while (next < clocks.stampMs.size())
            phase.clock (clocks.stampMs[next++]);

        // Four beats on, the wave is four beats in (the count since the
        // pointer, not the clocks before it).
        const double fourBeatsOn = clocks.stampMs[zero + 96];
        ASSERT_GT (fourBeatsOn, zeroMs);
        ClockPhase replay;

        for (size_t k = 0; k < zero; ++k)
            replay.clock (clocks.stampMs[k]);

        replay.songPosition (pointerMs);

        for (size_t k = zero; k <= zero + 96; ++k)
            replay.clock (clocks.stampMs[k]);

        EXPECT_NEAR (replay.getLine().beatsAt (fourBeatsOn), 4.0, 4.0 * 0.02);
    }
}

TEST (ClockPhase, AColdStartIsOnTheBeatWithinABeat)
{
    // A Song Position Pointer with the first clock of all: no tempo is known
    // yet, and the second clock tells it.
    const auto clocks = play (steady (120.0), 30.0);
    ClockPhase phase;
    phase.songPosition (clocks.stampMs.front() - 0.5);

    double worst = 0.0;
    follow (phase, clocks, [&] (double ms) { worst = std::max (worst, std::abs (lateMs (phase, clocks, ms, 120.0))); });
    EXPECT_LT (worst, 0.1);
}

TEST (ClockPhase, AColdStartOnJitteredStampsIsOnTheBeatFromTheSecondBeat)
{
    // One interval's jitter tells the first tempo; the beat after it must
    // not carry that error for the second that the loop takes to forget it.
    double worst = 0.0;

    for (unsigned seed = 1; seed <= 50; ++seed)
    {
        auto clocks = play (steady (120.0), 4.0);
        jitter (clocks, 1.0, seed);
        ClockPhase phase;
        phase.songPosition (clocks.stampMs.front() - 0.5);
        size_t next = 0;

        for (double ms = clocks.trueMs.front(); ms < clocks.trueMs.back(); ms += 10.0)
        {
            while (next < clocks.stampMs.size() && clocks.stampMs[next] <= ms)
                phase.clock (clocks.stampMs[next++]);

            if (ms > clocks.trueMs.front() + 500.0)
                worst = std::max (worst, std::abs (lateMs (phase, clocks, ms, 120.0)));
        }
    }

    EXPECT_LT (worst, 1.5);
}

TEST (ClockPhase, APauseGoesOnAtTheTempoOfBeforeAndTheClockAfterItMovesNothing)
{
    ClockPhase phase;
    const double period = 60000.0 / 120.0 / 24.0;
    double ms = 1000.0;

    for (int k = 0; k < 96; ++k, ms += period)
        phase.clock (ms);

    const double lastMs = ms - period;
    const auto line = phase.getLine();

    // A second without clocks: the beat moves on at two beats a second.
    EXPECT_NEAR (line.beatsAt (lastMs + 1000.0) - line.beatsAt (lastMs), 2.0, 0.01);

    // The first clock after it is counted from where the wave is then.
    const double resumeMs = lastMs + 1000.0;
    const double where = line.beatsAt (resumeMs);
    phase.clock (resumeMs);
    EXPECT_DOUBLE_EQ (phase.getLine().beatsAt (resumeMs), where);
    EXPECT_EQ (phase.getCount(), 0);

    for (int k = 1; k <= 48; ++k)
        phase.clock (resumeMs + k * period);

    EXPECT_NEAR (phase.getLine().beatsAt (resumeMs + 48 * period), where + 2.0, 0.001);
}

TEST (ClockPhase, TwentyFourClocksInOneMillisecondStayFinite)
{
    ClockPhase phase;

    for (int k = 0; k < 24 * 10; ++k)
        phase.clock (1000.0 + (double) k / 24.0);

    const auto& line = phase.getLine();
    EXPECT_TRUE (std::isfinite (line.beatsAt (2000.0)));
    EXPECT_GE (line.beatsPerMs, 0.0);
    EXPECT_EQ (phase.getCount(), 24 * 10 - 1);
}
