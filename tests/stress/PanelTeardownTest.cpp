#include "panel/MainComponent.h"

#include "CheckedPortSystem.h"
#include "Flood.h"
#include "InMemoryMidiPortSystem.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "Watchdog.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace
{
/** Every message posted so far, delivered on this, the message thread. */
bool deliverPostedMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { *delivered = true; });

    return waitFor ([&]
                    {
                        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                        return delivered->load(); });
}

juce::ComboBox* comboNamed (MainComponent& panel, const juce::String& name)
{
    for (auto* child : panel.getChildren())
        if (child->getName() == name)
            return dynamic_cast<juce::ComboBox*> (child);

    return nullptr;
}

/*  The window closes while the generator runs and clock floods into the sync
    input: the panel's destructor must close the input before the core goes, and
    end the generator before the port manager goes. Every other round closes it
    at once, before the messages the panel posted to itself have arrived.
*/
TEST (PanelTeardown, ClosingTheWindowUnderLoadLeavesNoThreadInFreedObjects)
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

    long long loadedRounds = 0;

    for (; round < rounds; ++round)
    {
        auto panel = std::make_unique<MainComponent> (ports);
        bool loaded = true;

        if (round % 2 == 0)
        {
            const auto sendsBefore = ports.getSendCount();
            const auto receivedBefore = flood.received.load();

            loaded = deliverPostedMessages();
            auto* input = comboNamed (*panel, "new combo box MidiInput");
            auto* output = comboNamed (*panel, "new combo box Midi Out");
            loaded = loaded && input != nullptr && output != nullptr;

            if (loaded)
            {
                output->setSelectedItemIndex (0, juce::sendNotificationSync);
                input->setSelectedItemIndex (0, juce::sendNotificationSync);
                loaded = waitFor ([&]
                                  { return ports.getSendCount() > sendsBefore && flood.received.load() > receivedBefore; });
                ++loadedRounds;
            }
        }

        panel.reset();

        // Whatever the panel had posted to itself arrives after it has gone.
        ASSERT_TRUE (deliverPostedMessages());
        ASSERT_TRUE (loaded) << "round " << round.load() << ": no sends or no clock before the teardown";
        ASSERT_EQ (memory.getOpenInputCount(), 0);
        ASSERT_EQ (memory.getOpenOutputCount(), 0);
        memory.clearSent();
        memory.clearEvents();
    }

    watchdog.stop();
    std::printf ("panel teardown: %lld rounds (%lld with ports open), %llu messages sent by %llu runs, "
                 "%llu deliveries (%llu received), longest stall %d ms\n",
                 round.load(),
                 loadedRounds,
                 (unsigned long long) ports.getSendCount(),
                 (unsigned long long) ports.getRunCount(),
                 (unsigned long long) flood.delivered.load(),
                 (unsigned long long) flood.received.load(),
                 watchdog.getLongestStallMs());

    EXPECT_EQ (ports.getFaultCount(), 0u) << ports.getFirstFault();
}
} // namespace

// The test's thread is the message thread; no component goes on the desktop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::LookAndFeel_V2 look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    const int result = RUN_ALL_TESTS();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
