#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The contents of the "Audio Settings" window: the device type (ALSA or JACK), output and input
    device, output channel pair,
    sample rate and buffer size of the engine's device manager, a test sound, the MIDI inputs to
    enable and the default MIDI output. Every change message of the device manager refreshes it. */
class CustomAudioSettings : public juce::Component,
                            private juce::ChangeListener
{
public:
    /** Where the MIDI device lists and their states come from: the system and the device manager,
        or whatever a test puts in their place. */
    struct MidiDevices
    {
        std::function<juce::Array<juce::MidiDeviceInfo>()> inputs, outputs;
        std::function<bool (const juce::String& identifier)> isInputEnabled;
        std::function<void (const juce::String& identifier, bool enabled)> setInputEnabled;
        std::function<juce::String()> defaultOutput;
        std::function<void (const juce::String& identifier)> setDefaultOutput;

        static MidiDevices of (juce::AudioDeviceManager& manager);
    };

    /** TEST calls `playTestSound`: the engine's, which the limiter bounds with the mix, where the
        device manager's own sound is added to the device's buffer after it. */
    CustomAudioSettings (juce::AudioDeviceManager& manager, std::function<void()> playTestSound);
    ~CustomAudioSettings() override;

    /** Replaces the MIDI source and refreshes. */
    void setMidiDevices (MidiDevices source);

    /** Rebuilds every selector and the MIDI rows from the device manager. */
    void refresh();

    /** Asks the current device type for its devices again: a JACK server started or an
        interface plugged in since the last look shows up. */
    void rescanDevices();

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================================
    /** One MIDI input device with its enable switch, drawn as a tick box so that no stock toggle
        shows in the window. */
    class MidiToggleRow : public juce::Button
    {
    public:
        explicit MidiToggleRow (const juce::String& deviceName);
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    };

    //==============================================================================================
    // Actions of the controls; public so that each can be driven on its own.

    void deviceTypeChanged();
    void outputDeviceChanged();
    void inputDeviceChanged();
    void rateOrBufferSizeChanged();
    void outputChannelsChanged();
    void midiOutputChanged();
    void testButtonClicked();

    juce::AudioDeviceManager& deviceManager;

    juce::Label deviceTypeLabel, outputDeviceLabel, inputDeviceLabel, outputChannelsLabel, sampleRateLabel, bufferSizeLabel,
                midiInputsLabel, midiOutputLabel;
    juce::ComboBox deviceTypeSelector, outputDeviceSelector, inputDeviceSelector, outputChannelsSelector, sampleRateSelector,
                   bufferSizeSelector, midiOutputSelector;
    juce::TextButton testButton { "TEST" };
    juce::Viewport midiInputList;
    juce::Component midiInputRows;
    juce::OwnedArray<MidiToggleRow> midiRows;
    juce::StringArray midiOutputIds;
    int dividerY = 0;
    int outputChannelCount = 2;

    static constexpr int noInputId = 1;
    static constexpr int noMidiOutputId = 1;
    static constexpr int rowHeight = 26;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override   { refresh(); }

    void refreshDeviceTypes();
    void refreshDeviceSelectors (juce::AudioIODeviceType* type, const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void refreshSampleRates (juce::AudioIODevice& device);
    void refreshBufferSizes (juce::AudioIODevice& device);
    void refreshOutputChannels (juce::AudioIODevice& device, const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void refreshMidiInputs();
    void refreshMidiOutput();
    void layoutMidiRows();

    /** Applies a changed device choice, and says so when the device cannot be opened. */
    void applyDeviceChoice (juce::AudioDeviceManager::AudioDeviceSetup setup, const juce::String& chosenName);

    MidiDevices midi;
    std::function<void()> playTestSound;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomAudioSettings)
};
