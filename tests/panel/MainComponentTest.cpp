/*
 * Checks the panel that PanelFixture builds: its widgets in creation order with names, texts and
 * bounds, the slider ranges and list items, and the engine defaults it starts with. Further tests
 * check how its controls write the generator's settings, open ports, keep choices by name over a
 * rescan, swap rate and divider under sync, fold under Setup and restart the generator. A final
 * suite checks the order of teardown against the recorded port events. Most tests first call
 * deliverPostedMessages, since the start values and port lists arrive through posted messages.
 */
#include "PanelFixture.h"

#include "WaitFor.h"

#include <atomic>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
using Panel = PanelFixture;

// Widget kinds that isOfKind tells apart by a dynamic_cast to the matching JUCE class.
enum class Kind
{
    group,
    label,
    slider,
    combo,
    textButton,
    toggle
};

// ToggleButton does not derive from TextButton, so the textButton and toggle cases never both
// match one widget. The final return is reached only for a value outside the enum.
bool isOfKind (juce::Component& widget, Kind kind)
{
    switch (kind)
    {
        case Kind::group:
            return dynamic_cast<juce::GroupComponent*> (&widget) != nullptr;
        case Kind::label:
            return dynamic_cast<juce::Label*> (&widget) != nullptr;
        case Kind::slider:
            return dynamic_cast<juce::Slider*> (&widget) != nullptr;
        case Kind::combo:
            return dynamic_cast<juce::ComboBox*> (&widget) != nullptr;
        case Kind::textButton:
            return dynamic_cast<juce::TextButton*> (&widget) != nullptr;
        case Kind::toggle:
            return dynamic_cast<juce::ToggleButton*> (&widget) != nullptr;
    }

    return false;
}

// Returns the text on a widget's face: a group's title, a label's text, a combo box's text for no
// selection, or a button's caption. Sliders and anything else give an empty string, which is what
// the table lists for them.
juce::String shownText (juce::Component& widget)
{
    if (auto* group = dynamic_cast<juce::GroupComponent*> (&widget))
        return group->getText();

    if (auto* label = dynamic_cast<juce::Label*> (&widget))
        return label->getText();

    if (auto* combo = dynamic_cast<juce::ComboBox*> (&widget))
        return combo->getTextWhenNothingSelected();

    if (auto* button = dynamic_cast<juce::Button*> (&widget))
        return button->getButtonText();

    return {};
}

// One expected child of the panel. text is compared through shownText, so for a combo box it is
// the empty-selection text, not a chosen item.
struct WidgetRow
{
    Kind kind;
    const char* name;
    const char* text; // a combo box's text when nothing is selected
    juce::Rectangle<int> bounds;
};

// In the order of creation, which is the drawing order from the back.
const WidgetRow widgetTable[] = {
    { Kind::group, "LFO", "LFO", { 8, 0, 184, 126 } },
    { Kind::group, "new group midi", "MIDI Out", { 8, 131, 184, 80 } },
    { Kind::label, "new label", "", { 104, 131, 63, 16 } },
    { Kind::label, "new label divider", "Divider", { 14, 43, 45, 23 } },
    { Kind::slider, "slider Divider", "", { 16, 62, 40, 56 } },
    { Kind::slider, "new slider OutCC", "", { 120, 179, 64, 24 } },
    { Kind::slider, "slider Rate", "", { 16, 62, 40, 56 } },
    { Kind::slider, "slider Depth", "", { 63, 62, 48, 56 } },
    { Kind::label, "new label rate", "Rate/Hz", { 12, 43, 49, 24 } },
    { Kind::combo, "combo box Waveform1", "Sine", { 88, 17, 96, 23 } },
    { Kind::label, "new label waveform1", "Waveform", { 16, 17, 64, 23 } },
    { Kind::label, "new label sync", "Sync-Input", { 16, 251, 71, 24 } },
    { Kind::label, "new label", "Output", { 16, 147, 47, 24 } },
    { Kind::combo, "new combo box MidiInput", "Midi In", { 88, 251, 96, 24 } },
    { Kind::combo, "new combo box Midi Out", "Midi Out", { 72, 147, 112, 24 } },
    { Kind::textButton, "new button rescan", "Rescan Midi Devices", { 16, 288, 136, 24 } },
    { Kind::combo, "new combo OutCh", "1", { 72, 179, 40, 24 } },
    { Kind::group, "new group Sync", "Sync", { 8, 211, 184, 72 } },
    { Kind::toggle, "new toggle button Sync Internal", "internal", { 16, 227, 72, 23 } },
    { Kind::toggle, "new toggle button Sync External", "external", { 88, 227, 72, 23 } },
    { Kind::label, "new label channel", "Channel", { 16, 179, 48, 24 } },
    { Kind::label, "new label CC No", "CC #", { 116, 179, 32, 24 } },
    { Kind::label, "new label centerval", "CenterVal", { 110, 43, 56, 23 } },
    { Kind::slider, "new slider CenterVal", "", { 109, 62, 56, 56 } },
    { Kind::textButton, "new button Setup", "Setup", { 160, 100, 24, 16 } },
    { Kind::toggle, "new toggle Button Midi Active", "on/off", { 104, 127, 80, 23 } },
    { Kind::label, "new label depth", "Depth", { 67, 43, 38, 23 } },
    { Kind::textButton, "new button about", "?", { 160, 288, 24, 24 } },
};

