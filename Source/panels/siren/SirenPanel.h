#pragma once

#include "lookandfeel/FrameTimer.h"
#include "engine/AudioEngine.h"
#include "engine/dsp/SirenEngine.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/StepArrowButton.h"
#include "panels/siren/MiniDelayControls.h"
#include "panels/siren/SirenSlot.h"
#include "panels/siren/VorlaPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The console's dub siren strip. Collapsed it is one 40 px row for performing (preset, TRIGGER,
    HOLD, the engine buttons and a mini display); expanded it shows the ZB 2 oscillator and LFO,
    or the ZB 1 transistor panel in their place, the siren's echo strip, the effect sends, the
    performance column and the scope screen. It owns no audio: every control writes the
    SirenEngine, the siren echo or the console's send callbacks at once. */
class SirenPanel : public juce::Component,
                   private FrameTimer
{
public:
    SirenPanel (SirenEngine& siren, AudioEngine& engine);
    ~SirenPanel() override;

    // Filled by the console; each is skipped while empty.
    std::function<void()> onLayoutChanged;
    std::function<void (float)> onEchoSendChanged;
    std::function<void (float)> onReverbSendChanged;
    std::function<void (int)> onSlotStored;

    /** Written by the console too, which then lays the panel out. */
    bool expanded = false;

    /** Shows the controls of the active engine and lays the panel out again. */
    void updateEngineModeControls();

    /** The PRESET button shows the current preset of the active engine. */
    void updatePresetButtonText();

    /** Oscillator wave 0..3 with or without the sub-octave, and its lamps. */
    void selectWave (int wave, bool sub);

    /** LFO shape 0 sine, 1 triangle, 2 saw, 3 pulse, and its lamps. */
    void selectLfoShape (int shape);

    /** Writes the destinations of the PITCH and AMP lamps; choosing the pitch also leaves manual
        mode and makes a sweep that could not be heard audible. */
    void updateModTarget();

    /** The ZB 1 (1) or ZB 2 (0) button: silences the siren, releases HOLD and switches. */
    void switchEngine (int engineType);

    /** The preset arrows: -1 previous, +1 next, wrapping around the active engine's table. */
    void stepPreset (int delta);

    /** Shows problems with preset files; the default shows a warning box without waiting. */
    std::function<void (const juce::String& title, const juce::String& message)> reportProblem;

    //==============================================================================================
    // Factory presets.

    /** Plays "ZB 2" row 0..62 (switching to ZB 2) and moves the controls to it; other indexes
        do nothing. The current ZB 2 index is left to the callers that browse. */
    void applyFactoryPreset (int index);

    /** Plays "ZB 1" row 0..26 (switching to ZB 1) and makes it the current ZB 1 preset. */
    void selectTransistorPreset (int index);

    //==============================================================================================
    // Memory slots S1..S4.

    /** The console's default sounds in all four slots. */
    void resetSlotsToDefaults();

    /** Keeps the sound that plays now in slot 0..3 and flashes its SET button. */
    void storeSlot (int slot);

    /** Plays a filled slot. The slot recalled last plays again only when forced, until anything
        else changes the sound. */
    void recallSlot (int slot, bool force);

    //==============================================================================================
    // The preset menu and preset files.

    static constexpr int saveItemId = 1, loadItemId = 2, initItemId = 3;
    static constexpr int firstLoadId = 100, firstDeleteId = 600, firstFactoryId = 700, firstTransistorId = 900;

    /** Files beyond this many are not listed, so that deletes never reach the factory ids. */
    static constexpr int maxListedPresets = firstFactoryId - firstDeleteId;

    juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& savedFiles) const;
    void showPresetMenu();

    /** A result of the preset menu, with the files it listed. */
    void handlePresetMenu (int itemId, const juce::Array<juce::File>& savedFiles);

    void showSavePresetDialog();
    void showLoadPresetDialog();

    /** Writes the ZB 2 sound under the chosen name with the extension ".zbsiren". */
    bool savePresetFile (const juce::File& chosen);

    /** The ZB 2 sound of a preset file's root, clamped: missing values and values that are not
        finite numbers take the file's defaults, and the mode defaults to the one playing. */
    static SirenSlot readPresetSound (const juce::XmlElement& preset, int currentMode);

    /** Plays a ".zbsiren" file into the ZB 2 engine, whichever engine is active. */
    bool loadPresetFile (const juce::File& file);

    void confirmDeletePreset (const juce::File& file);

    /** The delete box's answer: 1 is "Delete". */
    void deletePresetAfterConfirmation (int alertResult, const juce::File& file);

    //==============================================================================================
    // Parameter ids of the mappings and the sessions.

    /** 1 when the wave or LFO wave button of the id is lit, else 0. */
    float getWaveButtonValue (const juce::String& parameterId) const;

    /** The controller value 0..1 of a knob's id; false for ids without one. */
    bool getParameterNormalised (const juce::String& parameterId, float& value) const;

    /** Moves the knob of an id from a controller value 0..1, so that its action writes the engine. */
    void setParameterFromMidi (const juce::String& parameterId, float x);

    /** Presses or releases the button of an id, or switches it on or off. */
    void handleButtonParameter (const juce::String& parameterId, bool on);

    /** Every siren control from the engine, without writing anything back. */
    void syncFromEngine();

    /** Starts the "ASSIGNED" flash of a slot's SET button for 1.5 s. */
    void showSlotAssigned (int slot);

    /** The SCOPE tab's menu, shown asynchronously; its result goes to displayMenuResult. */
    void showDisplayMenu();
    void displayMenuResult (int itemId);

    /** The SCOPE menu's items in menu order: id, name and the display mode it picks; id 0 marks
        the separator. */
    struct DisplayMenuItem { int id; const char* name; int mode; };
    static const std::array<DisplayMenuItem, 6> displayMenuItems;

    /** The whole notes a note ladder spans for a base frequency and a sweep depth in semitones.
        The depth is used within 0..48 so that a damaged value cannot make the ladder endless;
        an empty range when the frequency is not a finite number. */
    static juce::Range<int> noteLadderSpan (double frequencyHz, double depthSemitones);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    /** Every 50 ms: the sweep and the histories while the siren sounds; repaints what moved. */
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    //==============================================================================================
    /** A lamp button for an oscillator or LFO shape; acts on the press. */
    class WaveButton : public juce::Component
    {
    public:
        enum Kind { sine, triangle, saw, pulse, sub };

        WaveButton (int kind, juce::Colour colour);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override   { repaint(); }
        void mouseExit (const juce::MouseEvent&) override    { repaint(); }

        const int kind;
        bool selected = false;
        std::function<void()> onClick;
        const juce::Colour colour;
    };

    //==============================================================================================
    static constexpr int historyLength = 256;

    SirenEngine& siren;
    AudioEngine& audioEngine;

    // Header.
    juce::TextButton presetButton { "PRESET" };
    zbx::StepArrowButton previousPresetButton { 0 }, nextPresetButton { 1 };
    std::array<std::unique_ptr<juce::TextButton>, 4> setSlotButtons;
    juce::TextButton zb1Button { "ZB 1" }, zb2Button { "ZB 2" };

    // Performance.
    juce::TextButton triggerButton { "TRIGGER" }, holdButton { "HOLD" }, spinButton { "SPIN" };
    juce::TextButton retriggerButton { "RE-TRIGGER" }, manualButton { "MAN" }, bendButton { "BEND" };

    // Oscillator and LFO.
    std::array<std::unique_ptr<WaveButton>, 5> waveButtons;     ///< sine, triangle, saw, pulse, sub
    std::array<std::unique_ptr<WaveButton>, 4> lfoShapeButtons;
    juce::TextButton modPitchButton { "PITCH" }, modAmpButton { "AMP" };
    std::unique_ptr<KnobComponent> pitchKnob, glideKnob, toneKnob, decayKnob;
    std::unique_ptr<KnobComponent> modRateKnob, modDepthKnob, wobRateKnob, wobbleKnob;

    // Effects.
    juce::TextButton delaySendButton { "DELAY" }, reverbSendButton { "REVERB" };
    std::unique_ptr<KnobComponent> delaySendKnob, reverbSendKnob, outputKnob;
    juce::Label outputLabel;

    std::unique_ptr<MiniDelayControls> delayStrip;
    std::unique_ptr<VorlaPanel> vorlaPanel;

    // Panel state.
    double savedEchoSend = 1.0, savedReverbSend = 0.75;
    int savedLfoMode = -1;
    bool holdLatched = false;
    bool lastGate = false;
    std::array<float, historyLength> pitchHistory {}, levelHistory {};
    int historyCount = 0;
    float sweepPhase = 0.0f;
    int displayMode = 2;
    int currentFactoryPreset = 0, currentTransistorPreset = 0;
    juce::String currentPresetName;
    std::array<SirenSlot, 4> slots;
    int lastRecalledSlot = -1;
    int assignedSlot = -1;
    juce::uint32 assignedUntil = 0;
    bool spinHeld = false;
    std::unique_ptr<juce::FileChooser> chooser;

    // Layout, from resized; the SCOPE tab from paint.
    juce::Rectangle<int> screenArea, miniDisplayArea, oscillatorBox, lfoBox, delayBox, effectsBox;
    juce::Rectangle<int> scopeTab;

    /** The expand toggle's press area. */
    juce::Rectangle<int> expandToggleArea() const;

    /** The gate is open or the release still sounds. */
    bool isSounding() const;

    // The screen renderers, each in the rectangle it is handed.
    void drawPitchHistory (juce::Graphics& g, juce::Rectangle<float> area, bool withPreview);
    void drawScrollingWaveform (juce::Graphics& g, juce::Rectangle<float> area);
    void drawWaveStrip (juce::Graphics& g, juce::Rectangle<float> area);
    void drawClassicDisplay (juce::Graphics& g, juce::Rectangle<float> area);
    void drawNoteLadder (juce::Graphics& g, juce::Rectangle<float> area);
    void drawIdlePreview (juce::Graphics& g, juce::Rectangle<float> area);
    void drawIdleLfo (juce::Graphics& g, juce::Rectangle<float> area);
    void drawCompactWave (juce::Graphics& g, juce::Rectangle<float> area);
    void drawCompactHistory (juce::Graphics& g, juce::Rectangle<float> area);

