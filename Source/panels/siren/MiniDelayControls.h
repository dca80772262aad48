#pragma once

#include "engine/dsp/EchoEngine.h"
#include "lookandfeel/KnobComponent.h"

#include "lookandfeel/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The siren's own small echo strip: ON, INF, the echo time in milliseconds or as a note
    division, the feedback, and the feedback throw behind the siren's SPIN button. Its frame and
    title are drawn by the panel that holds it. Divisions are timed at a fixed 120 BPM: the strip
    follows no tempo of the console. */
class MiniDelayControls : public juce::Component,
                          private FrameTimer
{
public:
    MiniDelayControls (EchoEngine& echo, const juce::String& title);
    ~MiniDelayControls() override;

    /** Switches TIME between milliseconds and note divisions; in SYNC the division's time is
        stored at once, out of SYNC the knob shows the echo's time again. */
    void setSyncMode (bool shouldSync);

    /** Stores the selected division's time as the echo time; nothing outside SYNC. */
    void applySyncedTime();

    /** Shows the echo's time and feedback after they were set behind the strip's back (a session).
        A time that is not the selected division's leaves SYNC, so the knob shows what plays. */
    void refreshFromEngine();

    /** Pressed: the repeats run away (feedback 1.1). Released: they glide back to FDBK over 1.6 s. */
    void setFeedbackThrow (bool pressed);

    bool isSyncMode() const noexcept   { return syncOn; }

    /** ON and INF show the echo's switches, which the siren's SPIN and a session also set; the
        strip's timer runs this. */
    void showEngineSwitches();

    /** The echo time of a division id 1..9 at the strip's tempo, before any clamp; 0 for others. */
    double divisionMilliseconds (int divisionId) const;

    void resized() override;

    /** The two-position MS / SYNC switch; a press flips it. */
    class ModeSwitch : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;

        bool sync = false;
        std::function<void (bool)> onFlip;
    };

    static constexpr int divisionCount = 9;
    static constexpr int defaultDivisionId = 7;

    EchoEngine& echo;
    const juce::String title;

    juce::TextButton onButton { "ON" };
    juce::ComboBox divisionList;               ///< never shown; holds the selected division
    std::unique_ptr<KnobComponent> timeKnob, feedbackKnob;
    juce::TextButton syncButton { "SYNC" };    ///< never shown; the mapping layer's road to SYNC
    juce::TextButton infButton { "INF" };
    ModeSwitch modeSwitch;

    double tempoBpm = 120.0;

private:
    void timerCallback() override;
    void timeChanged();
    void divisionChanged();
    void infClicked();
    void useMillisecondTimeKnob();
    juce::String timeText (double value) const;

    bool syncOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniDelayControls)
};
