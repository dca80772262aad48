#pragma once

#include "engine/dsp/FastTanh.h"
#include "engine/dsp/ParameterWord.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace ReferenceSiren
{
/** The siren voice as it was before its drive stage took fastTanh: std::tanh in double. Kept
    unchanged as the reference the voice is measured against. With `fastDrive` its drive stage
    takes fastTanh as the voice's does: the voice as it was while it rendered in one loop. */
class ReferenceSirenVoice
{
public:
    explicit ReferenceSirenVoice (bool fastDrive = false) : fastTanhDrive (fastDrive) {}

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

    struct ChunkConstants
    {
        double chargeCoef, fallStep, fastCoef, slowCoef, squareCoef, chopCoef, octaveCoef, outCoef;
        double fastRelease, slowRelease;
        bool chopMode, relaxationMode;
        int route;
        double octaveTarget;
    };

    void updateSmootherTargets();
    void restartOnTriggerOrActivation (bool isActive);
    ChunkConstants makeChunkConstants() const;
    double nextSquare (const ChunkConstants& k);
    void chargeCapacitor (double square, const ChunkConstants& k);
    double modulation (const ChunkConstants& k) const;
    void moveWail (const ChunkConstants& k);
    double pulse (double width, double dt);
    double filter (double saturated, double tone, const ChunkConstants& k);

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

    CachedCurve depthSweep, wailSweep, toneStep;
    bool fastTanhDrive = false;
};

constexpr double twoPi = juce::MathConstants<double>::twoPi;

    inline double onePoleCoefficient (double timeConstantSeconds, double sampleRate)
    {
        return 1.0 - std::exp (-1.0 / (timeConstantSeconds * sampleRate));
    }

    using ParameterWord::usable;

    /** Advances a phase of cycle 1. A step of more than a whole cycle folds back too, and a phase
        that is not a finite number restarts at 0: a phase once poisoned would stay so. */
    inline double advancePhase (double phase, double step)
    {
        phase += step;

        if (phase >= 1.0)
            phase -= 1.0;

        if (phase >= 1.0)
            phase -= std::floor (phase);

        return std::isfinite (phase) ? phase : 0.0;
    }

inline void ReferenceSirenVoice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    toneStep = {};

    for (auto* smoother : { &pitchSmoother, &depthSmoother, &rateSmoother, &pwSmoother, &levelSmoother,
                            &driveSmoother, &wailDepthSmoother })
        smoother->reset ((int) std::floor (0.015 * sampleRate));

    toneSmoother.reset ((int) std::floor (0.03 * sampleRate));
    updateSmootherTargets();

    for (auto* smoother : { &pitchSmoother, &depthSmoother, &rateSmoother, &pwSmoother, &levelSmoother,
                            &driveSmoother, &wailDepthSmoother, &toneSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    gateCoef = std::exp (-1.0 / (0.006 * sampleRate));
    hpCoef = std::exp (-2827.4334 / sampleRate);          // 450 Hz
    bodyCoef = 1.0 - std::exp (-1256.6371 / sampleRate);  // 200 Hz

    lfoPhase = oscPhase = charge = squareSmooth = wail = gateSmooth = octaveShift = 0.0;
    relaxHigh = false;
    tone1 = tone2 = hpPrev = hpState = body = 0.0;
    chopSmooth = 1.0;
    wailFromFast = true;
    wasActive = false;
}

inline double ReferenceSirenVoice::polyBlep (double t, double dt) noexcept
{
    if (dt <= 0.0)
        return 0.0;

    if (t < dt)
    {
        const auto u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }

    if (t > 1.0 - dt)
    {
        const auto u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }

    return 0.0;
}

inline void ReferenceSirenVoice::render (float* buffer, int numSamples)
{
    if (sampleRate <= 0.0 || buffer == nullptr || numSamples <= 0)
        return;

    updateSmootherTargets();

    const bool isActive = active || wailFast || wailSlow || rise || dive;
    restartOnTriggerOrActivation (isActive);

    const auto k = makeChunkConstants();
    const auto sr = sampleRate;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto p = pitchSmoother.getNextValue();
        const auto dep = depthSmoother.getNextValue();
        const auto rate = rateSmoother.getNextValue();
        const auto pw = pwSmoother.getNextValue();
        const auto lev = levelSmoother.getNextValue();
        const auto drv = driveSmoother.getNextValue();
        const auto wd = wailDepthSmoother.getNextValue();
        const auto ton = toneSmoother.getNextValue();

        lfoPhase = advancePhase (lfoPhase, rate / sr);

        const auto square = nextSquare (k);
        chargeCapacitor (square, k);
        squareSmooth += (square - squareSmooth) * k.squareCoef;

        const auto o = modulation (k);
        moveWail (k);

        const auto semitoneSweep = [] (double semitones) { return std::pow (2.0, semitones / 12.0) - 1.0; };
        auto f = p + depthSweep ((double) dep, semitoneSweep) * p * o + wailSweep ((double) wd, semitoneSweep) * p * wail;
        octaveShift += (k.octaveTarget - octaveShift) * k.octaveCoef;
        if (std::abs (octaveShift) > 1.0e-4)
            f *= std::pow (2.0, octaveShift);
        // A depth far beyond its range can make the sweep infinity times zero; the base pitch stands in.
        frequency = juce::jlimit (20.0, 7500.0, std::isnan (f) ? p : f);
        const auto dt = frequency / sr;

        double width = 0.0, chopTarget = 1.0;
        if (k.chopMode)
        {
            width = 0.47;
            chopTarget = pw > lfoPhase ? 1.0 : 0.0;
        }
        else
        {
            width = juce::jlimit (0.08, 0.92, pw - (k.route != 0 ? 0.18 * (1.0 - o) : 0.0));
        }
        chopSmooth += (chopTarget - chopSmooth) * k.chopCoef;

        const auto driven = (0.8 * pulse (width, dt) + 0.07) * (6.0 * drv + 1.0);
        const auto saturated = fastTanhDrive ? (double) fastTanh ((float) driven) : std::tanh (driven);
        const auto shaped = filter (saturated, ton, k);

        const auto gateTarget = isActive ? 1.0 : 0.0;
        gateSmooth = (gateSmooth - gateTarget) * gateCoef + gateTarget;

        // The chop never closes fully: a trace of the tone stays between the chops.
        const auto chopGain = k.chopMode ? 0.95 * chopSmooth + 0.05 : 1.0;
        buffer[n] += (float) (shaped * lev * gateSmooth * chopGain);
    }

    displayFrequency = (float) frequency;
}

inline void ReferenceSirenVoice::updateSmootherTargets()
{
    pitchSmoother.setTargetValue (usable (voPitch, 250.0f));
    depthSmoother.setTargetValue (usable (voDepth, 17.5f));
    rateSmoother.setTargetValue (usable (voRate, 1.23f));
    pwSmoother.setTargetValue (usable (voPW, 0.5f));
    levelSmoother.setTargetValue (usable (level, 0.8f));
    driveSmoother.setTargetValue (usable (voDrive, 0.5f));
    wailDepthSmoother.setTargetValue (usable (wailDepth, 24.0f));

    // A cutoff below 0 Hz would turn the tone low-pass into an unstable filter.
    toneSmoother.setTargetValue (std::max (0.0f, usable (voTone, 4000.0f)));
}

inline void ReferenceSirenVoice::restartOnTriggerOrActivation (bool isActive)
{
    // A new note starts the sweep from the bottom; re-activation keeps a wail that is still held.
    if (trigger.exchange (false))
        lfoPhase = charge = squareSmooth = wail = 0.0;

    if (isActive && ! wasActive)
        lfoPhase = charge = squareSmooth = 0.0;

    wasActive = isActive;
}

inline ReferenceSirenVoice::ChunkConstants ReferenceSirenVoice::makeChunkConstants() const
{
    const auto sr = sampleRate;
    const auto route = voRoute.load();

    ChunkConstants k;
    k.chargeCoef = onePoleCoefficient (std::max (0.001 * (double) usable (voCharge, 100.0f), 0.001), sr);
    k.fallStep = 1.0 / std::max (0.001 * (double) usable (voFall, 440.0f) * sr, 1.0);
    k.fastCoef = onePoleCoefficient (0.09, sr);
    k.slowCoef = onePoleCoefficient (1.9, sr);
    k.squareCoef = onePoleCoefficient (0.012, sr);
    k.chopCoef = onePoleCoefficient (0.0015, sr);
    k.octaveCoef = onePoleCoefficient (0.18, sr);
    k.outCoef = 1.0 - std::exp (-43982.297 / sr);  // 7000 Hz
    k.fastRelease = 1.0 / (0.26 * sr);
    k.slowRelease = 1.0 / (0.65 * sr);
    k.route = route;
    k.chopMode = route == 1 && usable (voDepth, 17.5f) < 0.25f;
    k.relaxationMode = route == 2 && usable (voRate, 1.23f) <= 0.1f;
    k.octaveTarget = rise ? 1.0 : (dive ? -1.0 : 0.0);
    return k;
}

inline double ReferenceSirenVoice::nextSquare (const ChunkConstants& k)
{
    if (! k.relaxationMode)
        return lfoPhase < 0.5 ? 1.0 : 0.0;

    // Without an LFO the capacitor oscillates by itself between two thresholds.
    if (charge > 0.985)
        relaxHigh = true;
    else if (charge < 0.015)
        relaxHigh = false;

    return relaxHigh ? 0.0 : 1.0;
}

inline void ReferenceSirenVoice::chargeCapacitor (double square, const ChunkConstants& k)
{
    if (square > charge)
        charge += (square - charge) * k.chargeCoef;
    else
        charge = std::max (charge - k.fallStep, square);
}

inline double ReferenceSirenVoice::modulation (const ChunkConstants& k) const
{
    switch (k.route)
    {
        case 1:  return k.chopMode ? 0.0 : squareSmooth;
        case 2:  return charge;
        case 3:  return 0.5 * (squareSmooth + charge);
        default: return 0.0;
    }
}

inline void ReferenceSirenVoice::moveWail (const ChunkConstants& k)
{
    if (wailFast.load (std::memory_order_relaxed))
    {
        wailFromFast = true;
        wail += (1.0 - wail) * k.fastCoef;
    }
    else if (wailSlow.load (std::memory_order_relaxed))
    {
        wailFromFast = false;
        wail += (1.0 - wail) * k.slowCoef;
    }
    else
    {
        wail = std::max (wail - (wailFromFast ? k.fastRelease : k.slowRelease), 0.0);
    }
}

inline double ReferenceSirenVoice::pulse (double width, double dt)
{
    oscPhase = advancePhase (oscPhase, dt);

    auto fallingEdge = oscPhase - width;
    if (fallingEdge < 0.0)
        fallingEdge += 1.0;

    return (width > oscPhase ? 1.0 : -1.0) + polyBlep (oscPhase, dt) - polyBlep (fallingEdge, dt);
}

inline double ReferenceSirenVoice::filter (double saturated, double tone, const ChunkConstants& k)
{
    hpState = hpState * hpCoef + saturated - hpPrev;
    hpPrev = saturated;
    body += (saturated - body) * bodyCoef;

    const auto step = toneStep (tone, [this] (double hz) { return 1.0 - std::exp (-twoPi * hz / sampleRate); });
    tone1 += step * (0.8 * body + hpState - tone1);
    tone2 += (tone1 - tone2) * k.outCoef;
    return tone2;
}
} // namespace ReferenceSiren