// Child i must match row i of widgetTable, so the table must follow creation order. The trace
// numbers rows from one.
TEST_F (Panel, HasItsWidgetsInTheirOrderWithTheirNamesTextsAndBounds)
{
    // ASSERT rather than EXPECT, because the loop indexes widgetTable by child index and would
    // read past its end if the panel had more children.
    ASSERT_EQ (panel->getNumChildComponents(), (int) std::size (widgetTable));
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 200, 320));

    for (int i = 0; i < panel->getNumChildComponents(); ++i)
    {
        const auto& row = widgetTable[i];
        auto& child = *panel->getChildComponent (i);
        SCOPED_TRACE (juce::String (i + 1) + " " + row.name);

        EXPECT_TRUE (isOfKind (child, row.kind));
        EXPECT_EQ (child.getName(), row.name);
        EXPECT_EQ (shownText (child), row.text);
        EXPECT_EQ (child.getBounds(), row.bounds);
    }
}

TEST_F (Panel, SlidersHaveTheirRangesStylesAndValueBoxes)
{
    using Slider = juce::Slider;

    struct Row
    {
        const char* name;
        double minimum, maximum, interval;
        Slider::SliderStyle style;
        Slider::TextEntryBoxPosition box;
        int boxWidth, boxHeight;
    };

    // The divider has range 1 to 4 in whole steps, so it can be 1, 2, 3 or 4. The rate moves in
    // 0.05 steps from 0.1 to 12 and the depth in 0.001 steps from 0 to 1.
    const Row rows[] = {
        { "slider Divider", 1, 4, 1, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 },
        { "new slider OutCC", 0, 127, 1, Slider::LinearVertical, Slider::TextBoxRight, 80, 24 },
        { "slider Rate", 0.1, 12.0, 0.05, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 },
        { "slider Depth", 0.0, 1.0, 0.001, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 60, 20 },
        { "new slider CenterVal", 0, 127, 1, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& slider = widget<Slider> (row.name);

        EXPECT_EQ (slider.getMinimum(), row.minimum);
        EXPECT_EQ (slider.getMaximum(), row.maximum);
        EXPECT_EQ (slider.getInterval(), row.interval);
        EXPECT_EQ (slider.getSliderStyle(), row.style);
        EXPECT_EQ (slider.getTextBoxPosition(), row.box);
        EXPECT_EQ (slider.getTextBoxWidth(), row.boxWidth);
        EXPECT_EQ (slider.getTextBoxHeight(), row.boxHeight);
        EXPECT_TRUE (slider.isTextBoxEditable());
    }
}

// The waveform and channel lists are filled at construction. The two port lists stay empty until a
// rescan runs through the message loop.
TEST_F (Panel, ListsHoldTheirItemsWithIdsFromOneAndNoSelection)
{
    const juce::StringArray waveforms { "Sine", "Square", "Saw", "Triangle" };
    juce::StringArray channels;

    // Channels 1 to 16 as text, in order, the same as the channel list shows them.
    for (int channel = 1; channel <= 16; ++channel)
        channels.add (juce::String (channel));

    const std::pair<juce::ComboBox*, juce::StringArray> lists[] = {
        { &waveformCombo(), waveforms },
        { &channelCombo(), channels },
        { &midiInputCombo(), {} },
        { &midiOutputCombo(), {} },
    };

    for (const auto& [list, items] : lists)
    {
        SCOPED_TRACE (list->getName());
        EXPECT_EQ (itemsOf (*list), items);
        EXPECT_EQ (list->getSelectedId(), 0);
        EXPECT_EQ (list->getText(), "");
        EXPECT_EQ (list->getTextWhenNoChoicesAvailable(), "(no choices)");
        EXPECT_FALSE (list->isTextEditable());
    }
}

// Checks the state right after construction, before any posted message runs: slider values and
// display texts, which of rate and divider is shown, the sync radio group and the engine's
// settings.
TEST_F (Panel, StartsShowingTheEngineDefaultsWithTheGeneratorRunning)
{
    EXPECT_EQ (rateSlider().getValue(), 0.1);
    EXPECT_EQ (dividerSlider().getValue(), 1.0);
    EXPECT_EQ (depthSlider().getValue(), 1.0);
    EXPECT_EQ (centerValSlider().getValue(), 63.0);
    EXPECT_EQ (ccSlider().getValue(), 0.0);

    // The number of decimals shown follows each slider's interval. Rate, with 0.05, shows two;
    // depth, with 0.001, shows three; whole-step sliders show none.
    EXPECT_EQ (rateSlider().getTextFromValue (rateSlider().getValue()), "0.10");
    EXPECT_EQ (depthSlider().getTextFromValue (depthSlider().getValue()), "1.000");
    EXPECT_EQ (centerValSlider().getTextFromValue (centerValSlider().getValue()), "63");
    EXPECT_EQ (ccSlider().getTextFromValue (ccSlider().getValue()), "0");

    EXPECT_TRUE (rateSlider().isVisible());
    EXPECT_TRUE (rateLabel().isVisible());
    EXPECT_FALSE (dividerSlider().isVisible());
    EXPECT_FALSE (dividerLabel().isVisible());
    // Made visible before hit-testing, since getComponentAt finds nothing in an invisible
    // component. The rate and divider knobs share bounds (16, 62, 40, 56), so while the divider is
    // hidden the rate knob must be the one found there.
    panel->setVisible (true);
    EXPECT_EQ (rateSlider().getPosition(), juce::Point<int> (16, 62));
    EXPECT_EQ (panel->getComponentAt (rateSlider().getBounds().getCentre()), &rateSlider()) << "the knob at (16, 62) is the rate knob";

    EXPECT_TRUE (internalSyncToggle().getToggleState());
    EXPECT_FALSE (externalSyncToggle().getToggleState());
    // Both sync toggles share radio group 1, so turning one on turns the other off. The on/off
    // toggle is in no group.
    EXPECT_EQ (internalSyncToggle().getRadioGroupId(), 1);
    EXPECT_EQ (externalSyncToggle().getRadioGroupId(), 1);
    EXPECT_TRUE (activeToggle().getToggleState());
    EXPECT_EQ (activeToggle().getRadioGroupId(), 0);

    EXPECT_TRUE (core().isRunning());
    // The generator starts on the sine table, on channel 1, in sync mode 0 (internal), and no port
    // event has happened yet.
    EXPECT_EQ (lfo().currentTable.load(), lfo().sineTable.data());
    EXPECT_EQ (lfo().midiChannel.load(), 1);
    EXPECT_EQ (lfo().syncMode.load(), 0);
    EXPECT_TRUE (ports.getEvents().isEmpty());
}

// Depth and centre value are moved off their defaults first, so the test can see the posted
// messages write 1.0 and 63 back.
TEST_F (Panel, TheMessageLoopAnnouncesTheStartValuesAndFillsThePortLists)
{
    // Stand-ins that only the posted notices overwrite.
    lfo().depth = 0.25;
    lfo().centerValue = 5;

    EXPECT_EQ (midiInputCombo().getNumItems(), 0);
    EXPECT_EQ (midiOutputCombo().getNumItems(), 0);

    // Runs what the constructor posted: the start-value messages and the first rescan that fills
    // the port lists.
    deliverPostedMessages();

    EXPECT_EQ (lfo().depth.load(), 1.0);
    EXPECT_EQ (lfo().centerValue.load(), 63);

    // Each port list must show the system's names of its own side in the system's order, with
    // nothing selected.
    const std::pair<juce::ComboBox*, juce::StringArray> lists[] = {
        { &midiInputCombo(), MidiPortSystem::namesOf (ports.getInputs()) },
        { &midiOutputCombo(), MidiPortSystem::namesOf (ports.getOutputs()) },
    };

    for (const auto& [list, names] : lists)
    {
        SCOPED_TRACE (list->getName());
        EXPECT_EQ (itemsOf (*list), names);
        EXPECT_EQ (list->getSelectedId(), 0);
    }

    EXPECT_TRUE (ports.getEvents().isEmpty()) << "no port opens until the user picks one";
}

//==============================================================================
TEST_F (Panel, SlidersWriteTheirSettingsAsTheirRangesAllow)
{
    deliverPostedMessages();

    // The setting each slider writes, as a double.
    const std::map<juce::String, std::function<double (MyThread&)>> settingOf {
        { "slider Divider", [] (MyThread& t) { return (double) t.divider.load(); } },
        { "new slider OutCC", [] (MyThread& t) { return (double) t.ccNumber.load(); } },
        { "slider Rate", [] (MyThread& t) { return t.rate.load(); } },
        { "slider Depth", [] (MyThread& t) { return t.depth.load(); } },
        { "new slider CenterVal", [] (MyThread& t) { return (double) t.centerValue.load(); } },
    };

    // typed is the value entered. shown is what the slider must hold after clamping to its range
    // and snapping to its interval, and shownText is its display.
    struct Row
    {
        const char* slider;
        double typed;
        double shown;
        const char* shownText;
    };

    // Worked rows: rate 20 clamps to the maximum 12. Rate 0.13 lies 0.6 steps of 0.05 above the
    // minimum 0.1 and snaps to one step, 0.15. Centre value 200 clamps to 127.
    const Row rows[] = {
        { "slider Divider", 3, 3, "3" },
        { "new slider OutCC", 74, 74, "74" },
        { "new slider OutCC", 127, 127, "127" },
        { "slider Rate", 2.35, 2.35, "2.35" },
        { "slider Rate", 20, 12, "12.00" },
        { "slider Rate", 0.13, 0.15, "0.15" },
        { "slider Depth", 0.437, 0.437, "0.437" },
        { "slider Depth", 0, 0, "0.000" },
        { "new slider CenterVal", 100, 100, "100" },
        { "new slider CenterVal", 200, 127, "127" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.slider) + " " + juce::String (row.typed));
        auto& slider = widget<juce::Slider> (row.slider);

        // As typed into the value box: the text box hands its value to setValue.
        slider.setValue (slider.getValueFromText (juce::String (row.typed)), juce::sendNotificationSync);

        // A tolerance is used because a snapped value such as 0.1 plus a multiple of 0.05 is
        // computed in doubles and need not equal the decimal literal exactly.
        EXPECT_NEAR (slider.getValue(), row.shown, 1e-9);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), row.shownText);
        // Exact equality: the engine must receive the value the slider ended on, after clamping
        // and snapping, not the typed one.
        EXPECT_EQ (settingOf.at (row.slider) (lfo()), slider.getValue());
    }
}

