#pragma once

#include "engine/dsp/ParameterWord.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

namespace ReferenceEcho
{
// The tape echo as it rendered before its pieces were worked several frames at a time: the
// reference the engine is measured against, kept unchanged, with its own copy of the sine rotor.

/** sin (2π phase) for a phase that grows by a fixed step each sample, by turning a unit vector
    instead of calling sin: four multiplications a sample. Started again from the true phase at
    every block, so its rounding never builds up over more than one block. */
class SineRotor
{
public:
    /** The phase now (in turns) and its step per sample. */
    void start (double phase, double step) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        sine = std::sin (twoPi * phase);
        cosine = std::cos (twoPi * phase);
        stepSine = std::sin (twoPi * step);
        stepCosine = std::cos (twoPi * step);
    }

    /** Moves on one step and gives sin (2π phase) there. */
    double next() noexcept
    {
        const auto s = sine * stepCosine + cosine * stepSine;
        cosine = cosine * stepCosine - sine * stepSine;
        sine = s;
        return s;
    }

private:
    double sine = 0.0, cosine = 1.0, stepSine = 0.0, stepCosine = 1.0;
};

/** The console's stereo tape echo: a 4-second ring fed through a separate send ring, with a gliding
    feedback, wow and flutter, saturation, tape tone filters, a random sample-and-hold delay jump, a
    band filter on the send, damping, an infinite-repeat hold and a soft ceiling on the wet signal.

    Parameter words are public so that panels, mapping targets and the session reader can write them
    from the message thread; the audio thread reads them at its next block. Filter coefficients are
    designed on the audio thread from the published cutoff words, so no coefficient object is ever
    allocated, shared or swapped under the audio thread. */
class ReferenceEchoEngine
{
public:
    ReferenceEchoEngine();

    /** Takes the wow and flutter from std::sin of the phase at every sample, as the echo did
        before the rotor, so the rotor's rounding can be measured over a whole render. */
    bool exactSine = false;

    //==============================================================================================
    // Control, message thread (copyCharacterFrom excepted).

    /** Delay time in ms, 1..2000. */
    void setDelayTimeMs (float ms);
    /** Feedback 0..1.15, reached by a 50 ms glide. */
    void setFeedback (float newFeedback);
    /** Feedback 0..1.15, reached by a glide of the given length (at least 10 ms). */
    void setFeedbackWithGlide (float newFeedback, float seconds);
    /** Wet level 0..1. */
    void setMix (float newMix);
    /** Damping of the repeats 0..1. */
    void setDamping (float newDamping);
    /** Cutoff of the band high-pass on the send, 20..8000 Hz. */
    void setHighPassFrequency (float hz);
    void setHighPassEnabled (bool shouldBeOn);
    /** Cutoff of the tape tone low-pass, 1000..20000 Hz. */
    void setTapeLowPass (float hz);
    /** Switching it off returns the delay to the set time. */
    void setSampleAndHold (bool shouldBeOn);
    /** Jump rate 0.1..20 Hz. */
    void setSampleAndHoldRate (float hz);
    /** Jump depth 0..500 ms. */
    void setSampleAndHoldDepth (float ms);
    /** Infinite repeat: engaging glides the feedback to 1 in 50 ms, releasing glides it back in 2.2 s. */
    void setHold (bool shouldHold);
    /** Makes the sample-and-hold jumps repeatable; call before processing starts. */
    void setRandomSeed (juce::int64 seed);

    /** Converts the delay time into the target and sample-and-hold delays in samples. */
    void updateDelaySamples();
    /** Derives the send's band high-pass and low-pass from the LOW / MID / TOP flags and the splits. */
    void updateBandFilters();
    void updateBandHighPass();
    void updateBandLowPass();
    void updateDampingFilter();
    void updateTapeFilters();

    /** The factory state; wow and flutter are left as they are. */
    void resetToDefaults();

    /** Takes the tape character of another echo (audio thread, once per block; never allocates). */
    void copyCharacterFrom (const ReferenceEchoEngine& source);

    //==============================================================================================
    // Audio. process, processInto and addInput must not run before the first prepare.

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Adds a send into the echo, optionally through the band filters. */
    void addInput (const juce::dsp::AudioBlock<const float>& block, float level, bool applyBandFilters);

    /** Renders the echo and adds the wet signal to a one- or two-channel block. */
    void process (const juce::dsp::AudioBlock<float>& block);

    /** Mic echo: reads its input from the source and writes only the wet signal into the
        destination; feedback glide and hold behave as in process. */
    void processInto (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                      int numSamples, float inputGain);

    /** A soft clip curve that reaches ±1 at ±4. */
    static float softClip (float x) noexcept;

    //==============================================================================================
    // Parameter words.

    std::atomic<float> delayMs { 375.0f };
    std::atomic<float> feedback { 0.31f };
    std::atomic<float> feedbackGlideSeconds { 0.05f };
    std::atomic<float> mix { 1.0f };
    std::atomic<float> output { 1.0f };
    std::atomic<float> damp { 0.0f };

    std::atomic<float> hpFreq { 280.0f };
    std::atomic<bool> hpOn { false };
    std::atomic<float> lpFreq { 20000.0f };     ///< band low-pass cutoff, set by the band logic
    std::atomic<bool> lpOn { false };           ///< band low-pass on, set by the band logic
    std::atomic<bool> bandLow { false };
    std::atomic<bool> bandMid { true };
    std::atomic<bool> bandTop { true };
    std::atomic<float> lowSplitHz { 200.0f };
    std::atomic<float> highSplitHz { 4500.0f };

    std::atomic<bool> hold { false };
    std::atomic<bool> sandHOn { false };
    std::atomic<float> sandHRate { 2.0f };
    std::atomic<float> sandHDepth { 100.0f };

