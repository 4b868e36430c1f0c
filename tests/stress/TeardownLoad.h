#pragma once

#include "CheckedPortSystem.h"
#include "Flood.h"
#include "InMemoryMidiPortSystem.h"
#include "Watchdog.h"

#include <atomic>
#include <string>

/** What the teardown tests run under: in-memory ports with a sync source
    "Clock" and an output "Synth", every send checked on its way out, a flood of
    clock into the source, and a watchdog over the rounds and the flood. The
    number of rounds comes from ONDULO_TEARDOWN_ROUNDS (1000).
*/
class TeardownLoad
{
public:
    TeardownLoad();
    ~TeardownLoad();

    bool hasRoundsLeft() const noexcept { return round.load() < rounds; }
    long long getRound() const noexcept { return round.load(); }
    void endRound();

    /** Takes note of what has been sent and received so far. */
    void beginRound();

    /** Waits until a generator has sent and an input has received since the
        round began; false after a few seconds without.
    */
    bool waitUntilLoaded();

    std::string describe() const;

    InMemoryMidiPortSystem memory { { "Clock" }, { "Synth" } };
    CheckedPortSystem ports { memory };

private:
    const long long rounds;
    std::atomic<long long> round { 0 };
    std::uint64_t sendsSeen = 0;
    std::uint64_t receivedSeen = 0;

    Flood flood { memory, "Clock" };
    Watchdog watchdog;
};