TEST_F (Panel, WaveformsGoByPositionAndChannelsByNumber)
{
    deliverPostedMessages();

    // Item IDs are positions + 1; the waveform passes its position.
    const std::pair<int, const float*> waveforms[] = {
        { 2, lfo().squareTable.data() },
        { 3, lfo().sawTable.data() },
        { 4, lfo().triangleTable.data() },
        { 1, lfo().sineTable.data() },
    };

    // The order starts away from sine, so each selection changes the table. A synchronous
    // notification lets the engine's current table be read straight after.
    for (const auto& [id, table] : waveforms)
    {
        waveformCombo().setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (lfo().currentTable.load(), table) << waveformCombo().getText();
    }

    // Channel item ids equal the channel number, since ids start at one, so id 16 shows "16" and
    // sets channel 16.
    for (int channel : { 16, 1, 10 })
    {
        channelCombo().setSelectedId (channel, juce::sendNotificationSync);
        EXPECT_EQ (channelCombo().getText(), juce::String (channel));
        EXPECT_EQ (lfo().midiChannel.load(), channel);
    }
}

TEST_F (Panel, PickingAPortOpensItAndPickingItAgainDoesNothing)
{
    deliverPostedMessages();

    // By the expected events, output index 2 is Drum Machine and input index 1 is Clock Box in the
    // fixture's default lists.
    midiOutputCombo().setSelectedItemIndex (2, juce::sendNotificationSync);
    midiInputCombo().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (ports.takeEvents(),
               juce::StringArray ({ "open output Drum Machine", "start output thread Drum Machine", "open input Clock Box", "start input Clock Box" }));

    // Selecting the same items again must cause no port event, so neither port is closed or
    // reopened.
    midiOutputCombo().setSelectedItemIndex (2, juce::sendNotificationSync);
    midiInputCombo().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_TRUE (ports.takeEvents().isEmpty());

    // The generator's messages go to the chosen output, on the chosen channel and controller.
    channelCombo().setSelectedId (5, juce::sendNotificationSync);
    ccSlider().setValue (74, juce::sendNotificationSync);
    ports.clearSent();

    // Sends are cleared after channel and controller change, and the last of at least two fresh
    // sends is checked for channel 5 and controller 74.
    ASSERT_TRUE (waitFor ([this] { return ports.getSentCount() >= 2; }));
    const auto last = ports.getSent().back();
    EXPECT_EQ (last.port, "Drum Machine");
    EXPECT_EQ (last.message.getChannel(), 5);
    EXPECT_EQ (last.message.getControllerNumber(), 74);

    // A clock on the chosen input reaches the clock follower.
    EXPECT_EQ (ports.deliver ("Clock Box", juce::MidiMessage::midiClock()), 1);
    // Keys is not the chosen input, so a clock on it reaches nothing and deliver returns 0.
    EXPECT_EQ (ports.deliver ("Keys", juce::MidiMessage::midiClock()), 0);
}

