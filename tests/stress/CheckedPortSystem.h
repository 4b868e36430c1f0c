#pragma once

#include "midi/ForwardingPortSystem.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

/** Stands between the program and another port system (the in-memory one) and
    checks every message on its way out: each must be a three-byte control
    change with a value 0..127, and no two generator runs may ever send side by
    side. Inputs and names pass through unchanged.

    A run is told apart by the thread it sends from: every thread that sends
    gets the next run number at its first send, so the numbers of the sends
    never go down unless an older run sends after a newer one has started
    sending, that is unless two runs overlap.

    Faults are counted, not asserted, so that the generator thread never
    stops in a check; the first one is kept for the report.
*/
class CheckedPortSystem : public ForwardingPortSystem
{
public:
    explicit CheckedPortSystem (MidiPortSystem& portsToCheck);

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

    /** Counts a fault found elsewhere, on any thread. */
    void reportFault (const std::string& description);

    /** Makes the calling thread's next send the start of a new run, for a test
        that steps the generator on its own thread.
    */
    static void beginRunOnThisThread();

    std::uint64_t getSendCount() const noexcept { return sendCount.load(); }
    std::uint64_t getRunCount() const noexcept { return runCount.load(); }
    std::uint64_t getFaultCount() const noexcept { return faultCount.load(); }
    std::string getFirstFault() const;

private:
    class CheckedOutput;

    void check (const juce::MidiMessage& message);

    std::atomic<std::uint64_t> sendCount { 0 };
    std::atomic<std::uint64_t> runCount { 0 };
    std::atomic<std::uint64_t> newestRun { 0 };
    std::atomic<std::uint64_t> faultCount { 0 };

    mutable std::mutex faultLock;
    std::string firstFault;
};