    std::atomic<float> wowRate { 0.5f };
    std::atomic<float> wowDepth { 0.4f };
    std::atomic<float> flutterRate { 6.0f };
    std::atomic<float> flutterDepth { 0.08f };
    std::atomic<float> saturation { 1.5f };
    std::atomic<float> tapeLPFreq { 4500.0f };

    std::atomic<bool> send1 { false };          ///< deck 1 feeds this echo (read by the audio callback)
    std::atomic<bool> send2 { false };
    std::atomic<float> send1Level { 1.0f };
    std::atomic<float> send2Level { 1.0f };
    std::atomic<bool> enabled { true };

    std::atomic<int> delaySamplesTarget { 1 };
    std::atomic<int> delaySamplesCurrent { 1 };  ///< the sample-and-hold delay

    /** Follower of the wet peak, for meters. */
    std::atomic<float> outputLevel { 0.0f };

private:
    enum class FilterShape { lowPass, highPass };

    /** A stereo second-order section whose coefficients are designed where it runs. The cutoff it
        should have is published as a word; the section redesigns itself when that word changes. */
    struct BiquadPair
    {
        FilterShape shape;
        float q;
        std::atomic<float> requestedCutoff { 1000.0f };
        float designedCutoff = -1.0f;
        double designedRate = 0.0;
        std::array<float, 5> coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };  // b0 b1 b2 a1 a2
        std::array<std::array<float, 2>, 2> state {};                       // per channel

        BiquadPair (FilterShape s, float quality) : shape (s), q (quality) {}

