#pragma once

#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/SpringTankPair.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The console's spring reverb: two spring tanks fed by a mono send made from the mix, the
    pending sends of other sources and a crash excitation, with a stereo width stage, a dub colour
    and a drive filter on the way out. Its wet signal is added to the block it processes.

    Setters and crash run on the message thread and only store words; addSend and process run on
    the audio thread. */
class SpringReverb
{
public:
    SpringReverb() = default;

    //==============================================================================================
    /** Room size 0..1 (stored as given). */
    void setRoomSize (float value) noexcept;

    /** Damping 0..1 (stored as given); more damping darkens the tail. */
    void setDamping (float value) noexcept;

    /** Stereo width 0..1 (stored as given); also sets the tank spread used by the next prepare. */
    void setWidth (float value) noexcept;

    /** Dispersion, stored within 0..0.9 and processed as a share of 0.9. */
    void setDispersion (float value) noexcept;

    /** Wet level, stored as given; the audio thread ramps toward it. */
    void setWetLevel (float value) noexcept { wetLevel.store (value); }

    /** Stored and read back only. */
    void setFreeze (bool shouldFreeze) noexcept { freeze.store (shouldFreeze); }

    float getRoomSize() const noexcept   { return roomSize.load(); }
    float getDamping() const noexcept    { return damping.load(); }
    float getWidth() const noexcept      { return width.load(); }
    float getDispersion() const noexcept { return dispersion.load(); }
    bool isFreezeOn() const noexcept     { return freeze.load(); }

    /** The filters on the reverb's input, derived from the band flags. */
    struct BandSettings
    {
        bool muted = false;
        bool highPassOn = true;
        float highPassCutoff = 200.0f;
        bool lowPassOn = false;
        float lowPassCutoff = 4000.0f;
    };

    /** Derives the send's band filters or the muted input from bandLow, bandMid and bandTop.
        Whoever writes a band flag calls it afterwards. */
    void updateBandFilters() noexcept;

    /** Strikes both tanks; strength 0..1. The audio thread plays the strike at its next block. */
    void crash (float strength) noexcept;

    /** Room, damping, wet level, width, sends and bands back to their reset values. */
    void resetToDefaults() noexcept;

    /** Loop gain of the tanks for a processing room size. */
    static float feedbackGainForRoom (float room) noexcept { return 0.55f + 0.42f * room; }

    BandSettings getBandSettings() const noexcept;

    /** Wet peak follower for the meter. */
    float getOutputLevel() const noexcept { return outputLevel.load(); }

    /** The tank spread the next prepare will use. */
    float getTankSpread() const noexcept { return tankSpread.load(); }

    /** The values the tanks are driven from. */
    float getProcessingRoomSize() const noexcept   { return roomTarget.load(); }
    float getProcessingDamping() const noexcept    { return openness.load(); }
    float getProcessingWidth() const noexcept      { return widthTarget.load(); }
    float getProcessingDispersion() const noexcept { return dispersionTarget.load(); }

    /** Words written directly by the console, the panels and the session reader. */
    std::atomic<float> wetLevel { 0.8f };
    std::atomic<float> dwell { 0.25f };      ///< drive into the tanks, 0..1
    std::atomic<bool> enabled { true };
    std::atomic<bool> send1 { false };       ///< deck 1 feeds the reverb
    std::atomic<bool> send2 { false };       ///< deck 2 feeds the reverb
    std::atomic<float> sendLevel1 { 1.0f };
    std::atomic<float> sendLevel2 { 1.0f };
    std::atomic<bool> bandLow { false };
    std::atomic<bool> bandMid { true };
    std::atomic<bool> bandTop { true };
    std::atomic<float> crashLevel { 1.0f };  ///< scales every crash
    std::atomic<bool> dub { false };         ///< held while DUB IT is held

    /** The drive filter on the wet output; off by default. */
    DeckFilter outputFilter;

    //==============================================================================================
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Queues a source's channels, scaled by gain, into this block's send. Call before process. */
    void addSend (const juce::AudioBuffer<float>& source, int numSamples, float gain) noexcept;

