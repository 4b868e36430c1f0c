/*
 * Tests that the shared checks catch what they should. isMeasuredTempo is tried on tempos of
 * whole-millisecond beats and on near misses. CheckedPortSystem is tried on sends from successive
 * threads, on interleaved threads and on messages that are no three-byte control change. The
 * Watchdog is tried on a probe whose value never changes, and on probes that move or report
 * nothing.
 */
#include "CheckedPortSystem.h"
#include "InMemoryMidiPortSystem.h"
#include "Invariants.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

// The checks of the stress test, the teardown test and the fuzzer must catch
// what they are there to catch.
namespace
{
TEST (Checks, TellAMeasuredTempoFromAnyOtherValue)
{
    struct Case
    {
        double value;
        bool measured;
    };

    // 1000/479 is a 479 ms beat and 1000/4294967295 the longest beat. 2.0000001 rounds to a 500 ms
    // beat, but 1000/500 is 2.0 and not equal, so it fails. 1.0e-300 passes the range test, but
    // its beat is far beyond 2^32 - 1 ms.
    for (const auto& c : { Case { 2.0, true },
                           Case { 1000.0 / 479.0, true },
                           Case { 0.1, true },
                           Case { 1000.0, true },
                           Case { 1000.0 / 4294967295.0, true },
                           Case { 2.0000001, false },
                           Case { 1000.5, false },
                           Case { 0.0, false },
                           Case { -2.0, false },
                           Case { 1.0e-300, false },
                           Case { std::numeric_limits<double>::infinity(), false },
                           Case { std::numeric_limits<double>::quiet_NaN(), false } })
        EXPECT_EQ (invariants::isMeasuredTempo (c.value), c.measured) << c.value;
}

class CheckedSends : public ::testing::Test
{
protected:
    // Opens the first output the in-memory system lists, through the checked system, so every send
    // in these tests goes through check.
    CheckedSends() { output = ports.openOutput (ports.getOutputs()[0].identifier); }

    void sendFromNewThread()
    {
        // A fresh thread has no run number yet, so its send starts a new run; joining before
        // returning keeps the runs one after another.
        std::thread ([this] { output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 64)); })
            .join();
    }

    InMemoryMidiPortSystem memory { {}, { "Synth" } };
    CheckedPortSystem ports { memory };
    std::unique_ptr<MidiPortSystem::Output> output;
};

TEST_F (CheckedSends, PassRunsThatFollowEachOtherAndTheirMessagesOn)
{
    sendFromNewThread();
    sendFromNewThread();
    sendFromNewThread();

    EXPECT_EQ (ports.getFaultCount(), 0u) << ports.getFirstFault();
    // Three threads get three rising run numbers, so newestRun only rises and no fault is counted.
    EXPECT_EQ (ports.getRunCount(), 3u);
    EXPECT_EQ (memory.getSentCount(), 3u);
}

TEST_F (CheckedSends, CatchAnOlderRunThatSendsAfterANewerOne)
{
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int turn = 0;

    // Each send waits until turn equals its number and holds turnLock while sending, so the sends
    // happen strictly in the order 0, 1, 2.
    const auto sendOnTurn = [&] (int mine) {
        std::unique_lock<std::mutex> lock (turnLock);
        turnChanged.wait (lock, [&] { return turn == mine; });
        output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 64));
        ++turn;
        turnChanged.notify_all();
    };

    // The first run sends, the second starts sending, then the first sends again.
    std::thread older ([&] {
        sendOnTurn (0);
        sendOnTurn (2);
    });
    std::thread newer ([&] { sendOnTurn (1); });
    older.join();
    newer.join();

    // The older thread got run n and the newer n+1; the turn-2 send finds newestRun at n+1, which
    // gives exactly one fault.
    EXPECT_EQ (ports.getFaultCount(), 1u);
    EXPECT_NE (ports.getFirstFault().find ("side by side"), std::string::npos) << ports.getFirstFault();
}

TEST_F (CheckedSends, CatchWhatIsNoControlChange)
{
    // The note-on fails the status test, the four bytes fail the size test, and 0x80 as value
    // fails the 7-bit test: three faults.
    output->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    const juce::uint8 tooLong[] = { 0xb0, 7, 64, 0 };
    output->sendMessageNow (juce::MidiMessage (tooLong, 4));
    const juce::uint8 badValue[] = { 0xb0, 7, 0x80 };
    output->sendMessageNow (juce::MidiMessage (badValue, 3));

    EXPECT_EQ (ports.getFaultCount(), 3u);
}

TEST (WatchdogDeathTest, EndsTheProcessWhenAThreadStandsStill)
{
    // A threadsafe death test re-runs the test binary for the child, so the watchdog's thread
    // starts in a fresh process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The probe returns 7 forever, so once the limit given to the Watchdog passes, the process
    // must end with a message naming 'stuck'; the 10 s sleep leaves time for that.
    EXPECT_DEATH (
        {
            Watchdog watchdog (100);
            watchdog.watch ("stuck", [] { return std::optional<std::uint64_t> (7); });
            watchdog.start();
            std::this_thread::sleep_for (std::chrono::seconds (10));
        },
        "'stuck' has made no progress");
}

TEST (Watchdog, LeavesMovingAndIdleThreadsAlone)
{
    std::atomic<std::uint64_t> moving { 0 };
    Watchdog watchdog (100);
    watchdog.watch ("moving", [&] { return std::optional<std::uint64_t> (++moving); });
    // An empty optional stands for an idle probe, which must not count as a stall.
    watchdog.watch ("idle", [] { return std::optional<std::uint64_t>(); });
    watchdog.start();

    // Ten of its looks at the probes, at least, without a stall.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (moving.load() < 10 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    watchdog.stop();
    EXPECT_GE (moving.load(), 10u);
    // The moving probe differs at each look, so no stall may reach the limit of 100.
    EXPECT_LT (watchdog.getLongestStallMs(), 100);
}
} // namespace