        void request (float cutoff) noexcept { requestedCutoff.store (cutoff); }
        void follow (double rate) noexcept;
        void clearState() noexcept { state = {}; }
        float process (int channel, float x) noexcept;
    };

    /** A linear ramp of a fixed number of steps; with 0 steps a new target takes effect at once. */
    struct LinearRamp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0, length = 0;

        void setTarget (float newTarget) noexcept;
        void jumpTo (float value) noexcept;
        float next() noexcept;
    };

    bool isPrepared() const noexcept;
    /** Sets the feedback and input ramps from the hold and glide words; true while holding. */
    bool followHoldAndFeedback (double rate) noexcept;
    void followRequestedFilters() noexcept;
    float readRing (int channel, int index, int next, float fraction) const noexcept;
    /** The wow and flutter words, read once per block: phase steps per sample and depths in ms. */
    struct TapeMotion
    {
        double wowStep, flutterStep, wowDepthMs, flutterDepthMs;
    };

    TapeMotion readTapeMotion (double rate) const noexcept;
    float nextModulationMs (const TapeMotion& motion) noexcept;
    void startTapeMotion (const TapeMotion& motion) noexcept;
    float nextSampleAndHoldDelay (double rate, int ringLen) noexcept;

    static constexpr int pieceLength = 64;

    /** What each sample of a piece needs that does not depend on the audio: where its read falls
        and its gains. Worked out first, so that the audio can then go through step by step. */
    struct PieceControls
    {
        std::array<int, pieceLength> index, next;
        std::array<float, pieceLength> fraction, feedback, inputGain, wetGain;
        bool readsOwnWrites = false;            ///< a read falls on a frame written earlier in the piece
        bool allFeedbackBelowRunaway = true;    ///< no repeat takes the runaway curve
    };

    void fillControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                       bool holding) noexcept;
    /** One frame's read position, ramps and overlap check, shared by the main and the mic pieces. */
    void fillFrameControls (PieceControls& controls, int i, double position, int write, int ringLen) noexcept;
    static bool writtenEarlierInPiece (int frame, int write, int sampleInPiece, int ringLen) noexcept;
    float filterRepeat (int channel, float read, bool damped) noexcept;
    void readPiece (const PieceControls& controls, int count, float (*reads)[pieceLength]) const noexcept;
    void filterPiece (const float (*reads)[pieceLength], float (*filtered)[pieceLength], int count, bool damped) noexcept;
    static float shapeRepeat (float filtered, float feedbackGain, float inputGain, bool holding, float sat) noexcept;
    void renderSampleBySample (const PieceControls& controls, int count, float* const* outputs, bool damped,
                               bool holding, float sat, float& blockPeak) noexcept;
    void renderPiece (const PieceControls& controls, int count, float* const* outputs, bool damped,
                      bool holding, float sat, float& blockPeak) noexcept;
    void shapePiece (const PieceControls& controls, int count, const float (*reads)[pieceLength],
                     float (*filtered)[pieceLength], float (*repeats)[pieceLength], bool holding, float sat) noexcept;

    /** What the mic echo's pieces share through a block. */
    struct MicPiece
    {
        const float* inputs[2];
        float* outputs[2];
        int sourceSamples;
        float inputGain, wetGain, outGain, sat;
        bool holding;

        float inputAt (int channel, int sample) const noexcept;
    };
    void fillMicControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                          double delay) noexcept;
    void renderMicSampleBySample (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept;
    void renderMicPiece (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> ringLength { 1 };

    juce::AudioBuffer<float> delayRing, sendRing;
    int writeIndex = 0;

    double wowPhase = 0.0, flutterPhase = 0.0, sandHPhase = 0.0;
    SineRotor wowSine, flutterSine;  // sin of the two phases, restarted from them every block
    float lastRandom = 0.5f;
    juce::Random random;

    float smoothedDelay = 1.0f;

    LinearRamp feedbackRamp, holdGainRamp, mixRamp, outputRamp;
    float appliedGlideSeconds = 0.05f;

    BiquadPair bandHighPass { FilterShape::highPass, 0.707f };
    BiquadPair bandLowPass { FilterShape::lowPass, 0.707f };
    BiquadPair damping { FilterShape::lowPass, 0.707f };
    BiquadPair tapeLowPass { FilterShape::lowPass, 0.6f };
    BiquadPair tapeHighPass { FilterShape::highPass, 0.5f };

    JUCE_DECLARE_NON_COPYABLE (ReferenceEchoEngine)
};

namespace detail
{
    constexpr double twoPi = 6.283185;
    constexpr float tapeHighPassHz = 80.0f;
    constexpr float holdGlideSeconds = 0.05f;
    constexpr float releaseGlideSeconds = 2.2f;
    constexpr float maxGlideSeconds = 1000.0f;  // keeps the ramp length inside an int

    /** Clamps a signal to ±bound; a NaN becomes silence. */
    inline float limitSignal (float value, float bound) noexcept
    {
        if (value > bound) return bound;
        if (value >= -bound) return value;
        return value < -bound ? -bound : 0.0f;
    }

    /** Delay in samples, at least 1 and at most one less than the ring. */
    inline int delayInSamples (float ms, double rate, int ringLen) noexcept
    {
        const auto samples = (int) (ms * 0.001 * rate);
        if (samples <= 0)
            return 1;
        return juce::jmax (1, juce::jmin (samples, ringLen - 1));
    }

    /** The ring index after i: a compare, where a division would be the dearest step of a sample. */
    inline int nextIndex (int i, int ringLen) noexcept
    {
        return i + 1 >= ringLen ? 0 : i + 1;
    }

    inline double wrapIntoRing (double position, int ringLen) noexcept
    {
        while (position < 0.0)
            position += ringLen;
        while (position >= ringLen)
            position -= ringLen;
        return position;
    }

    inline float softCeiling (float wet) noexcept
    {
        if (wet > 1.2f)  return 1.2f + 0.15f * ReferenceEchoEngine::softClip (3.0f * (wet - 1.2f));
        if (wet < -1.2f) return -1.2f + 0.15f * ReferenceEchoEngine::softClip (3.0f * (wet + 1.2f));
        return wet;
    }

    inline float tanhCeiling (float wet) noexcept
    {
        if (wet > 1.2f)  return 1.2f + 0.15f * std::tanh (3.0f * (wet - 1.2f));
        if (wet < -1.2f) return -1.2f + 0.15f * std::tanh (3.0f * (wet + 1.2f));
        return wet;
    }

    /** The repeat limiter outside hold: a gentle curve when the feedback runs away, else a clamp. */
    inline float limitRepeat (float signal, float feedbackGain) noexcept
    {
        if (feedbackGain > 0.99f)
            return 0.92f * std::tanh (signal / 0.92f);
        return limitSignal (signal, 0.98f);
    }

    inline float limitHeldRepeat (float signal) noexcept
    {
        const auto magnitude = std::abs (signal);
        if (! (magnitude > 0.75f))
            return signal;
        const auto limited = 0.75f + 0.2f * ReferenceEchoEngine::softClip ((magnitude - 0.75f) / 0.2f);
        return signal < 0.0f ? -limited : limited;
    }
}

using namespace detail;

//==================================================================================================
inline void ReferenceEchoEngine::BiquadPair::follow (double rate) noexcept
{
    const auto wanted = requestedCutoff.load (std::memory_order_relaxed);
    if ((wanted == designedCutoff && rate == designedRate) || ! (rate > 0.0))
        return;

    // The framework's designs need a cutoff below Nyquist; low device rates would otherwise turn
    // the 20 kHz settings into unstable filters.
    const auto cutoff = ParameterWord::clamped (1.0f, (float) (rate * 0.49), wanted);
    const auto c = shape == FilterShape::lowPass
                       ? juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, cutoff, q)
                       : juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (rate, cutoff, q);
    const auto a0 = c[3];
    coefficients = { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    designedCutoff = wanted;
    designedRate = rate;
}

inline float ReferenceEchoEngine::BiquadPair::process (int channel, float x) noexcept
{
    auto& s = state[(size_t) channel];
    const auto y = coefficients[0] * x + s[0];
    s[0] = coefficients[1] * x - coefficients[3] * y + s[1];
    s[1] = coefficients[2] * x - coefficients[4] * y;
    return y;
}

inline void ReferenceEchoEngine::LinearRamp::setTarget (float newTarget) noexcept
{
    if (newTarget == target)
        return;
    target = newTarget;
    if (length <= 0)
    {
        jumpTo (newTarget);
        return;
    }
    step = (target - current) / (float) length;
    remaining = length;
}

inline void ReferenceEchoEngine::LinearRamp::jumpTo (float value) noexcept
{
    current = target = value;
    step = 0.0f;
    remaining = 0;
}

inline float ReferenceEchoEngine::LinearRamp::next() noexcept
{
    if (remaining > 0)
    {
        current += step;
        if (--remaining == 0)
            current = target;
    }
    return current;
}

//==================================================================================================
inline ReferenceEchoEngine::ReferenceEchoEngine()
{
    holdGainRamp.jumpTo (1.0f);
    feedbackRamp.jumpTo (feedback.load());
    tapeHighPass.request (tapeHighPassHz);
    updateBandHighPass();
    updateBandLowPass();
    updateDampingFilter();
    updateTapeFilters();
}

inline void ReferenceEchoEngine::setDelayTimeMs (float ms)
{
    delayMs.store (ParameterWord::clamped (1.0f, 2000.0f, ms));
    updateDelaySamples();
}

inline void ReferenceEchoEngine::setFeedback (float newFeedback)
{
    feedbackGlideSeconds.store (holdGlideSeconds);
    feedback.store (ParameterWord::clamped (0.0f, 1.15f, newFeedback));
}

inline void ReferenceEchoEngine::setFeedbackWithGlide (float newFeedback, float seconds)
{
    feedbackGlideSeconds.store (seconds > 0.01f ? juce::jmin (seconds, maxGlideSeconds) : 0.01f);
    feedback.store (ParameterWord::clamped (0.0f, 1.15f, newFeedback));
}

inline void ReferenceEchoEngine::setMix (float newMix)                 { mix.store (ParameterWord::clamped (0.0f, 1.0f, newMix)); }
inline void ReferenceEchoEngine::setHighPassEnabled (bool shouldBeOn)  { hpOn.store (shouldBeOn); }

inline void ReferenceEchoEngine::setDamping (float newDamping)
{
    damp.store (ParameterWord::clamped (0.0f, 1.0f, newDamping));
    updateDampingFilter();
}

inline void ReferenceEchoEngine::setHighPassFrequency (float hz)
{
    hpFreq.store (ParameterWord::clamped (20.0f, 8000.0f, hz));
    updateBandHighPass();
}

inline void ReferenceEchoEngine::setTapeLowPass (float hz)
{
    tapeLPFreq.store (ParameterWord::clamped (1000.0f, 20000.0f, hz));
    updateTapeFilters();
}

inline void ReferenceEchoEngine::setSampleAndHold (bool shouldBeOn)
{
    sandHOn.store (shouldBeOn);
    if (! shouldBeOn)
        delaySamplesCurrent.store (delaySamplesTarget.load());
}

inline void ReferenceEchoEngine::setSampleAndHoldRate (float hz)   { sandHRate.store (ParameterWord::clamped (0.1f, 20.0f, hz)); }
inline void ReferenceEchoEngine::setSampleAndHoldDepth (float ms)  { sandHDepth.store (ParameterWord::clamped (0.0f, 500.0f, ms)); }

inline void ReferenceEchoEngine::setHold (bool shouldHold)
{
    // The glide time goes first so that the audio thread never sees the new state with the old glide.
    if (shouldHold)
    {
        feedbackGlideSeconds.store (holdGlideSeconds);
        hold.store (true);
    }
    else if (hold.load())
    {
        feedbackGlideSeconds.store (releaseGlideSeconds);
        hold.store (false);
    }
}

inline void ReferenceEchoEngine::setRandomSeed (juce::int64 seed)  { random.setSeed (seed); }

inline void ReferenceEchoEngine::updateDelaySamples()
{
    const auto samples = delayInSamples (delayMs.load(), sampleRate.load(), ringLength.load());
    delaySamplesTarget.store (samples);
    delaySamplesCurrent.store (samples);
}

inline void ReferenceEchoEngine::updateBandFilters()
{
    const bool low = bandLow.load(), mid = bandMid.load(), top = bandTop.load();
    const auto lowSplit = ParameterWord::clamped (20.0f, 20000.0f, lowSplitHz.load());
    const auto highSplit = ParameterWord::clamped (20.0f, 20000.0f, highSplitHz.load());

    bool highPassOn = false, lowPassOn = false;
    float highPassHz = hpFreq.load(), lowPassHz = lpFreq.load();

    if (low)
    {
        if (! top)
        {
            lowPassOn = true;
            lowPassHz = mid ? highSplit : lowSplit;
        }
    }
    else if (mid)
    {
        highPassOn = true;
        highPassHz = lowSplit;
        if (! top)
        {
            lowPassOn = true;
            lowPassHz = highSplit;
        }
    }
    else
    {
        // With no band chosen the send is closed by a high-pass at the top of the audio band.
        highPassOn = true;
        highPassHz = top ? highSplit : 20000.0f;
    }

    hpFreq.store (highPassHz);
    hpOn.store (highPassOn);
    lpFreq.store (lowPassHz);
    lpOn.store (lowPassOn);
    updateBandHighPass();
    updateBandLowPass();
}

inline void ReferenceEchoEngine::updateBandHighPass()   { if (sampleRate.load() > 0.0) bandHighPass.request (hpFreq.load()); }
inline void ReferenceEchoEngine::updateBandLowPass()    { if (sampleRate.load() > 0.0) bandLowPass.request (lpFreq.load()); }
inline void ReferenceEchoEngine::updateDampingFilter()  { if (sampleRate.load() > 0.0) damping.request (tapeLPFreq.load()); }
inline void ReferenceEchoEngine::updateTapeFilters()    { if (sampleRate.load() > 0.0) tapeLowPass.request (tapeLPFreq.load()); }

inline void ReferenceEchoEngine::resetToDefaults()
{
    delayMs.store (375.0f);
    updateDelaySamples();
    setFeedback (0.31f);
    mix.store (1.0f);
    damp.store (0.0f);
    updateDampingFilter();
    output.store (1.0f);
    send1.store (false);
    send2.store (false);
    bandLow.store (false);
    updateBandFilters();
    bandMid.store (true);
    updateBandFilters();
    bandTop.store (true);
    updateBandFilters();
    setHold (false);
    sandHOn.store (false);
    delaySamplesCurrent.store (delaySamplesTarget.load());
    enabled.store (true);
    saturation.store (1.5f);
    tapeLPFreq.store (4500.0f);
    updateTapeFilters();
    sandHRate.store (0.1f);
    sandHDepth.store (0.0f);
}

inline void ReferenceEchoEngine::copyCharacterFrom (const ReferenceEchoEngine& source)
{
    mix.store (ParameterWord::clamped (0.0f, 1.0f, source.mix.load()));
    output.store (ParameterWord::clamped (0.0f, 1.0f, source.output.load()));
    damp.store (ParameterWord::clamped (0.0f, 1.0f, source.damp.load()));
    updateDampingFilter();
    hpFreq.store (ParameterWord::clamped (20.0f, 8000.0f, source.hpFreq.load()));
    updateBandHighPass();
    hpOn.store (source.hpOn.load());
    wowRate.store (ParameterWord::clamped (0.0f, 3.0f, source.wowRate.load()));
    wowDepth.store (ParameterWord::clamped (0.0f, 2.0f, source.wowDepth.load()));
    flutterRate.store (ParameterWord::clamped (0.0f, 15.0f, source.flutterRate.load()));
    flutterDepth.store (ParameterWord::clamped (0.0f, 0.5f, source.flutterDepth.load()));
    saturation.store (ParameterWord::clamped (0.0f, 4.0f, source.saturation.load()));
}

//==================================================================================================
inline void ReferenceEchoEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate;
    const auto ringLen = juce::jmax (1, (int) (rate * 4.0));
    sampleRate.store (rate);
    ringLength.store (ringLen);

    for (auto* ring : { &delayRing, &sendRing })
    {
        if (ring->getNumChannels() != 2 || ring->getNumSamples() != ringLen)
            ring->setSize (2, ringLen);
        ring->clear();
    }

    writeIndex = 0;
    sandHPhase = 0.0;
    lastRandom = 0.5f;
    wowPhase = flutterPhase = 0.0;

    updateDelaySamples();
    smoothedDelay = (float) delaySamplesTarget.load();

    feedbackRamp.length = (int) std::floor ((float) rate * holdGlideSeconds);
    feedbackRamp.jumpTo (ParameterWord::clamped (0.0f, 1.15f, feedback.load()));
    appliedGlideSeconds = holdGlideSeconds;
    holdGainRamp.length = (int) std::floor (rate * 0.01);
    holdGainRamp.jumpTo (1.0f);

    updateBandHighPass();
    updateBandLowPass();
    updateDampingFilter();
    updateTapeFilters();
    for (auto* pair : { &bandHighPass, &bandLowPass, &damping, &tapeLowPass, &tapeHighPass })
    {
        pair->clearState();
        pair->follow (rate);
    }
}