//==============================================================================
struct RescanCase
{
    // chosen is an index into before. selectedAfter is an index into after, or -1.
    const char* what;
    juce::StringArray before;
    int chosen;
    juce::StringArray after;
    int selectedAfter; // -1: none
};

void PrintTo (const RescanCase& c, std::ostream* os)
{
    *os << c.what;
}

// Worked rows: in the first, Synth moves from index 1 to 2 and stays selected. In "gone", neither
// Synthesizer nor synth matches Synth exactly, so nothing stays selected.
const RescanCase rescanCases[] = {
    { "still there, now elsewhere", { "A", "Synth", "B" }, 1, { "New", "B", "Synth", "A" }, 2 },
    { "unchanged", { "A", "Synth" }, 1, { "A", "Synth" }, 1 },
    { "two ports of that name: the open one", { "Synth", "A" }, 0, { "Synth", "A", "Synth", "B" }, 0 },
    { "gone", { "A", "Synth" }, 1, { "A", "Synthesizer", "synth" }, -1 },
    { "gone, no ports left", { "Synth" }, 0, {}, -1 },
};

class Rescan : public PanelFixture,
               public ::testing::WithParamInterface<RescanCase>
{
protected:
    // Both lists hold the case's ports; each list's names carry a mark of
    // their own, so that a list re-selected by the other list's text shows up.
    static juce::StringArray marked (const juce::StringArray& names, const char* mark)
    {
        juce::StringArray result;

        for (const auto& name : names)
            result.add (name + mark);

        return result;
    }

    // GetParam is read in the constructor, so inputs are built from the case's before names marked
    // " in" and outputs from the same names marked " out".
    Rescan()
        : PanelFixture (marked (GetParam().before, " in"), marked (GetParam().before, " out"))
    {
    }
};

