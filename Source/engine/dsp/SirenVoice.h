#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

/** The "ZB 1" sound of the dub siren: a transistor siren circuit in which a slow square LFO charges
    and discharges a capacitor whose voltage sweeps a pulse oscillator, followed by a transistor-like
    saturation, a high-pass, a "body" low-pass and a tone filter. Four held gestures ride on top: a
    fast and a slow manual wail, an octave rise and an octave dive.

    The message thread writes the parameters and gesture flags; the audio thread renders chunks. */
class SirenVoice
{
public:
    SirenVoice() = default;

    /** Takes the sample rate (0 or less counts as 44100), snaps the smoothed parameters to their
        values and silences the circuit. */
    void prepare (double newSampleRate);

    /** Adds `numSamples` of the voice into `buffer`. Audio thread; allocates nothing. */
    void render (float* buffer, int numSamples);

    /** The frequency of the last rendered sample, for display. */
    float getDisplayFrequency() const noexcept   { return displayFrequency; }

    /** The pulse oscillator's band-limited step correction. `t` is the phase 0..1, `dt` the phase
        increment per sample. */
    static double polyBlep (double t, double dt) noexcept;

    // Parameters: written by the message thread, read by the audio thread at each chunk.
    std::atomic<float> voPitch { 250.0f };   ///< base frequency in Hz
    std::atomic<float> voDepth { 17.5f };    ///< sweep range in semitones
    std::atomic<float> voRate { 1.23f };     ///< LFO rate in Hz
    std::atomic<float> voCharge { 100.0f };  ///< capacitor charge time constant in ms
    std::atomic<float> voFall { 440.0f };    ///< capacitor discharge time in ms (linear)
    std::atomic<float> voPW { 0.5f };        ///< pulse width 0..1
    std::atomic<float> voTone { 4000.0f };   ///< tone low-pass cutoff in Hz
    std::atomic<float> voDrive { 0.5f };     ///< saturation drive
    std::atomic<int> voRoute { 2 };          ///< sweep source: 0 none, 1 LFO square, 2 capacitor, 3 both
    std::atomic<float> level { 0.8f };       ///< output level
    std::atomic<float> wailDepth { 24.0f };  ///< pitch range of the manual wail in semitones

    // Held gestures and control flags.
    std::atomic<bool> wailFast { false };
    std::atomic<bool> wailSlow { false };
    std::atomic<bool> rise { false };
    std::atomic<bool> dive { false };
    std::atomic<bool> active { false };   ///< the siren's gate is on or its envelope still sounds
    std::atomic<bool> trigger { false };  ///< a new note: restart LFO, capacitor and wail

private:
    using Smoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    static constexpr int pieceLength = 64;

    struct ChunkConstants
    {
        double chargeCoef = 0.0, fallStep = 0.0, fastCoef = 0.0, slowCoef = 0.0, squareCoef = 0.0, chopCoef = 0.0,
               octaveCoef = 0.0, outCoef = 0.0;
        double fastRelease = 0.0, slowRelease = 0.0;
        bool chopMode = false, relaxationMode = false;
        int route = 0;
        double octaveTarget = 0.0;
        int wailMotion = 2;   // 0 fast wail held, 1 slow wail held, 2 released
    };

    /** A control over one piece: its value at each sample, or one value held through the piece. */
    struct ControlRun
    {
        double operator[] (int n) const noexcept   { return values[n * step]; }

        double* values;
        int step;
    };

    /** One piece's controls, then what each pass hands to the next. */
    struct Piece
    {
        double pitch[pieceLength], lfoStep[pieceLength], depthScale[pieceLength], wailScale[pieceLength],
               pulseWidth[pieceLength], level[pieceLength], driveGain[pieceLength], toneCoef[pieceLength];
        ControlRun pitchRun, lfoStepRun, depthScaleRun, wailScaleRun, pulseWidthRun, levelRun, driveGainRun,
                   toneCoefRun, chopGainRun;

        double modulation[pieceLength], frequency[pieceLength], phaseStep[pieceLength],
               width[pieceLength], chopGain[pieceLength];
        alignas (16) float driveInput[pieceLength];
        alignas (16) float saturated[pieceLength];
    };

    void updateSmootherTargets();
    void restartOnTriggerOrActivation (bool isActive);
    ChunkConstants makeChunkConstants();
    void renderPiece (float* buffer, int count, const ChunkConstants& k, bool isActive);
    void fillControls (Piece& piece, int count);
    void sweep (Piece& piece, int count, const ChunkConstants& k);
    void shapePulse (Piece& piece, int count, const ChunkConstants& k);
    void oscillate (Piece& piece, int count);
    static void saturate (Piece& piece, int count);
    void shape (float* buffer, const Piece& piece, int count, const ChunkConstants& k, bool isActive);

    Smoother pitchSmoother, depthSmoother, rateSmoother, pwSmoother, levelSmoother, driveSmoother,
             wailDepthSmoother, toneSmoother;

    double sampleRate = 44100.0;
    double lfoPhase = 0.0, oscPhase = 0.0, charge = 0.0, squareSmooth = 0.0, wail = 0.0;
    double gateSmooth = 0.0, chopSmooth = 1.0, octaveShift = 0.0;
    bool relaxHigh = false;
    double tone1 = 0.0, tone2 = 0.0, hpPrev = 0.0, hpState = 0.0, body = 0.0;
    double bodyCoef = 0.0, gateCoef = 0.0, hpCoef = 0.999;
    bool wailFromFast = true;
    double frequency = 250.0;
    float displayFrequency = 250.0f;
    bool wasActive = false;

    /** The last result of a costly curve of one smoothed control, which only moves while its
        smoother glides. A NaN input never matches, so it is always computed afresh. */
    struct CachedCurve
    {
        template <typename Curve>
        double operator() (double x, Curve&& curve)
        {
            if (x != input)
            {
                input = x;
                output = curve (x);
            }

            return output;
        }

        double input = std::numeric_limits<double>::quiet_NaN();
        double output = 0.0;
    };

    CachedCurve depthSweep, wailSweep, toneStep, octaveRatio, chargeStep;

    ChunkConstants rateConstants;   // the coefficients that depend on the sample rate alone
};