inline bool ReferenceEchoEngine::isPrepared() const noexcept
{
    return delayRing.getNumChannels() == 2 && delayRing.getNumSamples() == ringLength.load (std::memory_order_relaxed);
}

inline void ReferenceEchoEngine::followRequestedFilters() noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    for (auto* pair : { &bandHighPass, &bandLowPass, &damping, &tapeLowPass, &tapeHighPass })
        pair->follow (rate);
}

inline void ReferenceEchoEngine::addInput (const juce::dsp::AudioBlock<const float>& block, float level, bool applyBandFilters)
{
    if (! enabled.load() || ! (level > 0.0f) || ! isPrepared())
        return;

    followRequestedFilters();
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    const bool highPass = applyBandFilters && hpOn.load();
    const bool lowPass = applyBandFilters && lpOn.load();

    const auto numChannels = block.getNumChannels();
    const auto* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    const auto* right = numChannels > 1 ? block.getChannelPointer (1) : left;
    auto* sendLeft = sendRing.getWritePointer (0);
    auto* sendRight = sendRing.getWritePointer (1);

    auto index = writeIndex;

    for (size_t i = 0; i < block.getNumSamples(); ++i, index = nextIndex (index, ringLen))
    {
        // A wild sample must not leave the filters with a state they never recover from.
        auto l = left != nullptr ? limitSignal (level * left[i], 1.0e4f) : 0.0f;
        auto r = right != nullptr ? limitSignal (level * right[i], 1.0e4f) : 0.0f;

        if (highPass)
        {
            l = bandHighPass.process (0, l);
            r = bandHighPass.process (1, r);
        }
        if (lowPass)
        {
            l = bandLowPass.process (0, l);
            r = bandLowPass.process (1, r);
        }

        sendLeft[index] += limitSignal (l, 1.0f);
        sendRight[index] += limitSignal (r, 1.0f);
    }
}