TEST_P (Rescan, KeepsEachListsOwnChoiceByNameAndNeverTouchesThePorts)
{
    const auto& c = GetParam();
    deliverPostedMessages();

    // The same index is picked in both lists, so one port opens on each side, which the asserts
    // confirm before the rescan.
    midiInputCombo().setSelectedItemIndex (c.chosen, juce::sendNotificationSync);
    midiOutputCombo().setSelectedItemIndex (c.chosen, juce::sendNotificationSync);
    ASSERT_EQ (ports.getOpenInputCount(), 1);
    ASSERT_EQ (ports.getOpenOutputCount(), 1);

    ports.setInputNames (marked (c.after, " in"));
    ports.setOutputNames (marked (c.after, " out"));
    // Events are cleared after the names change, so only what the rescan does is recorded.
    ports.clearEvents();

    click (rescanButton());

    const std::pair<juce::ComboBox*, const char*> lists[] = { { &midiInputCombo(), " in" }, { &midiOutputCombo(), " out" } };

    for (const auto& [list, mark] : lists)
    {
        SCOPED_TRACE (list->getName());
        const auto names = marked (c.after, mark);

        // Each list must show only its own marked names. A list re-selected by the other list's
        // text would show the wrong mark and fail here.
        EXPECT_EQ (itemsOf (*list), names);
        EXPECT_EQ (list->getSelectedItemIndex(), c.selectedAfter);
        EXPECT_EQ (list->getText(), c.selectedAfter >= 0 ? names[c.selectedAfter] : juce::String());
    }

    // The open ports stay open, even when their names have gone.
    EXPECT_TRUE (ports.takeEvents().isEmpty());
    EXPECT_EQ (ports.getOpenInputCount(), 1);
    EXPECT_EQ (ports.getOpenOutputCount(), 1);
}

