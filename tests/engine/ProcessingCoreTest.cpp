#include "engine/ProcessingCore.h"
#include "engine/LinkedEngine.h"
#include "midi/MidiDevice.h"

#include "InMemoryMidiPortSystem.h"
#include "UnprivilegedChild.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace
{
/** A core linked to a port manager with an open output in memory, as the panel builds it. */
class CoreFixture : public ::testing::Test
{
protected:
    CoreFixture() { device.setMidiOutput (0); }

    bool waitForMessages (size_t count)
    {
        return waitFor ([&] { return ports.getSentCount() >= count; });
    }

    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    LinkedEngine engine { ports };
    MidiDevice& device = engine.getMidiDevice();
    ProcessingCore& core = engine.getProcessingCore();
};

TEST_F (CoreFixture, StartedCoreSendsFromTheFirstEntryAndStopEndsTheRun)
{
    EXPECT_FALSE (core.isRunning());
    core.start();
    EXPECT_TRUE (core.isRunning());
    EXPECT_EQ (core.thread.midiDevice.load(), &device);
    ASSERT_TRUE (waitForMessages (3));

    core.stop();
    EXPECT_FALSE (core.isRunning());

    const auto sent = ports.getSent();
    EXPECT_EQ (sent.front().message.getControllerValue(), 64);
    EXPECT_TRUE (sent.front().message.isController());

    // The thread has ended: nothing more goes out.
    EXPECT_EQ (ports.getSentCount(), sent.size());
}

TEST_F (CoreFixture, StopWhileStoppedReturnsAndStartAfterStopBeginsAtTheFirstEntry)
{
    core.stop();
    core.thread.setLfoWaveform (2); // saw: entry 0 sends 0, later entries more
    core.thread.rate = 12.0;

    core.start();
    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() > 10000; }));
    core.stop();
    core.stop();

    ports.clearSent();
    core.start();
    ASSERT_TRUE (waitForMessages (1));
    EXPECT_EQ (ports.getSent().front().message.getControllerValue(), 0);
}

TEST_F (CoreFixture, ARunningGeneratorPausesBetweenSends)
{
    // The pause is a lower bound on the gap between two sends, whatever the load.
    for (const auto& [updatesPerSecond, pauseMs] : { std::pair { 100, 10.0 }, std::pair { 25, 40.0 } })
    {
        core.thread.updatesPerSecond = updatesPerSecond;
        ports.clearSent();
        core.start();
        ASSERT_TRUE (waitForMessages (12));
        core.stop();

        const auto sent = ports.getSent();
        double shortestGap = pauseMs;

        for (size_t i = 1; i < sent.size(); ++i)
            shortestGap = std::min (shortestGap, sent[i].timeMs - sent[i - 1].timeMs);

        // The counter has microsecond ticks: allow for the rounding of two readings.
        EXPECT_GE (shortestGap, pauseMs - 0.002) << updatesPerSecond << " updates a second";
    }
}

TEST_F (CoreFixture, StartWhileRunningKeepsThePosition)
{
    core.start();
    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() >= 1000; }));

    // At 0.1 Hz a new run would be back near entry 0 for seconds.
    const int before = core.thread.index.load();
    core.start();
    EXPECT_GE (core.thread.index.load(), before);
    EXPECT_TRUE (core.isRunning());
}

TEST_F (CoreFixture, RestartBeginsARunningGeneratorAgainAndLeavesAStoppedOneStopped)
{
    core.start();
    ASSERT_TRUE (waitFor ([&] { return core.thread.index.load() >= 5000; }));

    core.restartIfRunning();
    EXPECT_TRUE (core.isRunning());
    EXPECT_LT (core.thread.index.load(), 5000);

    core.stop();
    const auto count = ports.getSentCount();
    core.restartIfRunning();
    EXPECT_FALSE (core.isRunning());
    EXPECT_EQ (ports.getSentCount(), count);
}

TEST_F (CoreFixture, StartAndStopFromTwoThreadsAtOnceNeverBreakTheCore)
{
    auto hammer = [this] (unsigned seed) {
        std::mt19937 random (seed);

        for (int i = 0; i < 150; ++i)
        {
            switch (random() % 3)
            {
                case 0:
                    core.start();
                    break;
                case 1:
                    core.stop();
                    break;
                default:
                    core.restartIfRunning();
                    break;
            }
        }
    };

    std::thread other (hammer, 1u);
    hammer (2u);
    other.join();

    core.stop();
    ports.clearSent();
    core.start();
    ASSERT_TRUE (waitForMessages (2));
    EXPECT_EQ (ports.getSent().front().message.getControllerValue(), 64);
}

TEST_F (CoreFixture, OffWhileAPositionPointerRestartsLeavesTheGeneratorStopped)
{
    // A restart waits up to a step for the old run to end: an off pressed in
    // that time must still be the last word.
    for (int round = 0; round < 5; ++round)
    {
        core.start();
        std::atomic<int> restarts { 0 };
        std::atomic<bool> done { false };
        std::thread midiThread ([&] {
            while (! done)
            {
                core.restartIfRunning();
                ++restarts;
            } });

        ASSERT_TRUE (waitFor ([&] { return restarts.load() >= 3; }));
        core.stop();
        const bool stoppedAtOnce = ! core.isRunning();
        done = true;
        midiThread.join();

        EXPECT_TRUE (stoppedAtOnce) << "round " << round;
        EXPECT_FALSE (core.isRunning()) << "round " << round;
        core.stop();
    }
}

TEST (ProcessingCore, DestroyingARunningCoreEndsTheGeneratorFirst)
{
    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    MidiDevice device (ports);
    device.setMidiOutput (0);

    for (int i = 0; i < 5; ++i)
    {
        auto core = std::make_unique<ProcessingCore>();
        core->midiDevice = &device;
        core->start();
        const auto target = ports.getSentCount() + 1;
        ASSERT_TRUE (waitFor ([&] { return ports.getSentCount() >= target; }));
        core.reset();
    }

    // Nothing sends once the cores are gone.
    const auto count = ports.getSentCount();
    device.setMidiOutput (0);
    EXPECT_EQ (ports.getSentCount(), count);
}

TEST (ProcessingCore, WhereRealTimeIsRefusedTheGeneratorStillStartsAndSends)
{
    // As root the system grants real time; a normal user's process is refused it.
    if (! UnprivilegedChild::isThisProcess())
    {
        EXPECT_TRUE (UnprivilegedChild::runThisTest());
        return;
    }

    ASSERT_FALSE (UnprivilegedChild::canScheduleRealtime());

    InMemoryMidiPortSystem ports { {}, { "Synth" } };
    LinkedEngine engine (ports);
    engine.getMidiDevice().setMidiOutput (0);

    engine.getProcessingCore().start();
    ASSERT_TRUE (engine.getProcessingCore().isRunning());
    EXPECT_TRUE (waitFor ([&] { return ports.getSentCount() >= 3; },
                          30000));
}
} // namespace