inline float ReferenceEchoEngine::readRing (int channel, int index, int next, float fraction) const noexcept
{
    const auto* ring = delayRing.getReadPointer (channel);
    return (1.0f - fraction) * ring[index] + fraction * ring[next];
}

inline ReferenceEchoEngine::TapeMotion ReferenceEchoEngine::readTapeMotion (double rate) const noexcept
{
    // A word written out of range by another writer must not run the phases away.
    return { ParameterWord::clamped (0.0f, 3.0f, wowRate.load()) / rate,
             ParameterWord::clamped (0.0f, 15.0f, flutterRate.load()) / rate,
             (double) ParameterWord::clamped (0.0f, 2.0f, wowDepth.load()),
             (double) ParameterWord::clamped (0.0f, 0.5f, flutterDepth.load()) };
}

inline float ReferenceEchoEngine::nextModulationMs (const TapeMotion& motion) noexcept
{
    wowPhase += motion.wowStep;
    if (wowPhase >= 1.0) wowPhase -= 1.0;
    flutterPhase += motion.flutterStep;
    if (flutterPhase >= 1.0) flutterPhase -= 1.0;

    if (exactSine)
    {
        constexpr double twoPi = 6.283185307179586;
        return (float) (motion.wowDepthMs * std::sin (twoPi * wowPhase)
                        + motion.flutterDepthMs * std::sin (twoPi * flutterPhase));
    }

    return (float) (motion.wowDepthMs * wowSine.next() + motion.flutterDepthMs * flutterSine.next());
}

inline void ReferenceEchoEngine::startTapeMotion (const TapeMotion& motion) noexcept
{
    wowSine.start (wowPhase, motion.wowStep);
    flutterSine.start (flutterPhase, motion.flutterStep);
}

