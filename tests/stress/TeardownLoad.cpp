/*
 * Drives the rounds of the teardown test. The constructor points a watchdog at the round counter
 * and at the flood's deliveries. beginRound marks the cumulative send and receive counts,
 * waitUntilLoaded waits for both to pass those marks, and endRound clears the memory's records and
 * moves the round on.
 */
#include "TeardownLoad.h"

#include "TestEnvironment.h"
#include "WaitFor.h"

TeardownLoad::TeardownLoad()
    : rounds (numberFromEnvironment ("ONDULO_TEARDOWN_ROUNDS", 1000))
{
    watchdog.watch ("teardown", [this] { return std::optional<std::uint64_t> ((std::uint64_t) round.load()); });
    watchdog.watch ("flood", [this] { return std::optional<std::uint64_t> (flood.delivered.load()); });
    watchdog.start();
}

TeardownLoad::~TeardownLoad()
{
    watchdog.stop();
}

void TeardownLoad::endRound()
{
    // Cleared each round so the sent list and event log stay small over many rounds.
    memory.clearSent();
    memory.clearEvents();
    ++round;
}

void TeardownLoad::beginRound()
{
    // Both counts keep growing across rounds, so waitUntilLoaded compares against these marks
    // rather than against zero.
    sendsSeen = ports.getSendCount();
    receivedSeen = flood.received.load();
}

bool TeardownLoad::waitUntilLoaded()
{
    return waitFor ([this] { return ports.getSendCount() > sendsSeen && flood.received.load() > receivedSeen; });
}

std::string TeardownLoad::describe() const
{
    return std::to_string (round.load()) + " rounds, " + std::to_string (ports.getSendCount()) + " messages sent by "
           + std::to_string (ports.getRunCount()) + " runs, " + std::to_string (flood.delivered.load()) + " deliveries ("
           + std::to_string (flood.received.load()) + " received), longest stall " + std::to_string (watchdog.getLongestStallMs()) + " ms";
}
