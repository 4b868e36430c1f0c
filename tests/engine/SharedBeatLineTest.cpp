/*
 * Checks that SharedBeatLine hands a line from one thread to another whole, and that it counts
 * restarts. One thread publishes lines while another keeps reading them. Each line's fields are
 * fixed multiples of its first, so a read that mixes two lines shows at once. Restart publishes
 * are counted, and the stamp of the latest is kept.
 */
#include "engine/SharedBeatLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (SharedBeatLine, AReaderNeverSeesHalfOfOneLineAndHalfOfAnother)
{
    // Each line's three values tell which line they belong to.
    SharedBeatLine shared;
    std::atomic<bool> done { false };
    std::atomic<long> torn { 0 }, reads { 0 };

    std::thread reader ([&] {
        while (! done.load())
        {
            const auto line = shared.read();

            // Line k holds { k, 2k, 3k }, so a read whose beats or rate disagree with its originMs
            // mixes two lines. The exact comparison holds because these small integer multiples
            // are exact in double.
            if (line.originBeats != line.originMs * 2.0 || line.beatsPerMs != line.originMs * 3.0)
                ++torn;

            ++reads;
        }
    });

    for (int k = 1; k <= 200000; ++k)
        shared.publish ({ (double) k, 2.0 * k, 3.0 * k });

    // The writer never waits for the reader, nor the reader for the writer.
    while (reads.load() < 1000)
        std::this_thread::yield();

    done = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    // After the join, read returns the last of the 200000 publishes.
    EXPECT_EQ (shared.read().originMs, 200000.0);
}

TEST (SharedBeatLine, CountsEachRestartWithTheStampOfItsLine)
{
    SharedBeatLine shared;
    EXPECT_EQ (shared.getRestarts(), 0u);

    shared.publish ({ 10.0, 5.0, 0.001 });
    EXPECT_EQ (shared.getRestarts(), 0u);

    // Only a publish flagged true counts as a restart; the plain publish just before did not.
    shared.publish ({ 20.0, 0.0, 0.0 }, true);
    shared.publish ({ 30.0, 0.0, 0.0 }, true);
    EXPECT_EQ (shared.getRestarts(), 2u);
    EXPECT_EQ (shared.getRestartMs(), 30.0);
    // The pointer's line has a rate of 0, so it stands at beat 0 after its stamp.
    EXPECT_EQ (shared.read().beatsAt (35.0), 0.0);
}
} // namespace