private:
    /** What the renderers read of the engine, taken once per paint. */
    struct ScreenValues
    {
        bool zb1 = false;
        float depth = 0.0f;          ///< 0..1 of the active engine's range
        float lfoRate = 0.0f;
        int lfoWave = 0;
        int oscillatorWave = 3;
        float pulseWidth = 0.5f;
        bool pitchFlag = true, levelFlag = false;

        bool operator== (const ScreenValues& other) const noexcept
        {
            return zb1 == other.zb1 && depth == other.depth && lfoRate == other.lfoRate && lfoWave == other.lfoWave
                && oscillatorWave == other.oscillatorWave && pulseWidth == other.pulseWidth
                && pitchFlag == other.pitchFlag && levelFlag == other.levelFlag;
        }
    };

    /** Everything the panel's own painting shows that can change while the siren is silent. */
    struct QuietPicture
    {
        bool sounding = false, gate = false, holdLatched = false, expanded = false, slotFlash = false;
        int displayMode = 0;
        ScreenValues screen;

        bool operator== (const QuietPicture& other) const noexcept
        {
            return sounding == other.sounding && gate == other.gate && holdLatched == other.holdLatched
                && expanded == other.expanded && slotFlash == other.slotFlash && displayMode == other.displayMode
                && screen == other.screen;
        }
    };

    QuietPicture quietPicture() const;
    QuietPicture shownQuietPicture;

    void makeHeaderButtons();
    void makePerformanceButtons();
    void makeShapeKnobs();
    void makeEffectKnobs();
    void makeShapeButtons();
    void applyEngineDefaults();

    void triggerPressed();
    void triggerReleased();
    void holdClicked();
    void spinPressed (bool pressed);
    void manualClicked();
    void sendToggled (juce::TextButton& toggle, KnobComponent& knob, double& saved);
    void announceSendLevels();

    /** The current preset name, and on the PRESET button its caption ("PRESET" for none). */
    void showPresetName (const juce::String& name);
    void showWaveLamps (int wave, bool sub);
    void showLfoLamps (int shape);
    void writeZb2Sound (const SirenSlot& sound);
    void setKnobSilently (KnobComponent& knob, double value);
    void showZb2Controls (const SirenSlot& sound);
    SirenSlot soundOfEngine() const;
    KnobComponent* zb2KnobOf (const juce::String& parameterId) const;

    void layoutCollapsed();
    void layoutExpanded();
    void layoutPerformanceColumn (juce::Rectangle<int> column);
    void layoutOscillatorBox();
    void layoutLfoBox();
    void layoutEffectsBox();
    void hideAllChildren();

    ScreenValues screenValues() const;
    void drawBody (juce::Graphics& g);
    void drawSectionBoxes (juce::Graphics& g);
    void drawScreen (juce::Graphics& g);
    void drawScreenContent (juce::Graphics& g, juce::Rectangle<float> screen);
    void drawGlows (juce::Graphics& g);
    void drawLamps (juce::Graphics& g);
    void drawMiniDisplay (juce::Graphics& g);
    void drawSlotAssignedOverlay (juce::Graphics& g);

    ScreenValues screen;   // valid during paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SirenPanel)
};
