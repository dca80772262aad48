#include "engine/dsp/SirenVoice.h"
#include "engine/dsp/FastTanh.h"

#include "engine/dsp/ParameterWord.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    double onePoleCoefficient (double timeConstantSeconds, double sampleRate)
    {
        return 1.0 - std::exp (-1.0 / (timeConstantSeconds * sampleRate));
    }

    using ParameterWord::usable;

    /** Advances a phase of cycle 1. A step of more than a whole cycle folds back too, and a phase
        that is not a finite number restarts at 0: a phase once poisoned would stay so. */
    double advancePhase (double phase, double step)
    {
        phase += step;

        if (phase >= 1.0)
            phase -= 1.0;

        if (phase >= 1.0)
            phase -= std::floor (phase);

        return std::isfinite (phase) ? phase : 0.0;
    }
}

void SirenVoice::prepare (double newSampleRate)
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

double SirenVoice::polyBlep (double t, double dt) noexcept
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

void SirenVoice::render (float* buffer, int numSamples)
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

        const auto saturated = (double) fastTanh ((float) ((0.8 * pulse (width, dt) + 0.07) * (6.0 * drv + 1.0)));
        const auto shaped = filter (saturated, ton, k);

        const auto gateTarget = isActive ? 1.0 : 0.0;
        gateSmooth = (gateSmooth - gateTarget) * gateCoef + gateTarget;

        // The chop never closes fully: a trace of the tone stays between the chops.
        const auto chopGain = k.chopMode ? 0.95 * chopSmooth + 0.05 : 1.0;
        buffer[n] += (float) (shaped * lev * gateSmooth * chopGain);
    }

    displayFrequency = (float) frequency;
}

void SirenVoice::updateSmootherTargets()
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

void SirenVoice::restartOnTriggerOrActivation (bool isActive)
{
    // A new note starts the sweep from the bottom; re-activation keeps a wail that is still held.
    if (trigger.exchange (false))
        lfoPhase = charge = squareSmooth = wail = 0.0;

    if (isActive && ! wasActive)
        lfoPhase = charge = squareSmooth = 0.0;

    wasActive = isActive;
}

SirenVoice::ChunkConstants SirenVoice::makeChunkConstants() const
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

double SirenVoice::nextSquare (const ChunkConstants& k)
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

void SirenVoice::chargeCapacitor (double square, const ChunkConstants& k)
{
    if (square > charge)
        charge += (square - charge) * k.chargeCoef;
    else
        charge = std::max (charge - k.fallStep, square);
}

double SirenVoice::modulation (const ChunkConstants& k) const
{
    switch (k.route)
    {
        case 1:  return k.chopMode ? 0.0 : squareSmooth;
        case 2:  return charge;
        case 3:  return 0.5 * (squareSmooth + charge);
        default: return 0.0;
    }
}

void SirenVoice::moveWail (const ChunkConstants& k)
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

double SirenVoice::pulse (double width, double dt)
{
    oscPhase = advancePhase (oscPhase, dt);

    auto fallingEdge = oscPhase - width;
    if (fallingEdge < 0.0)
        fallingEdge += 1.0;

    return (width > oscPhase ? 1.0 : -1.0) + polyBlep (oscPhase, dt) - polyBlep (fallingEdge, dt);
}

double SirenVoice::filter (double saturated, double tone, const ChunkConstants& k)
{
    hpState = hpState * hpCoef + saturated - hpPrev;
    hpPrev = saturated;
    body += (saturated - body) * bodyCoef;

    const auto step = toneStep (tone, [this] (double hz) { return 1.0 - std::exp (-twoPi * hz / sampleRate); });
    tone1 += step * (0.8 * body + hpState - tone1);
    tone2 += (tone1 - tone2) * k.outCoef;
    return tone2;
}