// Cases are named by index, since their descriptions are not valid test names.
INSTANTIATE_TEST_SUITE_P (Panel, Rescan, ::testing::ValuesIn (rescanCases), [] (const auto& info) {
    return "Case" + std::to_string (info.index);
});

//==============================================================================
TEST_F (Panel, SyncModeSwapsTheRateAndDividerControlsAndKeepsBothValues)
{
    // Rate and divider are moved off their defaults first. The rate read back from the slider,
    // after snapping, is what the engine must keep through each mode switch.
    deliverPostedMessages();
    rateSlider().setValue (2.5, juce::sendNotificationSync);
    dividerSlider().setValue (3, juce::sendNotificationSync);
    const double rate = rateSlider().getValue();

    struct Step
    {
        juce::Button* clicked;
        bool external;
    };

    // Each toggle is clicked twice in a row, so the steps also show that clicking the one already
    // on changes nothing.
    const Step steps[] = {
        { &externalSyncToggle(), true },
        { &externalSyncToggle(), true },
        { &internalSyncToggle(), false },
        { &internalSyncToggle(), false },
        { &externalSyncToggle(), true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.clicked->getButtonText());
        click (*step.clicked);

        EXPECT_EQ (externalSyncToggle().getToggleState(), step.external);
        EXPECT_EQ (internalSyncToggle().getToggleState(), ! step.external);
        EXPECT_EQ (dividerSlider().isVisible(), step.external);
        EXPECT_EQ (dividerLabel().isVisible(), step.external);
        EXPECT_EQ (rateSlider().isVisible(), ! step.external);
        EXPECT_EQ (rateLabel().isVisible(), ! step.external);
        EXPECT_EQ (lfo().syncMode.load(), step.external ? 1 : 0);

        EXPECT_EQ (lfo().rate.load(), rate);
        EXPECT_EQ (lfo().divider.load(), 3);
        EXPECT_EQ (rateSlider().getValue(), rate);
        EXPECT_EQ (dividerSlider().getValue(), 3.0);
        // No clock is delivered in this test, and clockBeatRate must stay at 0.1 across each
        // switch.
        EXPECT_EQ (lfo().clockBeatRate.load(), 0.1);
    }
}

