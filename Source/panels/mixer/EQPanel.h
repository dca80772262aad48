#pragma once

#include "engine/dsp/CrossoverProcessor.h"
#include "engine/dsp/EQProcessor.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/StepArrowButton.h"
#include "panels/mixer/EQPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

struct EQPresetFile;

/** The equaliser's control surface: the on/off switch, eight parametric bands (gain and frequency
    knobs), the 31 graphic faders, the four crossover trims, the P/G mode switch and the preset
    controls. Every change goes straight into the processor; refreshFromEngine brings the controls
    back in line after the console, a session or a mapping changed the processor behind the panel.
    Collapsed, it shows one line summing up the parametric bands. Message thread only. */
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (EQProcessor& processor);
    ~EQPanel() override;

    /** Sets every control from the processor without notifications and lays the panel out again. */
    void refreshFromEngine();

    /** The trim knobs show the crossover's band gains, after they were set elsewhere (a session,
        the reset); nothing is written back. */
    void showCrossoverTrims (const CrossoverProcessor& crossover);

    /** The control for a mapping suffix ("enable", "gain_3", "geq_30"...), or null. */
    juce::Component* findControlForParameter (const juce::String& suffix);

    //==============================================================================================
    // Presets

    /** A row of the graphic (0..15) or parametric (0..13) factory table; other indexes do nothing. */
    void applyFactoryPreset (bool graphic, int index);

    /** INIT: the shown mode's bands back to flat (and, in parametric mode, the equaliser on). */
    void resetToInit();

    void stepPreset (int direction);
    void showPresetMenu();

    /** The preset menu for a list of saved files (only the first maxListedPresetFiles are offered). */
    juce::PopupMenu buildPresetMenu (const juce::StringArray& savedFiles) const;

    /** The preset menu's result, with the saved files listed when it opened. */
    void handlePresetMenu (int result, const juce::StringArray& savedFiles);

    /** Saved files beyond this many are left out of the menu (the load chooser still reaches them),
        so that load items (from 100) and delete items (from 600) never meet the factory rows. */
    static constexpr int maxListedPresetFiles = 200;

    void showSaveDialog();
    void showLoadDialog();

    /** The choosers' results; an empty file counts as cancelled. */
    bool writePresetFile (const juce::File& chosen);
    void readPresetFile (const juce::File& file);

    void askToDeletePreset (const juce::File& file);

    /** The delete alert's result: 1 deletes the file, anything else keeps it; a file that stays
        is reported. */
    void handleDeleteConfirmation (int result, const juce::File& file);

    /** How a preset file problem reaches the user; a warning alert unless replaced. */
    std::function<void (const juce::String& title, const juce::String& message)> reportProblem;

    /** The collapsed view's line: enabled bands of at least 0.1 dB, or "FLAT". */
    juce::String summaryText() const;
    juce::StringArray summaryEntries() const;

    //==============================================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================================
    /** The pill-shaped P / G switch: flips on a mouse-down and reports the new state. */
    class EQModeSwitch : public juce::Component
    {
    public:
        bool state = false;                         ///< false parametric, true graphic
        std::function<void (bool)> onChange;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;
    };

    /** A value read-out that turns into an editor on a double-click; its typed text is handed to
        the owner when the editor closes. */
    class ValueLabel : public juce::Label
    {
    public:
        ValueLabel (const juce::String& name, const juce::String& text, float fontHeight, bool bold);

        std::function<void (const juce::String&)> onTyped;

    protected:
        void editorShown (juce::TextEditor* editor) override;
        void textWasEdited() override;
    };

    struct ParametricBand
    {
        juce::Slider gain, freq, q;
        juce::Label name;
        std::unique_ptr<ValueLabel> gainValue, freqValue, qValue;
        juce::Label freqCaption, qCaption;
        juce::ToggleButton enable;
    };

    //==============================================================================================
    bool expanded = false;
    std::function<void()> onLayoutChanged;
    std::function<void (int band, float trimDb)> onCrossoverTrimChanged;

    EQProcessor& processor;

    juce::TextButton parametricButton { "PARAMETRIC" }, graphicButton { "GRAPHIC" };
    std::array<std::unique_ptr<KnobComponent>, 4> trimKnobs;
    EQModeSwitch modeSwitch;
    bool graphicMode = false;

    juce::TextButton initButton { "INIT" }, saveButton { "SAVE" }, loadButton { "LOAD" };
    juce::TextButton presetButton { "PRESET" };
    zbx::StepArrowButton previousButton { 0 }, nextButton { 1 };
    int currentPresetIndex = -1;
    juce::String currentPresetName;

    std::array<ParametricBand, EQPresets::numBands> bands;
    juce::TextButton eqButton { "EQ" };
    std::array<juce::Slider, EQPresets::numGraphicBands> graphicFaders;
    std::array<std::unique_ptr<ValueLabel>, EQPresets::numGraphicBands> graphicValues;

    /** The band colours of the parametric bands. */
    static juce::Colour bandColour (int band);

    /** Typed text into a control: the leading number (none reads as 0), clamped into the control's
        range and set with notification. Text that is not a finite number is refused. */
    static bool applyTypedText (juce::Slider& control, const juce::String& text);

private:
    void buildEqButton();
    void buildParametricBand (int b);
    void buildGraphicBand (int i);
    void buildTrimKnob (int g);
    void buildPresetControls();
    void buildModeControls();

    void setEqEnabled (bool on);
    void setGraphicMode (bool graphic);
    void showMode (bool graphic);
    void updatePresetCaption();
    void writeGraphicLabel (int i);
    void applyPresetFile (const EQPresetFile& preset);

    void layoutHeader (int cw, int hh, int bh);
    void layoutGraphic (juce::Rectangle<int> body, int cw);
    void layoutParametric (juce::Rectangle<int> body, int cw);
    void hideBodyControls();

    void paintModeCaptions (juce::Graphics& g);
    void paintGraphicScale (juce::Graphics& g);
    void paintBandGroups (juce::Graphics& g);
    void paintSummary (juce::Graphics& g);

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};