inline float ReferenceEchoEngine::nextSampleAndHoldDelay (double rate, int ringLen) noexcept
{
    sandHPhase += ParameterWord::clamped (0.1f, 20.0f, sandHRate.load (std::memory_order_relaxed)) / rate;
    if (sandHPhase >= 1.0)
    {
        sandHPhase -= 1.0;
        lastRandom = juce::jmin (random.nextFloat(), 0.9999999f);
    }

    const auto centre = ParameterWord::clamped (1.0f, 2000.0f, delayMs.load (std::memory_order_relaxed));
    const auto depth = ParameterWord::clamped (0.0f, 500.0f, sandHDepth.load (std::memory_order_relaxed));
    const auto ms = ParameterWord::clamped (1.0f, 2000.0f, centre + (lastRandom - 0.5f) * 2.0f * depth);
    const auto samples = juce::jmax (1, juce::jmin (ringLen - 1, (int) (ms * 0.001 * rate)));
    delaySamplesCurrent.store (samples, std::memory_order_relaxed);
    return (float) samples;
}

inline bool ReferenceEchoEngine::followHoldAndFeedback (double rate) noexcept
{
    const auto glide = ParameterWord::clamped (0.0f, maxGlideSeconds, feedbackGlideSeconds.load());
    if (glide != appliedGlideSeconds)
    {
        // Restart from where the ramp stands, so a glide in progress carries on at the new pace.
        feedbackRamp.length = (int) std::floor (glide * rate);
        feedbackRamp.jumpTo (feedbackRamp.current);
        appliedGlideSeconds = glide;
    }

    const bool holding = hold.load();
    feedbackRamp.setTarget (holding ? 1.0f : ParameterWord::clamped (0.0f, 1.15f, feedback.load()));
    holdGainRamp.setTarget (holding ? 0.0f : 1.0f);
    return holding;
}

inline void ReferenceEchoEngine::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! enabled.load() || ! isPrepared())
        return;

    followRequestedFilters();
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto ringLen = ringLength.load (std::memory_order_relaxed);

    const auto motion = readTapeMotion (rate);
    startTapeMotion (motion);
    const auto sat = ParameterWord::clamped (0.0f, 4.0f, saturation.load());
    const bool holding = followHoldAndFeedback (rate);
    mixRamp.setTarget (ParameterWord::clamped (0.0f, 1.0f, mix.load()));
    outputRamp.setTarget (ParameterWord::clamped (0.0f, 1.0f, output.load()));
    const bool damped = damp.load (std::memory_order_relaxed) > 0.01f;

    const auto numChannels = block.getNumChannels();
    float* outputs[] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                         numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    float blockPeak = 0.0f;
    const auto numSamples = (int) block.getNumSamples();

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, numSamples - start);
        PieceControls controls;
        fillControls (controls, count, motion, rate, ringLen, holding);
        float* pieceOutputs[] = { outputs[0] != nullptr ? outputs[0] + start : nullptr,
                                  outputs[1] != nullptr ? outputs[1] + start : nullptr };

        if (controls.readsOwnWrites)
            renderSampleBySample (controls, count, pieceOutputs, damped, holding, sat, blockPeak);
        else
            renderPiece (controls, count, pieceOutputs, damped, holding, sat, blockPeak);
    }

    outputLevel.store (0.85f * outputLevel.load (std::memory_order_relaxed) + 0.15f * blockPeak);
}

forcedinline void ReferenceEchoEngine::fillFrameControls (PieceControls& controls, int i, double position, int write,
                                                 int ringLen) noexcept
{
    auto index = (int) position;
    if (index >= ringLen)
        index = 0;
    const auto next = nextIndex (index, ringLen);

    const auto k = (size_t) i;
    controls.index[k] = index;
    controls.next[k] = next;
    controls.fraction[k] = juce::jlimit (0.0f, 1.0f, (float) (position - index));
    controls.feedback[k] = feedbackRamp.next();
    controls.allFeedbackBelowRunaway = controls.allFeedbackBelowRunaway && ! (controls.feedback[k] > 0.99f);
    controls.inputGain[k] = holdGainRamp.next();
    controls.readsOwnWrites = controls.readsOwnWrites
                           || writtenEarlierInPiece (index, write, i, ringLen)
                           || writtenEarlierInPiece (next, write, i, ringLen);
}

inline void ReferenceEchoEngine::fillControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                               bool holding) noexcept
{
    const auto maxDelay = (float) juce::jmax (1, ringLen - 1);
    const auto holdWetGain = holding ? 0.85f : 1.0f;
    const bool sampleAndHold = sandHOn.load (std::memory_order_relaxed);
    const auto target = (float) delaySamplesTarget.load (std::memory_order_relaxed);
    auto write = writeIndex;
    controls.readsOwnWrites = false;
    controls.allFeedbackBelowRunaway = true;

    for (int i = 0; i < count; ++i)
    {
        const auto m = mixRamp.next();
        const auto o = outputRamp.next();
        const auto modulationMs = nextModulationMs (motion);

        float readDelay;
        if (sampleAndHold)
        {
            const auto heldDelay = nextSampleAndHoldDelay (rate, ringLen);
            smoothedDelay += (heldDelay - smoothedDelay) * 0.0008f;
            readDelay = heldDelay;
        }
        else
        {
            smoothedDelay += (target - smoothedDelay) * 0.0008f;
            readDelay = juce::jlimit (1.0f, maxDelay, smoothedDelay);
        }

        const auto position = wrapIntoRing (write - (double) readDelay - modulationMs * 0.001 * rate, ringLen);
        fillFrameControls (controls, i, position, write, ringLen);
        controls.wetGain[(size_t) i] = o * m * holdWetGain;
        write = nextIndex (write, ringLen);
    }
}