// Setup switches the panel between 200x128 and 200x320 without moving any child. Folding only
// clips the panel to its top 128 pixels.
TEST_F (Panel, SetupFoldsToTheLfoGroupAndBack)
{
    deliverPostedMessages();

    // The start bounds of each child, to check after each fold and unfold that nothing moved.
    std::vector<juce::Rectangle<int>> boundsAtStart;

    for (auto* child : panel->getChildren())
        boundsAtStart.push_back (child->getBounds());

    for (int height : { 128, 320, 128, 320 })
    {
        click (setupButton());
        EXPECT_EQ (panel->getWidth(), 200);
        EXPECT_EQ (panel->getHeight(), height);

        // The layout stays; the folded panel shows its top part.
        for (int i = 0; i < panel->getNumChildComponents(); ++i)
            EXPECT_EQ (panel->getChildComponent (i)->getBounds(), boundsAtStart[(size_t) i]);
    }

    // Five clicks in all leave the panel folded, the state the final checks need.
    click (setupButton());
    const auto shown = panel->getLocalBounds();

    // Worked: the Setup button spans y 100 to 116 and the LFO group y 0 to 126, both within 128.
    // The MIDI group starts at y 131, beyond the fold.
    EXPECT_TRUE (shown.contains (setupButton().getBounds())) << "the folded panel can always unfold";
    EXPECT_TRUE (shown.contains (widget<juce::GroupComponent> ("LFO").getBounds()));
    EXPECT_FALSE (shown.intersects (widget<juce::GroupComponent> ("new group midi").getBounds()));
    EXPECT_FALSE (shown.intersects (widget<juce::GroupComponent> ("new group Sync").getBounds()));
    EXPECT_FALSE (shown.intersects (rescanButton().getBounds()));
}

// Saw entry 0 at depth 1.0 and centre 63 maps to controller value 0. So a first send of 0 after
// restarting shows that the generator began again at the first entry rather than where it stopped.
TEST_F (Panel, OnOffStopsTheGeneratorAndStartsItAgainAtTheFirstEntry)
{
    deliverPostedMessages();

    // Saw: entry 0 gives the lowest value, and at 12 Hz each later step moves far from it.
    waveformCombo().setSelectedId (3, juce::sendNotificationSync);
    rateSlider().setValue (12.0, juce::sendNotificationSync);
    midiOutputCombo().setSelectedItemIndex (1, juce::sendNotificationSync);
    // At least three sends before the stop, so the wave has moved on from entry 0.
    ASSERT_TRUE (waitFor ([this] { return ports.getSentCount() >= 3; }));

    click (activeToggle());
    EXPECT_FALSE (activeToggle().getToggleState());
    EXPECT_FALSE (core().isRunning());

    ports.clearSent();
    click (activeToggle());
    EXPECT_TRUE (activeToggle().getToggleState());
    EXPECT_TRUE (core().isRunning());

    // At least four fresh sends: the first must come from entry 0, and by the last the 12 Hz saw
    // must be above 0.
    ASSERT_TRUE (waitFor ([this] { return ports.getSentCount() >= 4; }));
    const auto sent = ports.getSent();
    EXPECT_EQ (sent.front().message.getControllerValue(), MyThread::controllerValueFor (MyThread::sawEntry (0), 1.0, 63));
    EXPECT_EQ (sent.front().message.getControllerValue(), 0);
    EXPECT_GT (sent.back().message.getControllerValue(), 0) << "the wave moves on from there";
}

