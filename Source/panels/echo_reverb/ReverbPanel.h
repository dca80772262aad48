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

class SpringReverb;

/** Where the output filter knob puts the reverb's output filter. */
struct ReverbFilterPoint
{
    float cutoff = 20000.0f;
    bool highPass = false;
    bool active = false;
};

/** The console's control surface for the spring reverb: on/off, the six tank knobs, the input
    bands, CRASH, the stepped output filter with its Q, an output meter and the reverb presets.
    Every tank value, band flag, on/off flag and filter setting lives in the engine; the panel
    writes it at once and reads it back on refresh. Message thread only.

    The controls are public so that the console's stamping step and the tests reach them. */
class ReverbPanel : public PresetPanel,
                    public FrameTimer
{
public:
    explicit ReverbPanel (SpringReverb& reverb);
    ~ReverbPanel() override;

    std::function<float()> levelSource;        ///< the reverb's output level; empty reads 0
    std::function<void()> onLayoutChanged;     ///< after every expand / collapse

    bool expanded = false;

    //==============================================================================================
    enum class FilterMode { morph, lowPass, highPass };

    /** Maps a filter knob position (-1..1) to a point of the eight-step ladder for a mode. */
    static ReverbFilterPoint steppedFilterPoint (double x, FilterMode mode);
    ReverbFilterPoint steppedFilterPoint (double x) const { return steppedFilterPoint (x, filterMode); }
    /** "OPEN", "8.1k HP", "330 Hz LP". */
    static juce::String formatFilterValue (const ReverbFilterPoint& point);

    /** Puts the output filter where the filter knob points. */
    void applyOutputFilter();
    /** The filter knob's snapping for the STEP state and the mode. */
    void updateFilterKnobStep();

    /** Sets every control from the engine without notifications; the engine is not written. */
    void refreshFromEngine();
    /** The control for a parameter-id suffix ("mix", "filt_step", "crash", ...), null for others. */
    juce::Component* findControlForParameter (const juce::String& suffix);

    juce::String summaryText() const;

    //==============================================================================================
    // Presets.

    static constexpr int numFactoryPresets = 5;
    static constexpr int saveItemId = 1, loadItemId = 2, initItemId = 3;
    static constexpr int firstFactoryId = 10, firstQuickLoadId = 200, firstDeleteId = 700;
    /** Files beyond this are not listed, so the load ids never reach the delete ids. */
    static constexpr int maxListedPresets = firstDeleteId - firstQuickLoadId;

    struct FactoryPreset
    {
        const char* name;
        float decay, tone, mix, width, boing, dwell;
    };

    static const std::array<FactoryPreset, numFactoryPresets>& factoryPresets();

    /** A factory row (0..4) on the engine only; others do nothing. */
    void applyFactoryPreset (int index);
    /** A factory row's values on the knobs only, without notifications. */
    void setKnobsFromPreset (int index);
    /** INIT: the tank's defaults, the bands, REVERB on; dwell and the output filter stay. */
    void resetToInit() override;

    //==============================================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    EffectPanelDrawing::OwnPicture ownPicture() const;
    EffectPanelDrawing::OwnPicture shownPicture;

    //==============================================================================================
    juce::TextButton reverbButton { "REVERB" };
    std::unique_ptr<KnobComponent> decayKnob, toneKnob, mixKnob, widthKnob, boingKnob, dwellKnob;
    juce::TextButton lowButton { "LOW" }, midButton { "MID" }, highButton { "HIGH" }, crashButton { "CRASH" };
    std::unique_ptr<KnobComponent> filterKnob, qKnob;
    juce::TextButton stepButton { "STEP" };
    juce::TextButton morphButton { "MORPH" }, lowPassButton { "LP" }, highPassButton { "HP" };
    juce::Label outputFilterLabel, qLabel, filterValueLabel, qValueLabel;
    juce::TextButton send1Indicator, send2Indicator;
    VUMeter meter;

    FilterMode filterMode = FilterMode::morph;
    bool morphMode = true;
    bool stepMode = true;

private:
    SpringReverb& reverb;
    juce::Rectangle<int> outputCaptionArea, dividerArea;

    static Format presetFormat();
    void chooseFactoryPreset (int index) override;
    void writePresetValues (juce::XmlElement& xml) const override;
    void applyPresetFile (const juce::XmlElement& xml) override;
    void applyQuickPreset (const juce::XmlElement& xml) override;

    void buildTankKnobs();
    void buildButtons();
    void buildOutputFilter();
    void setFilterMode (FilterMode mode);
    void setPanelAlphaFromEngine();
    void setTankKnobs (double decay, double tone, double mix, double width, double boing, double dwell);
    void layOutExpanded();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanel)
};
