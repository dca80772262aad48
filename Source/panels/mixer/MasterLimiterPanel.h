#pragma once

#include "lookandfeel/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class AudioEngine;
class MasterLimiter;

/** The end of the signal path: the master gain, the look-ahead limiter's settings with three
    character presets and RESET, and a strip of output meters with peak hold and a gain-reduction
    column. The controls write the engine's words directly; the timer reads the peaks and the
    gain reduction back for the meters.

    Neither the panel nor its buttons take keyboard focus, so the console's shortcuts keep working
    while its drawer is open. */
class MasterLimiterPanel : public juce::Component,
                           private FrameTimer
{
public:
    explicit MasterLimiterPanel (AudioEngine& engine);
    ~MasterLimiterPanel() override;

    /** Sets every dial and the LIMITER switch from the engine without notification; a lit
        character button whose values the limiter no longer holds goes dark. */
    void refreshFromEngine();

    /** The control mapped as "limiter_" + suffix ("ceiling", "attack", "release", "on", "soft",
        "medium", "hard"); null for any other suffix. */
    juce::Component* findControlForParameter (const juce::String& suffix);

    /** The MASTER slider, which the learn modes enter as "master_gain". */
    juce::Component& getMasterGainControl() noexcept   { return masterDial; }

    /** The peak and gain-reduction readouts as painted now. */
    juce::String getPeakReadoutText() const;
    juce::String getGainReductionReadoutText() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

private:
    /** The meters' vertical scale for a panel height. */
    struct MeterScale
    {
        int segments = 40;
        int segmentHeight = 1;
        int bottom = 0;

        static MeterScale forHeight (int height);
        float positionOf (float level) const;
        float positionOfDecibels (float decibels) const;
    };

    enum class Character { soft, medium, hard };

    void buildDial (juce::Slider& dial, juce::Label& caption, const juce::String& captionText,
                    int textBoxWidth, int textBoxHeight, juce::Colour outline);
    void buildCharacterButton (juce::TextButton& button, const juce::String& id, juce::Colour background,
                               const juce::String& tooltip);
    void applyCharacter (Character character);
    void resetLimiter();
    void clearCharacters();
    juce::TextButton& buttonFor (Character character);

    void paintLevelColumn (juce::Graphics& g, const MeterScale& scale, int x, float level, float hold) const;
    void paintGainReductionColumn (juce::Graphics& g, const MeterScale& scale) const;
    void paintScale (juce::Graphics& g, const MeterScale& scale) const;
    void paintReadouts (juce::Graphics& g) const;

    /** What the meters and readouts show: the strip is painted again only when this changes. */
    struct MeterPicture
    {
        int litL = 0, litR = 0, markL = -1, markR = -1, litReduction = 0;
        juce::String peakText, reductionText;

        bool operator== (const MeterPicture& other) const
        {
            return litL == other.litL && litR == other.litR && markL == other.markL && markR == other.markR
                && litReduction == other.litReduction && peakText == other.peakText
                && reductionText == other.reductionText;
        }
    };

    MeterPicture meterPicture() const;
    MeterPicture shownPicture;

    AudioEngine& engine;
    MasterLimiter& limiter;

    float levelL = 0.0f, levelR = 0.0f;
    float holdL = 0.0f, holdR = 0.0f;
    int holdTicksL = 0, holdTicksR = 0;
    float grDisplay = 0.0f;
    float grRaw = 0.0f;

    juce::Slider masterDial, ceilingDial, attackDial, releaseDial;
    juce::Label masterCaption, ceilingCaption, attackCaption, releaseCaption;
    juce::TextButton limiterButton { "LIMITER" }, softButton { "SOFT" }, mediumButton { "MEDIUM" },
                     hardButton { "HARD" }, resetButton { "RESET" };

    std::array<juce::Rectangle<int>, 3> valueSlots;
    juce::Rectangle<int> masterBox;
    int separatorY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterLimiterPanel)
};
