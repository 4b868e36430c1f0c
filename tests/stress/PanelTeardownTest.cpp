#include "panel/MainComponent.h"

#include "TeardownLoad.h"
#include "WaitFor.h"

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
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });

    return waitFor ([&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return delivered->load();
    });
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
    TeardownLoad load;
    int roundsWithPorts = 0;

    while (load.hasRoundsLeft())
    {
        load.beginRound();

        auto panel = std::make_unique<MainComponent> (load.ports);
        bool loaded = true;

        if (load.getRound() % 2 == 0)
        {
            loaded = deliverPostedMessages();
            auto* input = comboNamed (*panel, "new combo box MidiInput");
            auto* output = comboNamed (*panel, "new combo box Midi Out");
            loaded = loaded && input != nullptr && output != nullptr;

            if (loaded)
            {
                output->setSelectedItemIndex (0, juce::sendNotificationSync);
                input->setSelectedItemIndex (0, juce::sendNotificationSync);
                loaded = load.waitUntilLoaded();
                ++roundsWithPorts;
            }
        }

        panel.reset();

        // Whatever the panel had posted to itself arrives after it has gone.
        ASSERT_TRUE (deliverPostedMessages());
        ASSERT_TRUE (loaded) << "round " << load.getRound() << ": no sends or no clock before the teardown";
        ASSERT_EQ (load.memory.getOpenInputCount(), 0);
        ASSERT_EQ (load.memory.getOpenOutputCount(), 0);
        load.endRound();
    }

    std::printf ("panel teardown: %s, %d of them with ports open\n", load.describe().c_str(), roundsWithPorts);
    EXPECT_EQ (load.ports.getFaultCount(), 0u) << load.ports.getFirstFault();
}
} // namespace
