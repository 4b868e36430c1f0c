/*
 * Wraps each output opened through the inner port system so that every send is checked before it
 * goes on. The message must pass invariants::isControlChange, and the sending thread's run must
 * not be older than the newest run seen so far. A thread gets its run number from a process-wide
 * counter at its first send, and newestRun is raised to it by compare-exchange. Every fault is
 * counted by reportFault, which keeps only the first description, under a lock.
 */
#include "CheckedPortSystem.h"

#include "Invariants.h"

namespace
{
// File-scope, so run numbers keep rising across every CheckedPortSystem in the process.
std::atomic<std::uint64_t> lastRunNumber { 0 };
thread_local std::uint64_t runOfThisThread = 0;
} // namespace

class CheckedPortSystem::CheckedOutput : public ForwardingPortSystem::ForwardingOutput
{
public:
    CheckedOutput (CheckedPortSystem& ownerToUse, std::unique_ptr<Output> outputToUse)
        : ForwardingOutput (std::move (outputToUse)), owner (ownerToUse)
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        owner.check (message);
        port->sendMessageNow (message);
    }

private:
    CheckedPortSystem& owner;
};

CheckedPortSystem::CheckedPortSystem (MidiPortSystem& portsToCheck)
    : ForwardingPortSystem (portsToCheck)
{
}

std::unique_ptr<MidiPortSystem::Output> CheckedPortSystem::openOutput (const juce::String& identifier)
{
    auto output = inner.openOutput (identifier);

    if (output == nullptr)
        return nullptr;

    return std::make_unique<CheckedOutput> (*this, std::move (output));
}

void CheckedPortSystem::reportFault (const std::string& description)
{
    // Only the call that moves the count from 0 stores its text; later faults are only counted.
    if (faultCount++ == 0)
    {
        const std::lock_guard<std::mutex> lock (faultLock);
        firstFault = description;
    }
}

void CheckedPortSystem::beginRunOnThisThread()
{
    runOfThisThread = 0;
}

std::string CheckedPortSystem::getFirstFault() const
{
    const std::lock_guard<std::mutex> lock (faultLock);
    return firstFault;
}

void CheckedPortSystem::check (const juce::MidiMessage& message)
{
    ++sendCount;

    if (! invariants::isControlChange (message))
        reportFault ("sent a message that is no control change: " + message.getDescription().toStdString()
                     + " (" + juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toStdString() + ")");

    if (runOfThisThread == 0)
    {
        runOfThisThread = ++lastRunNumber;
        ++runCount;
    }

    auto newest = newestRun.load();

    // Raises newestRun unless a newer run is already there; a failed exchange reloads newest, and
    // the loop ends once newest is not smaller.
    while (newest < runOfThisThread && ! newestRun.compare_exchange_weak (newest, runOfThisThread))
    {
    }

    // Example: run 1 sends, run 2 sends (newest 2), then run 1 sends again: 1 < 2 gives one fault.
    if (runOfThisThread < newest)
        reportFault ("two generator runs sent side by side: run " + std::to_string (runOfThisThread)
                     + " sent after run " + std::to_string (newest));
}