    /** Feeds the tanks from the block (by the deck send levels) and the queued sends, and adds
        the wet signal to the block's first one or two channels. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** True while the reverb rests: every signal value in it is exactly zero (what a dying tail
        leaves below -600 dBFS is taken as zero), so a block of silent input skips the tanks and
        adds nothing (audio-thread state, read between blocks). */
    bool isResting() const noexcept { return resting; }

    /** Cleared only to compare the full path with the rest, which must give the same samples. */
    bool restWhenSilent = true;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float deckSendLevel() const noexcept;
    void strikeWhenRequested() noexcept;
    void dropPendingSends() noexcept;
    void fillMonoInput (const juce::AudioBuffer<float>& block, int start, int numSamples) noexcept;
    void renderTanks (int numSamples, int numOutputChannels) noexcept;
    void renderSprings (const float* input, int numSamples) noexcept;
    void fillSteadyControls (int numSamples) noexcept;
    float dampingFor (float openNow) noexcept;
    void shapeTankOutput (int numSamples, float side, float colourTarget, int numOutputChannels,
                          float* left, float* right) noexcept;
    void colourAndMix (int numSamples) noexcept;
    std::array<float, 2> inputFilterStatesInUse() const noexcept;
    bool inputFiltersSettled() const noexcept;
    bool inputIsSilent (const juce::AudioBuffer<float>& block) const noexcept;
    bool settleWhenDecayed() noexcept;
    float restThrough (juce::AudioBuffer<float>& block, int start, int numSamples, int numOutputChannels) noexcept;
    float addToBlock (juce::AudioBuffer<float>& block, int start, int numSamples, int numOutputChannels) noexcept;

    // Settings: stored values as given, and the values the audio thread processes.
    std::atomic<float> roomSize { 0.92f };
    std::atomic<float> damping { 0.18f };
    std::atomic<float> dispersion { 0.62f };
    std::atomic<float> width { 1.0f };
    std::atomic<float> roomTarget { 0.55f };
    std::atomic<float> openness { 0.35f };   // 1 - damping
    std::atomic<float> dispersionTarget { 0.62f };
    std::atomic<float> widthTarget { 0.5f };
    std::atomic<float> tankSpread { 0.03f };
    std::atomic<bool> freeze { false };

    std::atomic<bool> bandMuted { false };
    std::atomic<bool> bandHighPassOn { true };
    std::atomic<float> bandHighPassCutoff { 200.0f };
    std::atomic<bool> bandLowPassOn { false };
    std::atomic<float> bandLowPassCutoff { 4000.0f };

    std::atomic<float> requestedCrashAmplitude { 0.0f };
    std::atomic<bool> crashRequested { false };
    std::atomic<float> outputLevel { 0.0f };

    // Audio state.
    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
    bool prepared = false;
    juce::AudioBuffer<float> monoInput;
    juce::AudioBuffer<float> tankOutput;
    juce::AudioBuffer<float> pendingSends;
    std::atomic<bool> pendingFlag { false };
    Ramp dwellRamp, roomRamp, opennessRamp, dispersionRamp, wetRamp;
    float dubHighPass = 0.0f;
    float bandHighPass = 0.0f;
    float bandLowPass = 0.0f;
    // The colour peak filter's biquad coefficients (b0, b1, b2, a1, a2) and each side's state.
    std::array<float, 5> colour {};
    std::array<float, 2> colourStateLeft {}, colourStateRight {};
    float colourMix = 0.0f;
    float opennessOfDamping = std::numeric_limits<float>::quiet_NaN();  // none computed for this rate yet
    float dampingOfOpenness = 0.0f;
    float tankLowLeft = 0.0f, tankBassLeft = 0.0f;
    float tankLowRight = 0.0f, tankBassRight = 0.0f;
    float tankLowStep = 0.0f, tankBassStep = 0.0f;
    SpringTankPair tanks;
    bool resting = false;

    // The springs take their per-sample controls a run at a time.
    static constexpr int controlRun = 64;
    std::array<SpringTank::Controls, controlRun> springControls {};
    std::array<std::array<float, controlRun>, SpringTankPair::numLanes> springOutputs {};

    // The output stage of one run, side by side: its saturators take four samples at a time.
    using RunValues = std::array<float, controlRun>;
    alignas (16) RunValues shapedLeft {}, shapedRight {}, colouredLeft {}, colouredRight {};
    alignas (16) RunValues colourMixes {};
    RunValues wetGains {};
};
