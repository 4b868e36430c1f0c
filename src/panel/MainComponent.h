#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/SyncMode.h"
#include "panel/SmallButtonLookAndFeel.h"

#include <memory>

class MidiDevice;
class MidiPortSystem;
class ProcessingCore;

/** The control panel: creates, lays out and owns every widget, creates the
    port manager and the processing core, links them and starts the generator,
    and turns the widgets' events into settings of the generator, port choices
    and start and stop.

    Every widget sits at fixed bounds; folding the panel to its upper part only
    changes its height. Runs on the message thread only, so it takes no lock.
*/
class MainComponent : public juce::Component,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    /** The program's panel, on the system's MIDI ports. */
    MainComponent();

    /** A panel on the given ports, which must outlive it. */
    explicit MainComponent (MidiPortSystem& portSystem);

    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void buttonClicked (juce::Button* button) override;

    ProcessingCore& getProcessingCore() noexcept { return *processingCore; }

    static constexpr int width = 200;
    static constexpr int expandedHeight = 320;
    static constexpr int foldedHeight = 128;

private:
    explicit MainComponent (std::unique_ptr<MidiPortSystem> ownedPorts);

    void rescanMidiDevices();
    void pickSyncInput();
    void pickOutput();
    void setSyncMode (SyncMode mode);
    void toggleFolding();
    void showAboutBox();

    // Destroyed last, after the port manager has released its ports.
    std::unique_ptr<MidiPortSystem> ownedPortSystem;
    MidiPortSystem& portSystem;

    std::unique_ptr<MidiDevice> midiDevice;
    std::unique_ptr<ProcessingCore> processingCore;
    bool expanded = true;

    // Draws setupButton's text whole in its small bounds; outlives the widgets.
    SmallButtonLookAndFeel smallButtonLook;

    // The port behind each item of the two port lists, as of the last rescan.
    juce::Array<juce::MidiDeviceInfo> listedInputs, listedOutputs;

    // In the order of creation, which is also the drawing order from the back.
    std::unique_ptr<juce::GroupComponent> lfoGroup;
    std::unique_ptr<juce::GroupComponent> midiGroup;
    std::unique_ptr<juce::Label> borderMaskLabel;
    std::unique_ptr<juce::Label> dividerLabel;
    std::unique_ptr<juce::Slider> dividerSlider;
    std::unique_ptr<juce::Slider> ccSlider;
    std::unique_ptr<juce::Slider> rateSlider;
    std::unique_ptr<juce::Slider> depthSlider;
    std::unique_ptr<juce::Label> rateLabel;
    std::unique_ptr<juce::ComboBox> waveformCombo;
    std::unique_ptr<juce::Label> waveformLabel;
    std::unique_ptr<juce::Label> syncInputLabel;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<juce::ComboBox> midiInputCombo;
    std::unique_ptr<juce::ComboBox> midiOutputCombo;
    std::unique_ptr<juce::TextButton> rescanButton;
    std::unique_ptr<juce::ComboBox> channelCombo;
    std::unique_ptr<juce::GroupComponent> syncGroup;
    std::unique_ptr<juce::ToggleButton> internalSyncToggle;
    std::unique_ptr<juce::ToggleButton> externalSyncToggle;
    std::unique_ptr<juce::Label> channelLabel;
    std::unique_ptr<juce::Label> ccLabel;
    std::unique_ptr<juce::Label> centerValLabel;
    std::unique_ptr<juce::Slider> centerValSlider;
    std::unique_ptr<juce::TextButton> setupButton;
    std::unique_ptr<juce::ToggleButton> activeToggle;
    std::unique_ptr<juce::Label> depthLabel;
    std::unique_ptr<juce::TextButton> aboutButton;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
