#pragma once

#include "lookandfeel/KnobComponent.h"

#include "lookandfeel/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class AudioEngine;

/** The live inputs: the choice of capture device, the microphone chain (enable, mute, gain,
    channel, gate, high-pass, feedback killer, sends into the main echo and the reverb, and the
    mic's own echo with tap tempo and infinite repeat) and the two stereo line inputs.

    Every control writes an engine word directly. The 16 ms timer drives five meters, mirrors the
    mic switches that the mapping layer and sessions also move, rebuilds the channel selectors when
    the capture device's channel count changes and keeps the device selector on the device in use. */
class ExtInputPanel : public juce::Component,
                      private FrameTimer
{
public:
    explicit ExtInputPanel (AudioEngine& engine);
    ~ExtInputPanel() override;

    /** 1 the microphone, 2 both line inputs, 0 the microphone beside line 1. */
    void showSection (int section);

    /** Brings every control back to the engine's values, after a session, the reset or a mapping
        moved them; the timer mirrors only the switches, so that a knob never fights a drag. */
    void refreshFromEngine();

    /** "1.25 s" from a second up, else whole milliseconds ("400 ms"). */
    static juce::String formatEchoTime (double milliseconds);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    /** One stereo line input: its switch, gain, channel pair, meters and the notice that says
        why the line cannot play while the capture device lacks the pair. */
    struct LineSection
    {
        LineSection (int number, std::atomic<int>& left, std::atomic<int>& right, std::atomic<float>& gain,
                     std::atomic<float>& levelLeft, std::atomic<float>& levelRight);

        const int number;
        std::atomic<int>& leftChannel;
        std::atomic<int>& rightChannel;
        std::atomic<float>& gainWord;
        std::atomic<float>& levelLeftWord;
        std::atomic<float>& levelRightWord;

        juce::TextButton onButton;
        juce::Label gainCaption;
        juce::Slider gainDial;
        juce::ComboBox leftSelector, rightSelector;
        juce::Label noticeTitle, noticeText;

        bool valid = false;
        float levelL = 0.0f, levelR = 0.0f;

        juce::Rectangle<int> card, group, notice, meterL, meterR, captionL, captionR, readout;
    };

    void buildDeviceRow();
    void buildMicControls();
    void buildDynamics();
    void buildSends();
    void buildMicEcho();
    void buildLine (LineSection& line);

    void chooseDevice();
    void showNotice (LineSection& line, int numChannels);
    void followCaptureDevice();
    bool anyInputEnabled() const;

    void tap();
    void setEchoTime (double milliseconds);

    void refreshMicStates (bool force);
    void refreshLineStates();
    void refreshSensitivityButtons();
    void rebuildChannelSelectors (int numChannels);
    void checkLineValidity (LineSection& line, int numChannels);
    void mirrorEngineSwitches();
    bool updateMeters (float dt);
    void repaintMeters();

    void layOutDevice (juce::Rectangle<int>& area);
    int layOutMicCard (juce::Rectangle<int> card);
    int layOutLineCard (LineSection& line, juce::Rectangle<int> card);
    void layOutNotice (LineSection& line);
    void setMicVisible (bool shouldShow);
    void setLineVisible (LineSection& line, bool shouldShow);

    void paintGroupBox (juce::Graphics& g, juce::Rectangle<int> band, juce::Rectangle<int> card, const juce::String& title) const;
    void paintMeterBar (juce::Graphics& g, juce::Rectangle<int> column, float level) const;
    void paintDialReadout (juce::Graphics& g, juce::Rectangle<int> caption, juce::Rectangle<int> box,
                           const juce::String& captionText, const juce::String& value, bool on) const;
    void paintLineCard (juce::Graphics& g, const LineSection& line) const;
    void paintNoticeBox (juce::Graphics& g, const LineSection& line) const;

    AudioEngine& engine;

    int section = 0;
    double lastTapTime = 0.0;
    double tapInterval = 0.0;
    int sensitivity = 1;
    juce::StringArray deviceNames;
    int channelCount = -1;
    float micLevel = 0.0f;
    double lastTickTime = 0.0;

    /** What the mic states refresh last applied, so that a tick that changes nothing paints nothing. */
    struct MicLook
    {
        bool gate = false, hpf = false, delay = false, on = false, delaySend = false, reverbSend = false;
        bool operator== (const MicLook& o) const
        {
            return gate == o.gate && hpf == o.hpf && delay == o.delay && on == o.on
                   && delaySend == o.delaySend && reverbSend == o.reverbSend;
        }
    };
    MicLook appliedMicLook;
    bool micLookApplied = false;

    // Device row.
    juce::Label deviceLabel;
    juce::ComboBox deviceSelector;

    // Microphone.
    juce::TextButton micOnButton { "ON" }, muteButton { "MUTE" };
    juce::Slider micGainDial;
    juce::ComboBox micChannelSelector;
    juce::TextButton gateButton { "GATE" }, hpfButton { "HPF" }, fbKillButton { "FB KILL" };
    juce::Slider gateThresholdDial, hpfFrequencyDial;
    juce::TextButton lowButton { "LOW" }, medButton { "MED" }, highButton { "HIGH" };
    juce::TextButton delaySendButton { "DELAY" }, reverbSendButton { "REVERB" };
    std::unique_ptr<KnobComponent> delaySendKnob, reverbSendKnob, timeKnob, feedbackKnob;
    juce::TextButton tapButton { "TAP" }, infButton { "INF" };

    LineSection line1, line2;

    // Layout, from resized, for paint.
    juce::Rectangle<int> micCard, dynamicsBand, fxBand, inputBand;
    juce::Rectangle<int> freqCaption, freqBox, threshCaption, threshBox;
    juce::Rectangle<int> micCaption, gainCaption, meterCaption, micMeter, micReadout;
    int fxSeparatorX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtInputPanel)
};
