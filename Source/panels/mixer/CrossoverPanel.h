#pragma once

#include "lookandfeel/FrameTimer.h"
#include "engine/dsp/CrossoverProcessor.h"
#include "panels/mixer/BandMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The four-band crossover's control surface: per band a gain fader, KILL and SOLO, a range
    label and a meter, and a SETTINGS call-out for the split points and the kill/solo behaviour.
    Collapsed, each band is one large kill switch with a small level bar. Band gains, kills and
    solos live in the processor; the 33 ms timer brings the buttons in line when something else
    (MIDI, the compact player) changed the flags. Message thread only. */
class CrossoverPanel : public juce::Component,
                       public FrameTimer
{
public:
    static constexpr int numBands = CrossoverProcessor::numBands;
    static constexpr int numSplits = CrossoverProcessor::numSplits;

    explicit CrossoverPanel (CrossoverProcessor& processor);
    ~CrossoverPanel() override;

    /** Faders, value labels, KILL and SOLO, the split labels and the range labels from the
        processor, without notifications. */
    void refreshFromProcessor();

    /** (fader dB + 24) / 24 within 0..1, for the mapping's "xover_gain_" targets; 0 for another band. */
    float getBandGainNormalised (int band) const;

    /** Sets the fader to value x 24 - 24 dB (value within 0..1) and so the processor; other bands are ignored. */
    void setBandGainNormalised (int band, float value);

    /** Split label 0..2 changed: its text as Hz, limited to 20..20000, into the processor. Text
        that is not a finite number ("nan", "inf") is refused and the label shows the old split. */
    void applySplitText (int split);

    /** Opens the settings call-out at the SETTINGS button; returns at once. */
    void showSettingsDialog();

    /** "90 - 1.0k Hz": band 0..3's edges as the range label shows them. */
    juce::String rangeText (int band) const;

    /** The colours of the band table. */
    static juce::Colour bandColour (int band);
    static juce::Colour bandTextColour (int band);
    static juce::String bandName (int band);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================================
    /** The call-out's content: the three split boxes, EXCLUSIVE SOLO, LINK ADJACENT and the
        filter type. It holds nothing of its own; every control writes straight through. */
    class SettingsContent : public juce::Component
    {
    public:
        explicit SettingsContent (CrossoverPanel& panel);

        /** Frequency box i's committed text, handed on to the panel's split label. */
        void applyFrequencyBox (int split);

        std::array<std::unique_ptr<juce::Label>, 10> captions;
        std::array<std::unique_ptr<juce::Label>, numSplits> frequencyBoxes;
        juce::TextButton exclusiveSoloButton { "EXCLUSIVE SOLO" }, linkButton { "LINK ADJACENT" };
        juce::TextButton firButton { "LINEAR PHASE (FIR)" }, iirButton { "STANDARD (IIR LR4)" };

    private:
        void addCaption (int slot, const juce::String& text, juce::Rectangle<int> area, float height, bool bold,
                         juce::Justification justification, juce::Colour colour);
        void buildFrequencyBox (int split);
        void styleButton (juce::TextButton& button, const juce::String& id, const juce::String& tooltip,
                          juce::uint32 off, juce::uint32 on, juce::uint32 textOff, juce::Colour textOn);

        juce::Component::SafePointer<CrossoverPanel> owner;
        CrossoverProcessor& processor;
    };

    struct BandStrip
    {
        std::unique_ptr<juce::Slider> fader;
        std::unique_ptr<juce::TextButton> kill, solo;
        std::unique_ptr<juce::Label> range, name, value;
    };

    //==============================================================================================
    bool expanded = false;
    std::function<void()> onLayoutChanged;
    std::function<void (int split, float hz)> onSplitFrequencyChanged;
    std::function<void (int band)> onBandGainChanged;   ///< a fader moved the band's gain

    CrossoverProcessor& processor;

    std::array<BandStrip, numBands> strips;
    std::array<BandMeter, numBands> meters;
    std::array<std::unique_ptr<juce::TextButton>, numBands> collapsedKills;
    juce::TextButton settingsButton { "SETTINGS" };
    std::array<std::unique_ptr<juce::Label>, numSplits> splitLabels;
    bool exclusiveSolo = true;
    bool linkAdjacent = false;

    /** The call-out last opened, while it is open. */
    juce::Component::SafePointer<juce::CallOutBox> settingsCallOut;

private:
    void buildStrip (int b);
    void buildSplitLabel (int split);

    void faderChanged (int b);
    void killClicked (int b, bool fromCollapsed);
    void soloClicked (int b);
    void setKill (int b, bool on);
    void showSplit (int split);
    void updateRangeLabels (bool onlyShown);

    void layoutExpanded();
    void layoutCollapsed();
    void paintExpanded (juce::Graphics& g);
    void paintCollapsed (juce::Graphics& g);

    /** What the collapsed strip paints of each band: its status line and its lit segments. The
        timer repaints the strip only when this changes. */
    struct CollapsedPicture
    {
        std::array<juce::String, numBands> status;
        std::array<int, numBands> lit {};

        bool operator== (const CollapsedPicture& other) const { return status == other.status && lit == other.lit; }
    };

    CollapsedPicture collapsedPicture() const;
    CollapsedPicture shownCollapsed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossoverPanel)
};
