#include "panel/MainComponent.h"

#include "engine/ProcessingCore.h"
#include "midi/JuceMidiPortSystem.h"
#include "midi/MidiDevice.h"
#include "midi/PortReconnect.h"

namespace
{
const juce::Colour panelColour (0xffc1d0ff);

// Each widget is added in front of those before it, then configured.
template <typename Widget>
Widget& add (juce::Component& panel, std::unique_ptr<Widget>& member, std::unique_ptr<Widget> widget)
{
    member = std::move (widget);
    panel.addAndMakeVisible (member.get(), -1);
    return *member;
}

void makeGroup (juce::Component& panel, std::unique_ptr<juce::GroupComponent>& member, const juce::String& name, const juce::String& title)
{
    add (panel, member, std::make_unique<juce::GroupComponent> (name, title));
}

enum class Background
{
    transparent,
    panel // masks what lies behind it
};

void makeLabel (juce::Component& panel,
                std::unique_ptr<juce::Label>& member,
                const juce::String& name,
                const juce::String& text,
                Background background = Background::transparent)
{
    auto& label = add (panel, member, std::make_unique<juce::Label> (name, text));
    label.setFont (juce::Font (15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);

    if (background == Background::panel)
        label.setColour (juce::Label::backgroundColourId, panelColour);

    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

struct SliderSettings
{
    double minimum, maximum, interval;
    juce::Slider::SliderStyle style;
    juce::Slider::TextEntryBoxPosition boxPosition;
    int boxWidth, boxHeight;
};

void makeSlider (juce::Component& panel,
                 std::unique_ptr<juce::Slider>& member,
                 const juce::String& name,
                 const SliderSettings& settings,
                 juce::Slider::Listener& listener)
{
    auto& slider = add (panel, member, std::make_unique<juce::Slider> (name));
    slider.setRange (settings.minimum, settings.maximum, settings.interval);
    slider.setSliderStyle (settings.style);
    slider.setTextBoxStyle (settings.boxPosition, false, settings.boxWidth, settings.boxHeight);
    slider.addListener (&listener);
}

void makeCombo (juce::Component& panel,
                std::unique_ptr<juce::ComboBox>& member,
                const juce::String& name,
                const juce::String& textWhenNothingSelected,
                const juce::StringArray& items,
                juce::ComboBox::Listener& listener)
{
    auto& combo = add (panel, member, std::make_unique<juce::ComboBox> (name));
    combo.setEditableText (false);
    combo.setJustificationType (juce::Justification::centredLeft);
    combo.setTextWhenNothingSelected (textWhenNothingSelected);
    combo.setTextWhenNoChoicesAvailable ("(no choices)");

    // Every list's IDs are its positions + 1.
    for (int i = 0; i < items.size(); ++i)
        combo.addItem (items[i], i + 1);

    combo.addListener (&listener);
}

void makeTextButton (juce::Component& panel,
                     std::unique_ptr<juce::TextButton>& member,
                     const juce::String& name,
                     const juce::String& text,
                     juce::Button::Listener& listener)
{
    auto& button = add (panel, member, std::make_unique<juce::TextButton> (name, juce::String()));
    button.setButtonText (text);
    button.addListener (&listener);
}

juce::ToggleButton& makeToggle (juce::Component& panel,
                                std::unique_ptr<juce::ToggleButton>& member,
                                const juce::String& name,
                                const juce::String& text)
{
    auto& toggle = add (panel, member, std::make_unique<juce::ToggleButton> (name));
    toggle.setButtonText (text);
    return toggle;
}

juce::StringArray channelNames()
{
    juce::StringArray names;

    for (int channel = 1; channel <= 16; ++channel)
        names.add (juce::String (channel));

    return names;
}

/** Refills a port list from the system's ports and selects again the port
    that it showed, by name. A port that is still the open one is left alone;
    when the name now stands for another port (its synth restarted, say), that
    one is opened in its place; when the name has gone, nothing is selected
    and the open port is left as it is. No change notice is sent.
*/
template <typename Open>
void refillPortList (juce::ComboBox& list,
                     const juce::Array<juce::MidiDeviceInfo>& ports,
                     const PortReconnect::OpenPort& open,
                     Open&& reopen)
{
    const auto shown = list.getText();
    list.clear (juce::dontSendNotification);

    for (int i = 0; i < ports.size(); ++i)
        list.addItem (ports[i].name, i + 1);

    const auto decision = PortReconnect::decide (shown, open, ports);

    if (decision.action == PortReconnect::Action::keep
        || (decision.action == PortReconnect::Action::reopen && reopen (decision.port.identifier)))
        list.setSelectedItemIndex (decision.position, juce::dontSendNotification);
}

/** Opens the port behind the picked item; when it cannot be opened the list
    shows nothing selected again, so that it never shows a port that is not open.
*/
template <typename Open>
void openPicked (juce::ComboBox& list, const juce::Array<juce::MidiDeviceInfo>& ports, Open&& open)
{
    const auto position = list.getSelectedItemIndex();

    if (! juce::isPositiveAndBelow (position, ports.size()) || ! open (ports[position].identifier))
        list.setSelectedId (0, juce::dontSendNotification);
}

constexpr int syncRadioGroup = 1;
constexpr int internalSync = 0;
constexpr int externalSync = 1;
} // namespace

//==============================================================================
MainComponent::MainComponent()
    : MainComponent (std::make_unique<JuceMidiPortSystem>())
{
}

MainComponent::MainComponent (std::unique_ptr<MidiPortSystem> ownedPorts)
    : MainComponent (*ownedPorts)
{
    ownedPortSystem = std::move (ownedPorts);
}

MainComponent::MainComponent (MidiPortSystem& portSystemToUse)
    : portSystem (portSystemToUse)
{
    using Slider = juce::Slider;

    makeGroup (*this, lfoGroup, "LFO", "LFO");
    makeGroup (*this, midiGroup, "new group midi", "MIDI Out");
    makeLabel (*this, borderMaskLabel, "new label", juce::String(), Background::panel);
    makeLabel (*this, dividerLabel, "new label divider", "Divider");
    makeSlider (*this, dividerSlider, "slider Divider", { 1, 4, 1, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 }, *this);
    makeSlider (*this, ccSlider, "new slider OutCC", { 0, 127, 1, Slider::LinearVertical, Slider::TextBoxRight, 80, 24 }, *this);
    makeSlider (*this, rateSlider, "slider Rate", { 0.1, 12.0, 0.05, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 }, *this);
    makeSlider (*this, depthSlider, "slider Depth", { 0.0, 1.0, 0.001, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 60, 20 }, *this);
    makeLabel (*this, rateLabel, "new label rate", "Rate/Hz");
    makeCombo (*this, waveformCombo, "combo box Waveform1", "Sine", { "Sine", "Square", "Saw", "Triangle" }, *this);
    makeLabel (*this, waveformLabel, "new label waveform1", "Waveform");
    makeLabel (*this, syncInputLabel, "new label sync", "Sync-Input");
    makeLabel (*this, outputLabel, "new label", "Output");
    makeCombo (*this, midiInputCombo, "new combo box MidiInput", "Midi In", {}, *this);
    makeCombo (*this, midiOutputCombo, "new combo box Midi Out", "Midi Out", {}, *this);
    makeTextButton (*this, rescanButton, "new button rescan", "Rescan Midi Devices", *this);
    makeCombo (*this, channelCombo, "new combo OutCh", "1", channelNames(), *this);
    makeGroup (*this, syncGroup, "new group Sync", "Sync");

    auto& internal = makeToggle (*this, internalSyncToggle, "new toggle button Sync Internal", "internal");
    internal.setRadioGroupId (syncRadioGroup);
    internal.addListener (this);
    internal.setToggleState (true, juce::dontSendNotification);

    auto& external = makeToggle (*this, externalSyncToggle, "new toggle button Sync External", "external");
    external.setRadioGroupId (syncRadioGroup);
    external.addListener (this);

    makeLabel (*this, channelLabel, "new label channel", "Channel");
    makeLabel (*this, ccLabel, "new label CC No", "CC #", Background::panel);

    // The label covers the slider's track but for a strip of two pixels: the
    // track takes no clicks, so the number box alone sets the controller.
    ccSlider->setInterceptsMouseClicks (false, true);
    makeLabel (*this, centerValLabel, "new label centerval", "CenterVal");
    makeSlider (*this, centerValSlider, "new slider CenterVal", { 0, 127, 1, Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 40, 20 }, *this);
    makeTextButton (*this, setupButton, "new button Setup", "Setup", *this);
    setupButton->setLookAndFeel (&smallButtonLook);

    auto& active = makeToggle (*this, activeToggle, "new toggle Button Midi Active", "on/off");
    active.addListener (this);
    active.setToggleState (true, juce::dontSendNotification);

    makeLabel (*this, depthLabel, "new label depth", "Depth");
    makeTextButton (*this, aboutButton, "new button about", "?", *this);

    setSize (width, expandedHeight);
    expanded = true;

    // Announced once the message loop runs, when the core exists.
    depthSlider->setValue (1.0, juce::sendNotificationAsync);
    centerValSlider->setValue (63.0, juce::sendNotificationAsync);

    dividerSlider->setVisible (false);
    dividerLabel->setVisible (false);

    midiDevice = std::make_unique<MidiDevice> (portSystem);
    processingCore = std::make_unique<ProcessingCore>();

    // Posted: the port lists fill themselves once the message loop runs.
    rescanButton->triggerClick();

    // Linked before the start, as LinkedEngine links them: the generator
    // sends through the port manager from its first step.
    midiDevice->setProcessingCore (processingCore.get());
    processingCore->midiDevice = midiDevice.get();
    processingCore->start();
}

MainComponent::~MainComponent()
{
    // Only the message thread touches widgets, so they can go while the engine runs.
    lfoGroup = nullptr;
    midiGroup = nullptr;
    borderMaskLabel = nullptr;
    dividerLabel = nullptr;
    dividerSlider = nullptr;
    ccSlider = nullptr;
    rateSlider = nullptr;
    depthSlider = nullptr;
    rateLabel = nullptr;
    waveformCombo = nullptr;
    waveformLabel = nullptr;
    syncInputLabel = nullptr;
    outputLabel = nullptr;
    midiInputCombo = nullptr;
    midiOutputCombo = nullptr;
    rescanButton = nullptr;
    channelCombo = nullptr;
    syncGroup = nullptr;
    internalSyncToggle = nullptr;
    externalSyncToggle = nullptr;
    channelLabel = nullptr;
    ccLabel = nullptr;
    centerValLabel = nullptr;
    centerValSlider = nullptr;
    setupButton = nullptr;
    activeToggle = nullptr;
    depthLabel = nullptr;
    aboutButton = nullptr;

    // LinkedEngine's order, which the panel keeps with parts of its own: no
    // clock or Song Position Pointer can reach the core once the sync input
    // is closed, and the generator has ended before the port manager goes.
    midiDevice->closeMidiInputSync();
    processingCore = nullptr;
    midiDevice = nullptr;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
}

void MainComponent::resized()
{
    // Fixed bounds: the folded panel shows the top of the same layout.
    lfoGroup->setBounds (8, 0, 184, 126);
    midiGroup->setBounds (8, 131, 184, 80);
    borderMaskLabel->setBounds (104, 131, 63, 16);
    dividerLabel->setBounds (14, 43, 45, 23);
    dividerSlider->setBounds (16, 62, 40, 56);
    ccSlider->setBounds (120, 179, 64, 24);
    rateSlider->setBounds (16, 62, 40, 56);
    depthSlider->setBounds (63, 62, 48, 56);
    rateLabel->setBounds (12, 43, 49, 24);
    waveformCombo->setBounds (88, 17, 96, 23);
    waveformLabel->setBounds (16, 17, 64, 23);
    syncInputLabel->setBounds (16, 251, 71, 24);
    outputLabel->setBounds (16, 147, 47, 24);
    midiInputCombo->setBounds (88, 251, 96, 24);
    midiOutputCombo->setBounds (72, 147, 112, 24);
    rescanButton->setBounds (16, 288, 136, 24);
    channelCombo->setBounds (72, 179, 40, 24);
    syncGroup->setBounds (8, 211, 184, 72);
    internalSyncToggle->setBounds (16, 227, 72, 23);
    externalSyncToggle->setBounds (88, 227, 72, 23);
    channelLabel->setBounds (16, 179, 48, 24);
    ccLabel->setBounds (116, 179, 32, 24);
    centerValLabel->setBounds (110, 43, 56, 23);
    centerValSlider->setBounds (109, 62, 56, 56);
    setupButton->setBounds (160, 100, 24, 16);
    activeToggle->setBounds (104, 127, 80, 23);
    depthLabel->setBounds (67, 43, 38, 23);
    aboutButton->setBounds (160, 288, 24, 24);
}

//==============================================================================
void MainComponent::sliderValueChanged (juce::Slider* slider)
{
    auto& lfo = processingCore->thread;
    const double value = slider->getValue();

    // The integer sliders step by whole numbers, so the truncation loses nothing.
    if (slider == dividerSlider.get())
        lfo.divider = (int) value;
    else if (slider == ccSlider.get())
        lfo.ccNumber = (int) value;
    else if (slider == rateSlider.get())
        lfo.rate = value;
    else if (slider == depthSlider.get())
        lfo.depth = value;
    else if (slider == centerValSlider.get())
        lfo.centerValue = (int) value;
}

void MainComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    // Waveforms and ports go by position, the channel by its ID, which is its number.
    if (comboBox == waveformCombo.get())
        processingCore->thread.setLfoWaveform (comboBox->getSelectedItemIndex());
    else if (comboBox == midiInputCombo.get())
        pickSyncInput();
    else if (comboBox == midiOutputCombo.get())
        pickOutput();
    else if (comboBox == channelCombo.get())
        processingCore->thread.midiChannel = comboBox->getSelectedId();
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == rescanButton.get())
    {
        rescanMidiDevices();
    }
    else if (button == internalSyncToggle.get())
    {
        if (button->getToggleState())
            setSyncMode (internalSync);
    }
    else if (button == externalSyncToggle.get())
    {
        if (button->getToggleState())
            setSyncMode (externalSync);
    }
    else if (button == setupButton.get())
    {
        toggleFolding();
    }
    else if (button == activeToggle.get())
    {
        if (button->getToggleState())
            processingCore->start();
        else
            processingCore->stop();
    }
    else if (button == aboutButton.get())
    {
        showAboutBox();
    }
}

