#include "engine/ProcessingCore.h"
#include "midi/MidiDevice.h"

#include "CheckedPortSystem.h"
#include "Flood.h"
#include "InMemoryMidiPortSystem.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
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
    const auto rounds = numberFromEnvironment ("ONDULO_TEARDOWN_ROUNDS", 1000);

    InMemoryMidiPortSystem memory ({ "Clock" }, { "Synth" });
    CheckedPortSystem ports (memory);
    Flood flood (memory, "Clock");

    std::atomic<long long> round { 0 };
    Watchdog watchdog;
    watchdog.watch ("teardown", [&]
                    { return std::optional<std::uint64_t> ((std::uint64_t) round.load()); });
    watchdog.watch ("flood", [&]
                    { return std::optional<std::uint64_t> (flood.delivered.load()); });
    watchdog.start();

    for (; round < rounds; ++round)
    {
        // Built as the panel builds them: the core is linked before it starts.
        auto device = std::make_unique<MidiDevice> (ports);
        auto core = std::make_unique<ProcessingCore>();
        device->setProcessingCore (core.get());
        core->midiDevice = device.get();
        core->start();
        device->setMidiOutput (0);
        device->setMidiInputSync (0);

        // Under load: this generator has sent and this input has received.
        const auto sendsBefore = ports.getSendCount();
        const auto receivedBefore = flood.received.load();
        const bool loaded = waitFor ([&]
                                     { return ports.getSendCount() > sendsBefore && flood.received.load() > receivedBefore; });

        device->closeMidiInputSync();
        core.reset();
        device.reset();

        ASSERT_TRUE (loaded) << "round " << round.load();

        ASSERT_EQ (memory.getOpenInputCount(), 0);
        ASSERT_EQ (memory.getOpenOutputCount(), 0);
        memory.clearSent();
        memory.clearEvents();
    }

    watchdog.stop();
    std::printf ("teardown: %lld rounds, %llu messages sent by %llu runs, %llu deliveries (%llu received), longest stall %d ms\n",
                 round.load(),
                 (unsigned long long) ports.getSendCount(),
                 (unsigned long long) ports.getRunCount(),
                 (unsigned long long) flood.delivered.load(),
                 (unsigned long long) flood.received.load(),
                 watchdog.getLongestStallMs());

    EXPECT_EQ (ports.getFaultCount(), 0u) << ports.getFirstFault();
}
} // namespace
