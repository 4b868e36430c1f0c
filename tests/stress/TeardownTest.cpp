#include "engine/LinkedEngine.h"

#include "TeardownLoad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
/*  The engine and the ports built and taken down again and again in the
    program's order, while the generator runs and clock floods into the sync
    input: close the input, then destroy the core, then the port manager.
*/
TEST (Teardown, TheProgramsOrderKeepsBothThreadsAwayFromFreedObjects)
{
    TeardownLoad load;

    while (load.hasRoundsLeft())
    {
        load.beginRound();

        // Built as the panel builds them: the core is linked before it starts.
        auto engine = std::make_unique<LinkedEngine> (load.ports);
        engine->getProcessingCore().start();
        engine->getMidiDevice().setMidiOutput (0);
        engine->getMidiDevice().setMidiInputSync (0);

        const bool loaded = load.waitUntilLoaded();

        engine.reset();

        ASSERT_TRUE (loaded) << "round " << load.getRound() << ": no sends or no clock before the teardown";
        ASSERT_EQ (load.memory.getOpenInputCount(), 0);
        ASSERT_EQ (load.memory.getOpenOutputCount(), 0);
        load.endRound();
    }

    std::printf ("teardown: %s\n", load.describe().c_str());
    EXPECT_EQ (load.ports.getFaultCount(), 0u) << load.ports.getFirstFault();
}
} // namespace
