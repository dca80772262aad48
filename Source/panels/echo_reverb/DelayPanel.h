#pragma once

#include "lookandfeel/FrameTimer.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/VUMeter.h"
#include "panels/echo_reverb/EffectPanelDrawing.h"
#include "panels/echo_reverb/PresetPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class EchoEngine;
class TapTempo;

/** The console's control surface for the main echo: on/off, time, feedback, wet level, tone and
    output, tempo sync in note divisions, tap tempo, the echo's input bands, the tape character
    window, an output meter and the echo presets. All echo state lives in the engine; the panel
    writes it at once and reads it back on refresh. Its own state is the view, the sync mode with
    its division and dotted flag, and the preset name and index. Message thread only.

    The controls are public so that the console's stamping step and the tests reach them. */
class DelayPanel : public PresetPanel,
                   public FrameTimer
{
public:
    DelayPanel (EchoEngine& mainEcho, TapTempo* tempoSource);
    ~DelayPanel() override;

    //==============================================================================================
    // Filled by the owner.

    std::function<float()> levelSource;                        ///< the echo's output level; empty reads 0
    std::function<void()> onLayoutChanged;                     ///< after every expand / collapse
    std::function<void (float)> onFeedbackChanged;             ///< after each FEEDBACK change
    std::function<void()> onTempoRequest;                      ///< asks the console to find a tempo
    std::function<void (bool low, bool mid, bool top)> onBandsChanged;

    bool expanded = false;

    //==============================================================================================
    /** Sets every knob and button from the engine, without notifications. */
    void refreshFromEngine();
    /** Shows the master tempo and, in SYNC mode, applies the synced time again. */
    void updateBpmLabel();
    /** The band buttons only; the engine is not touched. */
    void setBandButtons (bool low, bool mid, bool top);
    /** The echo time from the tempo, the division and DOT; nothing without a tempo. */
    void applySyncedTime();
    /** Switches between milliseconds and note divisions: the switch, the TIME knob's range and text. */
    void setSyncEnabled (bool on);
    /** The control for a parameter-id suffix ("time", "band_low", "sync", ...), null for others. */
    juce::Component* findControlForParameter (const juce::String& suffix);

    //==============================================================================================
    // Presets.

    static constexpr int numFactoryPresets = 12;
    static constexpr int saveItemId = 1, loadItemId = 2, initItemId = 3;
    static constexpr int firstQuickLoadId = 100, firstDeleteId = 600, firstFactoryId = 800;
    /** Files beyond this are not listed, so the load and delete ids never reach the next range. */
    static constexpr int maxListedPresets = firstFactoryId - firstDeleteId;

    struct FactoryPreset
    {
        const char* name;
        float timeMs, feedback, wet, damping, output;
    };

    static const std::array<FactoryPreset, numFactoryPresets>& factoryPresets();

    /** Applies factory row index (0..11) to the echo and the knobs, and shows its name; others
        do nothing. */
    void applyFactoryPreset (int index);
    /** INIT: the engine's defaults, the knobs, the bands and DELAY on. */
    void resetToInit() override;

    //==============================================================================================
    /** Opens the tape character window next to the TAPE CHARACTER button. */
    void showTapeCharacter();
    /** The tape character window's content: eight knobs that write the echo's tape model. */
    std::unique_ptr<juce::Component> makeTapeCharacterContent();

    //==============================================================================================
    /** The lever switch between milliseconds (false) and tempo sync (true). */
    class DelayTimeModeSwitch : public juce::Component
    {
    public:
        bool state = false;
        std::function<void (bool)> onChange;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    struct NoteDivision
    {
        const char* text;
        float factor;     ///< length in whole notes
    };

    static const std::array<NoteDivision, 19>& noteDivisions();
    static constexpr int defaultDivisionId = 12;

    /** The collapsed view's line: time, feedback and wet level. */
    juce::String summaryText() const;

    //==============================================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    EffectPanelDrawing::OwnPicture ownPicture() const;
    EffectPanelDrawing::OwnPicture shownPicture;

    //==============================================================================================
    std::unique_ptr<KnobComponent> timeKnob, feedbackKnob, wetKnob, toneKnob, outputKnob;
    VUMeter meter;

    juce::TextButton delayButton { "DELAY" }, infButton { "INF" }, sampleHoldButton { "S+H" },
                     send1Button { "SEND 1" }, send2Button { "SEND 2" }, tapeButton { "TAPE CHARACTER" };
    juce::TextButton lowButton { "LOW" }, midButton { "MID" }, highButton { "HIGH" },
                     tapButton { "TAP" }, syncButton { "SYNC" };

    DelayTimeModeSwitch modeSwitch;
    juce::Label bpmLabel { "bpml", "-- BPM" };
    juce::ComboBox divisionBox;
    juce::ToggleButton dotToggle { "DOT" };

    bool syncOn = false;

private:
    EchoEngine& echo;
    TapTempo* tempo;
    juce::Rectangle<int> outputCaptionArea;

    static Format presetFormat();
    void chooseFactoryPreset (int index) override;
    void writePresetValues (juce::XmlElement& xml) const override;
    void applyPresetFile (const juce::XmlElement& xml) override;
    void applyQuickPreset (const juce::XmlElement& xml) override;

    double masterTempo() const noexcept;
    juce::String tempoText() const;
    void buildKnobs();
    void buildButtons();
    void buildSyncControls();
    void applyPresetDisplaySettings();
    void setPanelAlphaFromEngine();

    void timeKnobChanged();
    void feedbackKnobChanged();
    void bandButtonClicked();
    void holdButtonClicked();
    void syncButtonClicked();
    void divisionChanged();
    void tapClicked();
    /** The switch, the SYNC button and the TIME knob's range and text for a sync mode. */
    void showSyncMode (bool on);
    /** The TIME knob after the engine's time changed: the time in MS mode, the division in SYNC. */
    void showEchoTimeOnKnob();
    /** TIME as showEchoTimeOnKnob does, the other four knobs to the given values; no notifications. */
    void setKnobsSilently (double feedback, double wet, double damping, double output);
    void applyDivisionFromFile (int divisionId);

    void layOutHeader (int headerHeight);
    void layOutExpanded (int headerHeight);
    void hideAllButDelay();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanel)
};
