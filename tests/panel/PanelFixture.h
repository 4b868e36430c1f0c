/*
 * Sets up a MainComponent on in-memory MIDI ports and lets each test drive it from its own thread,
 * which is the message thread. Helpers drain posted messages, click buttons through the loop, read
 * combo box items and find child widgets by component name or by creation order. The named
 * accessors wrap those lookups, and core() and lfo() reach the panel's processing objects.
 */
#pragma once

#include "engine/ProcessingCore.h"
#include "panel/MainComponent.h"

#include "InMemoryMidiPortSystem.h"

#include <gtest/gtest.h>

#include <memory>

/** A panel on in-memory ports, driven from the test as the message thread. */
class PanelFixture : public ::testing::Test
{
protected:
    /* Tests may pass other port names; both lists are moved into the in-memory port system before
       the panel is built on it. */
    explicit PanelFixture (juce::StringArray inputNames = { "Midi Through Port-0", "Clock Box", "Keys" },
                           juce::StringArray outputNames = { "Midi Through Port-0", "Synth", "Drum Machine" })
        : ports (std::move (inputNames), std::move (outputNames)),
          panel (std::make_unique<MainComponent> (ports))
    {
    }

    /** Delivers every message posted so far: a marker posted now arrives after them. */
    static void deliverPostedMessages()
    {
        /* The flag is shared with the callback, so a marker that arrives after a timeout still
           writes to live memory. */
        auto delivered = std::make_shared<bool> (false);
        /* Messages are delivered in the order they were posted, so once this marker runs,
           everything queued before it has run too. */
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        /* A five-second limit makes a stalled loop fail the test instead of hanging it. */
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (! *delivered && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        /* An ASSERT here returns only from this helper; the calling test goes on after the failure
           is recorded. */
        ASSERT_TRUE (*delivered) << "the message loop did not deliver its messages";
    }

    /** Clicks as the user does: the click arrives through the message loop. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        /* The click is posted rather than handled at once, so it takes effect only when the loop
           is drained here. */
        deliverPostedMessages();
    }

    /** The list's item texts in order; every ID must be its position + 1. */
    static juce::StringArray itemsOf (const juce::ComboBox& list)
    {
        juce::StringArray items;

        for (int i = 0; i < list.getNumItems(); ++i)
        {
            /* A non-fatal check, so every item is still collected and a wrong ID is reported per
               item. */
            EXPECT_EQ (list.getItemId (i), i + 1) << list.getName() << ", item " << i;
            items.add (list.getItemText (i));
        }

        return items;
    }

    /** The one widget with this component name. */
    template <typename Widget>
    Widget& widget (const juce::String& componentName) const
    {
        Widget* found = nullptr;
        int matches = 0;

        for (auto* child : panel->getChildren())
        {
            if (child->getName() == componentName)
            {
                /* Every child with the name is counted, even one the cast rejects, so a duplicate
                   name or a wrong type fails below. */
                found = dynamic_cast<Widget*> (child);
                ++matches;
            }
        }

        if (matches != 1 || found == nullptr)
        {
            ADD_FAILURE() << "no single widget of this kind named " << componentName;
            /* ADD_FAILURE does not stop the test, so throwing ends it; gtest records the exception
               as a failure. */
            throw std::runtime_error ("no such widget");
        }

        return *found;
    }

    /** The widget with this number in the order of creation, from 1. */
    template <typename Widget>
    Widget& widgetNumber (int number) const
    {
        /* Number 1 is child index 0; an index out of range gives nullptr, which the check below
           also catches. */
        auto* found = dynamic_cast<Widget*> (panel->getChildComponent (number - 1));

        if (found == nullptr)
        {
            ADD_FAILURE() << "widget " << number << " is not of the expected kind";
            throw std::runtime_error ("no such widget");
        }

        return *found;
    }

    juce::Slider& rateSlider() const { return widget<juce::Slider> ("slider Rate"); }
    juce::Slider& dividerSlider() const { return widget<juce::Slider> ("slider Divider"); }
    juce::Slider& depthSlider() const { return widget<juce::Slider> ("slider Depth"); }
    juce::Slider& centerValSlider() const { return widget<juce::Slider> ("new slider CenterVal"); }
    juce::Slider& ccSlider() const { return widget<juce::Slider> ("new slider OutCC"); }
    juce::ComboBox& waveformCombo() const { return widget<juce::ComboBox> ("combo box Waveform1"); }
    juce::ComboBox& midiInputCombo() const { return widget<juce::ComboBox> ("new combo box MidiInput"); }
    juce::ComboBox& midiOutputCombo() const { return widget<juce::ComboBox> ("new combo box Midi Out"); }
    juce::ComboBox& channelCombo() const { return widget<juce::ComboBox> ("new combo OutCh"); }
    juce::Button& rescanButton() const { return widget<juce::Button> ("new button rescan"); }
    juce::Button& internalSyncToggle() const { return widget<juce::Button> ("new toggle button Sync Internal"); }
    juce::Button& externalSyncToggle() const { return widget<juce::Button> ("new toggle button Sync External"); }
    juce::Button& setupButton() const { return widget<juce::Button> ("new button Setup"); }
    juce::Button& activeToggle() const { return widget<juce::Button> ("new toggle Button Midi Active"); }
    juce::Label& rateLabel() const { return widget<juce::Label> ("new label rate"); }
    juce::Label& dividerLabel() const { return widget<juce::Label> ("new label divider"); }

    ProcessingCore& core() const { return panel->getProcessingCore(); }
    MyThread& lfo() const { return core().thread; }

    /* Declared before panel so the ports exist when the panel is built on them, and are destroyed
       after it. */
    InMemoryMidiPortSystem ports;
    std::unique_ptr<MainComponent> panel;
};