//==============================================================================
/*  Teardown: widgets first, in member order; then the sync input closes, so no
    delivery can reach the core; then the core goes, which ends the generator;
    then the port manager, so no send reaches a deleted one. The test records
    each widget's deletion and the moment the generator is told to stop on the
    message thread, against the port events.
*/
class Teardown : public PanelFixture,
                 public ::testing::WithParamInterface<bool>,
                 public juce::ComponentListener,
                 public juce::Thread::Listener
{
protected:
    // One input and one output, so index 0 in each list picks the only port.
    Teardown()
        : PanelFixture ({ "Clock Box" }, { "Synth" })
    {
    }

    // Records the creation index of each deleted widget and the port event count at that moment.
    // The test expects 0, so no port closes before the last widget is gone.
    void componentBeingDeleted (juce::Component& component) override
    {
        deletedWidgets.push_back (widgetsAtStart.indexOf (&component));
        eventCountAtLastWidgetDeletion = ports.getEvents().size();
    }

    void exitSignalSent() override
    {
        // A Song Position Pointer restarts the generator from the clock's thread; only the teardown counts.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            eventCountAtGeneratorStop = ports.getEvents().size();
    }

    juce::Array<juce::Component*> widgetsAtStart;
    std::vector<int> deletedWidgets;
    int eventCountAtLastWidgetDeletion = -1;
    // Atomic because exitSignalSent may be called from the clock's thread as well as the message
    // thread, while the test reads the value afterwards.
    std::atomic<int> eventCountAtGeneratorStop { -1 };
};

TEST_P (Teardown, ClosesTheSyncInputThenEndsTheGeneratorThenReleasesTheOutput)
{
    // True keeps the generator running into teardown. False switches it off with the on/off toggle
    // first. Both must give the same port order.
    const bool generatorRunning = GetParam();
    deliverPostedMessages();

    midiInputCombo().setSelectedItemIndex (0, juce::sendNotificationSync);
    midiOutputCombo().setSelectedItemIndex (0, juce::sendNotificationSync);

    if (! generatorRunning)
        click (activeToggle());

    ASSERT_EQ (core().isRunning(), generatorRunning);

    std::atomic<bool> clockRunning { true };
    std::atomic<int> clocksReceived { 0 };

    // Clocks keep arriving on their own thread throughout teardown, every 30th message a Song
    // Position Pointer, so deliveries race the closing input.
    std::thread clock ([&] {
        for (int n = 1; clockRunning; ++n)
        {
            const auto message = n % 30 == 0 ? juce::MidiMessage::songPositionPointer (0) : juce::MidiMessage::midiClock();
            clocksReceived += ports.deliver ("Clock Box", message);
            std::this_thread::yield();
        } });

    // More than 100 delivered messages show that the input is live before teardown begins.
    EXPECT_TRUE (waitFor ([&] { return clocksReceived > 100; }));

    if (generatorRunning)
    {
        EXPECT_TRUE (waitFor ([this] { return ports.getSentCount() > 3; }));
    }

    // Listeners are attached only now, after the picks and clicks, so only teardown deletions and
    // stops are recorded.
    for (auto* child : panel->getChildren())
    {
        widgetsAtStart.add (child);
        child->addComponentListener (this);
    }

    core().thread.addListener (this);
    // Cleared so that the event list holds only what teardown does.
    ports.clearEvents();

    // Destroying the panel runs the whole teardown here, before the clock thread is stopped.
    panel = nullptr;

    // The clock stops only after teardown, so deliveries went on during it.
    clockRunning = false;
    clock.join();

    // The expected deletion order is 0, 1, 2 and so on, the creation order of the children.
    std::vector<int> memberOrder ((size_t) widgetsAtStart.size());
    std::iota (memberOrder.begin(), memberOrder.end(), 0);
    EXPECT_EQ (deletedWidgets, memberOrder);

    const auto events = ports.getEvents();
    EXPECT_EQ (events, juce::StringArray ({ "stop input Clock Box", "release input Clock Box", "stop output thread Synth", "release output Synth" }));
    EXPECT_EQ (eventCountAtLastWidgetDeletion, 0);
    // Worked: "release input Clock Box" is event index 1, so the generator must be told to stop
    // after two events, before the output thread stops.
    EXPECT_EQ (eventCountAtGeneratorStop.load(), events.indexOf ("release input Clock Box") + 1);
    // After teardown the input is closed, so a clock reaches nothing.
    EXPECT_EQ (ports.deliver ("Clock Box", juce::MidiMessage::midiClock()), 0);
}

// Names each instance by whether the generator was running at teardown.
INSTANTIATE_TEST_SUITE_P (Panel, Teardown, ::testing::Values (true, false), [] (const auto& info) {
    return info.param ? "GeneratorRunning" : "GeneratorSwitchedOff";
});
} // namespace