inline bool ReferenceEchoEngine::writtenEarlierInPiece (int frame, int write, int sampleInPiece, int ringLen) noexcept
{
    // The frames written so far in the piece lie 1..sampleInPiece behind the one written now.
    auto behind = write - frame;
    if (behind < 0)
        behind += ringLen;
    return behind >= 1 && behind <= sampleInPiece;
}

forcedinline float ReferenceEchoEngine::filterRepeat (int channel, float read, bool damped) noexcept
{
    auto filtered = tapeHighPass.process (channel, tapeLowPass.process (channel, read));
    return damped ? damping.process (channel, filtered) : filtered;
}

forcedinline float ReferenceEchoEngine::shapeRepeat (float filtered, float feedbackGain, float inputGain, bool holding, float sat) noexcept
{
    auto repeat = filtered * feedbackGain;

    if (holding)
        return limitHeldRepeat (repeat);

    if (sat > 0.01f && inputGain > 0.01f)
        repeat = softClip (repeat * sat) / sat;

    return limitRepeat (repeat, feedbackGain);
}

inline void ReferenceEchoEngine::filterPiece (const float (*reads)[pieceLength], float (*filtered)[pieceLength], int count,
                              bool damped) noexcept
{
    // BiquadPair::process on copies held in registers: through the pairs themselves every step
    // would go to memory and back.
    struct Section
    {
        std::array<float, 5> c;
        std::array<std::array<float, 2>, 2> s;

        float process (int ch, float x) noexcept
        {
            auto& v = s[(size_t) ch];
            const auto y = c[0] * x + v[0];
            v[0] = c[1] * x - c[3] * y + v[1];
            v[1] = c[2] * x - c[4] * y;
            return y;
        }
    };

    Section low { tapeLowPass.coefficients, tapeLowPass.state };
    Section high { tapeHighPass.coefficients, tapeHighPass.state };
    Section damper { damping.coefficients, damping.state };

    for (int k = 0; k < count; ++k)
    {
        const auto l = high.process (0, low.process (0, reads[0][k]));
        const auto r = high.process (1, low.process (1, reads[1][k]));
        filtered[0][k] = damped ? damper.process (0, l) : l;
        filtered[1][k] = damped ? damper.process (1, r) : r;
    }

    tapeLowPass.state = low.s;
    tapeHighPass.state = high.s;
    damping.state = damper.s;
}

inline void ReferenceEchoEngine::renderSampleBySample (const PieceControls& controls, int count, float* const* outputs, bool damped,
                                       bool holding, float sat, float& blockPeak) noexcept
{
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };
    float* sends[] = { sendRing.getWritePointer (0), sendRing.getWritePointer (1) };

    for (int i = 0; i < count; ++i)
    {
        const auto k = (size_t) i;
        float wet[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto read = readRing (ch, controls.index[k], controls.next[k], controls.fraction[k]);
            auto filtered = filterRepeat (ch, read, damped);
            if (holding)
                filtered = read + 0.25f * (filtered - read);

            const auto repeat = shapeRepeat (filtered, controls.feedback[k], controls.inputGain[k], holding, sat);
            rings[ch][writeIndex] = limitSignal (controls.inputGain[k] * sends[ch][writeIndex] + repeat, 1.5f);
            sends[ch][writeIndex] = 0.0f;
            wet[ch] = softCeiling (controls.wetGain[k] * filtered);
        }

        blockPeak = juce::jmax (blockPeak, std::abs (wet[0]), std::abs (wet[1]));
        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][i] += wet[ch];
        writeIndex = nextIndex (writeIndex, ringLen);
    }
}

inline void ReferenceEchoEngine::shapePiece (const PieceControls& controls, int count, const float (*reads)[pieceLength],
                             float (*filtered)[pieceLength], float (*repeats)[pieceLength], bool holding, float sat) noexcept
{
    if (holding || ! controls.allFeedbackBelowRunaway)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                auto& f = filtered[ch][k];
                if (holding)
                    f = reads[ch][k] + 0.25f * (f - reads[ch][k]);

                repeats[ch][k] = shapeRepeat (f, controls.feedback[k], controls.inputGain[k], holding, sat);
            }
    }
    else
    {
        // shapeRepeat's arithmetic with selects in place of its branches, so that it vectorises.
        const auto driven = sat > 0.01f;

        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                const auto repeat = filtered[ch][k] * controls.feedback[k];
                const auto x = repeat * sat;
                const auto x2 = x * x;
                const auto curve = x > 4.0f ? 1.0f : (x < -4.0f ? -1.0f : x * (27.0f + x2) / (27.0f + 9.0f * x2));
                const auto clipped = curve / sat;
                const auto shaped = (driven && controls.inputGain[k] > 0.01f) ? clipped : repeat;
                repeats[ch][k] = shaped > 0.98f ? 0.98f : (shaped >= -0.98f ? shaped : (shaped < -0.98f ? -0.98f : 0.0f));
            }
    }
}

inline void ReferenceEchoEngine::readPiece (const PieceControls& controls, int count, float (*reads)[pieceLength]) const noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* ring = delayRing.getReadPointer (ch);

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            const auto fraction = controls.fraction[k];
            reads[ch][k] = (1.0f - fraction) * ring[controls.index[k]] + fraction * ring[controls.next[k]];
        }
    }
}