void MainComponent::rescanMidiDevices()
{
    auto& ports = *midiDevice;

    listedInputs = portSystem.getInputs();
    refillPortList (*midiInputCombo, listedInputs, { ports.getInputIdentifier(), ports.isInputConnected() }, [&ports] (const auto& identifier) {
        return ports.openMidiInputSync (identifier);
    });

    listedOutputs = portSystem.getOutputs();
    refillPortList (*midiOutputCombo, listedOutputs, { ports.getOutputIdentifier(), ports.isOutputConnected() }, [&ports] (const auto& identifier) {
        return ports.openMidiOutput (identifier);
    });
}

void MainComponent::pickSyncInput()
{
    // A pick opens the port that the list showed, whatever the system's list holds now.
    openPicked (*midiInputCombo, listedInputs, [this] (const auto& identifier) { return midiDevice->openMidiInputSync (identifier); });
}

void MainComponent::pickOutput()
{
    openPicked (*midiOutputCombo, listedOutputs, [this] (const auto& identifier) { return midiDevice->openMidiOutput (identifier); });
}

void MainComponent::setSyncMode (int mode)
{
    // The rate and divider controls share one place; the hidden one keeps its value.
    const bool external = mode == externalSync;
    dividerSlider->setVisible (external);
    dividerLabel->setVisible (external);
    rateSlider->setVisible (! external);
    rateLabel->setVisible (! external);
    processingCore->thread.syncMode = mode;
}

void MainComponent::toggleFolding()
{
    // The window follows the panel's size.
    setSize (width, expanded ? foldedHeight : expandedHeight);
    expanded = ! expanded;
}

void MainComponent::showAboutBox()
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon,
                                       "About",
                                       "Ondulo V" ONDULO_VERSION "\n"
                                       "\n"
                                       "A low-frequency oscillator for MIDI:\n"
                                       "it sweeps any controller of your synth,\n"
                                       "at a rate of its own or in time with MIDI clock.",
                                       "Yeah!",
                                       nullptr);
}
