#pragma once

#include "engine/dsp/SineRotor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The console's stereo tape echo: a 4-second ring fed through a separate send ring, with a gliding
    feedback, wow and flutter, saturation, tape tone filters, a random sample-and-hold delay jump, a
    band filter on the send, damping, an infinite-repeat hold and a soft ceiling on the wet signal.

    Parameter words are public so that panels, mapping targets and the session reader can write them
    from the message thread; the audio thread reads them at its next block. Filter coefficients are
    designed on the audio thread from the published cutoff words, so no coefficient object is ever
    allocated, shared or swapped under the audio thread. */
class EchoEngine
{
public:
    EchoEngine();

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
    void copyCharacterFrom (const EchoEngine& source);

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

    /** Whether the last block rendered took the short way: the echo held nothing but exact zeros
        (ring, send and filters) and its input was silent, so the block only moved on what moves
        regardless of the signal. A send with signal ends it at once. Audio thread. */
    bool isResting() const noexcept { return resting; }

    /** With this off every block takes the whole signal path; the short way gives the same
        samples, and this is what shows it. */
    bool restsWhenSilent = true;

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
        /** Zeroes the state words too small ever to be heard, as the ring's frames are. */
        void settle() noexcept;
        bool holdsNothing() const noexcept
        {
            return state[0][0] == 0.0f && state[0][1] == 0.0f && state[1][0] == 0.0f && state[1][1] == 0.0f;
        }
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
        /** Moves on `count` values, as many calls of next would. */
        void skip (int count) noexcept;
        /** The next `count` values, as many calls of next would give them. */
        void fill (float* values, int count) noexcept;
    };

    bool isPrepared() const noexcept;
    static constexpr int pieceLength = 64;
    /** Runs one of the send's band filters over a piece of both channels. */
    static void filterSend (BiquadPair& pair, float (*sends)[pieceLength], int count) noexcept;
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
    void startTapeMotion (const TapeMotion& motion) noexcept;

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
    /** The wow and flutter swing of the read, in ms, for each frame of a piece. */
    void fillModulation (float* modulationMs, int count, const TapeMotion& motion) noexcept;
    /** The read delay of each frame while the jumps are on (the held jump, which the glide
        follows so that switching them off returns smoothly) and the tape's swing. */
    void fillSampleAndHoldDelays (float* delays, float* modulationMs, int count, const TapeMotion& motion,
                                  double rate, int ringLen) noexcept;
    void fillGlidingDelays (float* delays, int count, int ringLen) noexcept;
    float sampleAndHoldDelay (float centreMs, float depthMs, double rate, int ringLen) const noexcept;
    /** Where each frame's read falls, and whether any read reaches a frame written earlier in the piece. */
    void fillReadPositions (PieceControls& controls, int count, const float* delays, const float* modulationMs,
                            double rate, int ringLen) const noexcept;
    void fillRampGains (PieceControls& controls, int count) noexcept;
    float filterRepeat (int channel, float read, bool damped) noexcept;
    void readPiece (const PieceControls& controls, int count, float (*reads)[pieceLength]) const noexcept;
    void filterPiece (const float (*reads)[pieceLength], float (*filtered)[pieceLength], int count, bool damped) noexcept;
    static float shapeRepeat (float filtered, float feedbackGain, float inputGain, bool holding, float sat) noexcept;
    void renderSampleBySample (const PieceControls& controls, int count, float* const* outputs, bool damped,
                               bool holding, float sat, float& blockPeak) noexcept;
    void renderPiece (const PieceControls& controls, int count, float* const* outputs, bool damped,
                      bool holding, float sat, float& blockPeak) noexcept;
    /** Writes a piece's frames into one channel of the ring, taking its inputs from the piece's
        own or, with none, from the send ring, which it clears behind it; true if any frame is not zero. */
    bool writeRepeats (int channel, const PieceControls& controls, int count, const float* repeats,
                       const float* pieceInputs) noexcept;
    void advanceWriteIndex (int count) noexcept;

    /** True when ring and tape filters hold only zeros, so silence in gives silence out. */
    bool holdsNothing (bool damped) const noexcept;
    /** A silent block at rest: the glides, ramps, phases, jumps and write position move on as
        the full path moves them, and nothing else is touched. */
    void advanceAtRest (int numSamples, const TapeMotion& motion, double rate, int ringLen) noexcept;
    void advanceMicAtRest (int numSamples, const TapeMotion& motion) noexcept;
    void advanceTapePhases (int count, const TapeMotion& motion) noexcept;
    void noteRingWrites (int count, bool wroteSignal) noexcept;
    /** The ring's floor, on the states of the tape filters a piece has just run through. */
    void settleTapeFilters (bool damped) noexcept;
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
        /** The limited input of `count` frames from `start`, silence past the source's end. */
        void inputsAt (int channel, int start, int count, float* values) const noexcept;
    };
    void fillMicControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                          double delay) noexcept;
    void renderMicSampleBySample (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept;
    void renderMicPiece (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> ringLength { 1 };

    juce::AudioBuffer<float> delayRing, sendRing;
    int writeIndex = 0;
    int silentRingFrames = 0;   ///< exactly-zero frames written into the ring since its last signal, up to a lap
    int pendingSendFrames = 0;  ///< frames from the write position on that the send ring may hold signal in
    bool resting = false;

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

    JUCE_DECLARE_NON_COPYABLE (EchoEngine)
};