inline void ReferenceEchoEngine::renderPiece (const PieceControls& controls, int count, float* const* outputs, bool damped,
                              bool holding, float sat, float& blockPeak) noexcept
{
    // No read of this piece reaches a frame the piece writes, so each step runs over the whole
    // piece before the next: the reads, the filters (both channels in one loop, where each one's
    // feedback would leave the other waiting) and the shaping, whose divisions pipeline.
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float reads[2][pieceLength], filtered[2][pieceLength], repeats[2][pieceLength];

    readPiece (controls, count, reads);
    filterPiece (reads, filtered, count, damped);
    shapePiece (controls, count, reads, filtered, repeats, holding, sat);

    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };
    float* sends[] = { sendRing.getWritePointer (0), sendRing.getWritePointer (1) };

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        float wet[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            rings[ch][writeIndex] = limitSignal (controls.inputGain[k] * sends[ch][writeIndex] + repeats[ch][k], 1.5f);
            sends[ch][writeIndex] = 0.0f;
            wet[ch] = softCeiling (controls.wetGain[k] * filtered[ch][k]);
        }

        blockPeak = juce::jmax (blockPeak, std::abs (wet[0]), std::abs (wet[1]));
        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][k] += wet[ch];
        writeIndex = nextIndex (writeIndex, ringLen);
    }
}

inline void ReferenceEchoEngine::processInto (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                              int numSamples, float inputGain)
{
    const auto n = juce::jmax (0, juce::jmin (numSamples, destination.getNumSamples()));
    if (! enabled.load() || ! (inputGain > 0.0f) || ! isPrepared())
    {
        destination.clear (0, n);
        return;
    }

    followRequestedFilters();
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    const bool holding = followHoldAndFeedback (rate);
    const auto holdWetGain = holding ? 0.85f : 1.0f;
    const auto wetGain = ParameterWord::clamped (0.0f, 1.0f, mix.load());
    const auto outGain = ParameterWord::clamped (0.0f, 1.0f, output.load());
    const auto motion = readTapeMotion (rate);
    startTapeMotion (motion);
    const auto sat = ParameterWord::clamped (0.0f, 4.0f, saturation.load());
    const auto delay = (double) delayInSamples (ParameterWord::clamped (1.0f, 2000.0f, delayMs.load()), rate, ringLen);

    const auto sourceChannels = source.getNumChannels();
    const MicPiece piece {
        { sourceChannels > 0 ? source.getReadPointer (0) : nullptr,
          sourceChannels > 1 ? source.getReadPointer (1) : (sourceChannels > 0 ? source.getReadPointer (0) : nullptr) },
        { destination.getNumChannels() > 0 ? destination.getWritePointer (0) : nullptr,
          destination.getNumChannels() > 1 ? destination.getWritePointer (1) : nullptr },
        source.getNumSamples(), inputGain, wetGain * holdWetGain, outGain, sat, holding
    };

    for (int start = 0; start < n; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, n - start);
        PieceControls controls;
        fillMicControls (controls, count, motion, rate, ringLen, delay);

        if (controls.readsOwnWrites)
            renderMicSampleBySample (controls, piece, start, count);
        else
            renderMicPiece (controls, piece, start, count);
    }
}

inline void ReferenceEchoEngine::fillMicControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                                  double delay) noexcept
{
    auto write = writeIndex;
    controls.readsOwnWrites = false;
    controls.allFeedbackBelowRunaway = true;

    for (int i = 0; i < count; ++i)
    {
        const auto modulationMs = nextModulationMs (motion);
        const auto position = wrapIntoRing (write - delay - modulationMs * 0.001 * rate, ringLen);
        fillFrameControls (controls, i, position, write, ringLen);
        write = nextIndex (write, ringLen);
    }
}

forcedinline float ReferenceEchoEngine::MicPiece::inputAt (int channel, int sample) const noexcept
{
    const auto* in = inputs[channel];
    return (in != nullptr && sample < sourceSamples) ? limitSignal (inputGain * in[sample], 1.0f) : 0.0f;
}

inline void ReferenceEchoEngine::renderMicSampleBySample (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept
{
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };

    for (int j = 0; j < count; ++j)
    {
        const auto k = (size_t) j;
        const auto i = start + j;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto read = readRing (ch, controls.index[k], controls.next[k], controls.fraction[k]);
            auto filtered = tapeHighPass.process (ch, tapeLowPass.process (ch, read));
            if (piece.holding)
                filtered = read + 0.25f * (filtered - read);

            // The same small-signal gain as the main loop: dividing by the clipped drive instead
            // would lift the loop gain above the set feedback and the repeats would never die.
            const auto repeat = shapeRepeat (filtered, controls.feedback[k], controls.inputGain[k], piece.holding, piece.sat);
            rings[ch][writeIndex] = limitSignal (controls.inputGain[k] * piece.inputAt (ch, i) + repeat, 1.5f);

            if (piece.outputs[ch] != nullptr)
                piece.outputs[ch][i] = tanhCeiling (piece.wetGain * filtered * piece.outGain);
        }

        writeIndex = nextIndex (writeIndex, ringLen);
    }
}

inline void ReferenceEchoEngine::renderMicPiece (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept
{
    // As renderPiece: no read of this piece reaches a frame it writes, so each step runs over
    // the whole piece before the next.
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float reads[2][pieceLength], filtered[2][pieceLength], repeats[2][pieceLength];

    readPiece (controls, count, reads);
    filterPiece (reads, filtered, count, false);
    shapePiece (controls, count, reads, filtered, repeats, piece.holding, piece.sat);

    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        const auto i = start + (int) k;

        for (int ch = 0; ch < 2; ++ch)
        {
            rings[ch][writeIndex] = limitSignal (controls.inputGain[k] * piece.inputAt (ch, i) + repeats[ch][k], 1.5f);

            if (piece.outputs[ch] != nullptr)
                piece.outputs[ch][i] = tanhCeiling (piece.wetGain * filtered[ch][k] * piece.outGain);
        }

        writeIndex = nextIndex (writeIndex, ringLen);
    }
}

inline float ReferenceEchoEngine::softClip (float x) noexcept
{
    if (x > 4.0f)  return 1.0f;
    if (x < -4.0f) return -1.0f;
    const auto x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

} // namespace ReferenceEcho
