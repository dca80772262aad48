/*
 * Turns parameters and gesture flags into a siren tone that is added to the caller's buffer. A
 * call to render sets the smoother targets, handles restarts and freezes the gestures and modes
 * into one set of constants, then works through the buffer in pieces of up to 64 samples. Within a
 * piece the data passes from smoothed controls to a frequency sweep, a limited frequency and pulse
 * width, a band-limited pulse, a saturation, and last the filters and the gate. Phases, capacitor,
 * glides and filters live in members, so a piece carries on where the last one ended. prepare has
 * to run first, and again for a new sample rate, because the coefficients and two cached curves
 * depend on it.
 */
#include "engine/dsp/SirenVoice.h"
#include "engine/dsp/FastTanh.h"

#include "engine/dsp/ParameterWord.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Share of the remaining distance that a one-pole glide covers per sample, so about 63 % of a
    // step is done after the time constant. For 0.012 s at 44100 Hz it is 1 - exp(-1/529.2), about
    // 0.0019.
    double onePoleCoefficient (double timeConstantSeconds, double sampleRate)
    {
        return 1.0 - std::exp (-1.0 / (timeConstantSeconds * sampleRate));
    }

    using ParameterWord::usable;

    /** Advances a phase of cycle 1. A step of more than a whole cycle folds back too, and a phase
        that is not a finite number restarts at 0: a phase once poisoned would stay so. The checks
        sit on the branches that only such phases take, out of the way of the phase's own chain. */
    double advancePhase (double phase, double step)
    {
        phase += step;

        if (phase >= 1.0)
        {
            phase -= 1.0;

            if (phase >= 1.0)
                phase = std::isfinite (phase) ? phase - std::floor (phase) : 0.0;
        }
        else if (! (phase >= std::numeric_limits<double>::lowest()))
        {
            // Reached by NaN and minus infinity, which both fail the comparison above. A finite
            // negative phase passes through unwrapped.
            phase = 0.0;
        }

        return phase;
    }
}

void SirenVoice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // The cached coefficient was computed for the old sample rate and is keyed by the cutoff
    // alone. Without this reset an unchanged cutoff would go on using it; chargeStep is cleared
    // below for the same reason.
    toneStep = {};

    for (auto* smoother : { &pitchSmoother, &depthSmoother, &rateSmoother, &pwSmoother, &levelSmoother,
                            &driveSmoother, &wailDepthSmoother })
        smoother->reset ((int) std::floor (0.015 * sampleRate));

    toneSmoother.reset ((int) std::floor (0.03 * sampleRate));
    updateSmootherTargets();

    // Skips the ramps towards the targets set just above, so the first chunk starts at the
    // parameter values instead of gliding to them.
    for (auto* smoother : { &pitchSmoother, &depthSmoother, &rateSmoother, &pwSmoother, &levelSmoother,
                            &driveSmoother, &wailDepthSmoother, &toneSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    // Unlike the coefficients below, this is the share of the distance that remains after a
    // sample, as the gate formula in shape expects.
    gateCoef = std::exp (-1.0 / (0.006 * sampleRate));

    const auto sr = sampleRate;
    chargeStep = {};
    rateConstants = {};
    rateConstants.fastCoef = onePoleCoefficient (0.09, sr);
    rateConstants.slowCoef = onePoleCoefficient (1.9, sr);
    rateConstants.squareCoef = onePoleCoefficient (0.012, sr);
    rateConstants.chopCoef = onePoleCoefficient (0.0015, sr);
    rateConstants.octaveCoef = onePoleCoefficient (0.18, sr);
    rateConstants.outCoef = 1.0 - std::exp (-43982.297 / sr);  // 7000 Hz
    // The releases are linear steps: a full wail falls from 1 to 0 in 0.26 s after a fast wail and
    // in 0.65 s after a slow one.
    rateConstants.fastRelease = 1.0 / (0.26 * sr);
    rateConstants.slowRelease = 1.0 / (0.65 * sr);
    hpCoef = std::exp (-2827.4334 / sampleRate);          // 450 Hz
    bodyCoef = 1.0 - std::exp (-1256.6371 / sampleRate);  // 200 Hz

    lfoPhase = oscPhase = charge = squareSmooth = wail = gateSmooth = octaveShift = 0.0;
    relaxHigh = false;
    tone1 = tone2 = hpPrev = hpState = body = 0.0;
    chopSmooth = 1.0;
    wailFromFast = true;
    wasActive = false;
}

// Smooths a jump from -1 to 1 at phase 0 over the sample before and the sample after it. With dt =
// 0.01, t = 0.995 gives 0.25 and t = 0.005 gives -0.25; further than dt from the jump the result
// is 0. A falling edge uses the same curve subtracted.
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

    // A held gesture opens the voice by itself, even while the active flag is off.
    const bool isActive = active || wailFast || wailSlow || rise || dive;
    restartOnTriggerOrActivation (isActive);

    const auto k = makeChunkConstants();

    // A released wail falls back at the pace of the one last held.
    if (k.wailMotion != 2)
        wailFromFast = k.wailMotion == 0;

    // 150 samples run as pieces of 64, 64 and 22. They share k, so a gesture change takes effect
    // at the next call, while the smoothed controls keep moving from sample to sample.
    for (int start = 0; start < numSamples; start += pieceLength)
        renderPiece (buffer + start, std::min (pieceLength, numSamples - start), k, isActive);

    displayFrequency = (float) frequency;
}

void SirenVoice::renderPiece (float* buffer, int count, const ChunkConstants& k, bool isActive)
{
    // The steps run in passes over the piece rather than all in one per-sample loop: each pass's
    // chain of dependent steps is short, so the processor overlaps many samples of it, and the
    // steps that depend on no earlier sample run several samples at a time. Every sample takes
    // the same arithmetic as in one loop.
    Piece piece;
    // The order matters, as a pass reads what earlier ones left in the piece: sweep writes a raw
    // frequency, for instance, which shapePulse limits before oscillate uses its phase step.
    fillControls (piece, count);
    sweep (piece, count, k);
    shapePulse (piece, count, k);
    oscillate (piece, count);
    saturate (piece, count);
    shape (buffer, piece, count, k, isActive);
}

namespace
{
    using Smoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    // The part of the frequency ratio above 1, to be multiplied by the base pitch: 12 semitones
    // give 1 and 24 give 3.
    double semitoneSweep (double semitones) { return std::pow (2.0, semitones / 12.0) - 1.0; }
}

void SirenVoice::fillControls (Piece& piece, int count)
{
    // A control at rest (the usual case) is taken once for the piece, and so is a curve of it.
    const auto fill = [count] (Smoother& smoother, double* values) -> ControlRun
    {
        // Step 0 makes any index read values[0]. The other slots stay unset, so a reader has to go
        // through the run or check its step.
        if (! smoother.isSmoothing())
        {
            values[0] = smoother.getTargetValue();
            return { values, 0 };
        }

        for (int n = 0; n < count; ++n)
            values[n] = smoother.getNextValue();

        return { values, 1 };
    };

    const auto derive = [count] (double* values, bool held, auto&& valueAt) -> ControlRun
    {
        if (held)
        {
            values[0] = valueAt (0);
            return { values, 0 };
        }

        for (int n = 0; n < count; ++n)
            values[n] = valueAt (n);

        return { values, 1 };
    };

    const auto sr = sampleRate;
    double rate[pieceLength], depth[pieceLength], drive[pieceLength], wailRange[pieceLength], tone[pieceLength];

    const auto pitch = piece.pitchRun = fill (pitchSmoother, piece.pitch);
    const auto depthRun = fill (depthSmoother, depth);
    const auto rateRun = fill (rateSmoother, rate);
    piece.pulseWidthRun = fill (pwSmoother, piece.pulseWidth);
    piece.levelRun = fill (levelSmoother, piece.level);
    const auto driveRun = fill (driveSmoother, drive);
    const auto wailRangeRun = fill (wailDepthSmoother, wailRange);
    const auto toneRun = fill (toneSmoother, tone);

    piece.lfoStepRun = derive (piece.lfoStep, rateRun.step == 0, [&] (int n) { return rateRun[n] / sr; });
    piece.driveGainRun = derive (piece.driveGain, driveRun.step == 0, [&] (int n) { return 6.0 * driveRun[n] + 1.0; });

    // The product is in Hz and counts as held only when both of its sources are at rest. A depth
    // of 12 semitones at a pitch of 250 Hz gives 250, so full modulation reaches 500 Hz.
    piece.depthScaleRun = derive (piece.depthScale, depthRun.step == 0 && pitch.step == 0,
                                  [&] (int n) { return depthSweep (depthRun[n], semitoneSweep) * pitch[n]; });
    piece.wailScaleRun = derive (piece.wailScale, wailRangeRun.step == 0 && pitch.step == 0,
                                 [&] (int n) { return wailSweep (wailRangeRun[n], semitoneSweep) * pitch[n]; });

    // One-pole low-pass coefficient for a cutoff: 4000 Hz at 44100 Hz gives about 0.43, and 0 Hz
    // gives 0, which freezes the filter.
    const auto toneCurve = [sr] (double hz) { return 1.0 - std::exp (-twoPi * hz / sr); };
    piece.toneCoefRun = derive (piece.toneCoef, toneRun.step == 0, [&] (int n) { return toneStep (toneRun[n], toneCurve); });
}

void SirenVoice::sweep (Piece& piece, int count, const ChunkConstants& k)
{
    // The state is worked on in local copies and stored back after the loop, so an early return
    // added between the two would lose the piece's progress.
    auto lfo = lfoPhase, cap = charge, squareLevel = squareSmooth, wailLevel = wail;
    auto octave = octaveShift, chop = chopSmooth;
    auto high = relaxHigh;
    const auto release = wailFromFast ? k.fastRelease : k.slowRelease;
    const auto pitch = piece.pitchRun, lfoStep = piece.lfoStepRun, depthScale = piece.depthScaleRun,
               wailScale = piece.wailScaleRun, pulseWidth = piece.pulseWidthRun;

    // A glide that has arrived stays where it is to the bit, so its steps are left out.
    const auto wailAtRest = k.wailMotion == 2 && wailLevel == 0.0;
    const auto octaveAtRest = k.octaveTarget == 0.0 && octave == 0.0;
    const auto chopOpen = ! k.chopMode && chop == 1.0;

    for (int n = 0; n < count; ++n)
    {
        lfo = advancePhase (lfo, lfoStep[n]);

        double square;
        if (! k.relaxationMode)
        {
            // The first half of the cycle is the charging half, so a restart at phase 0 begins
            // with a rising sweep.
            square = lfo < 0.5 ? 1.0 : 0.0;
        }
        else
        {
            // Without an LFO the capacitor oscillates by itself between two thresholds.
            if (cap > 0.985)
                high = true;
            else if (cap < 0.015)
                high = false;

            // Between the thresholds the last direction is kept. The upper one lies below 1
            // because the charge only creeps towards 1; it is reached after about 4.2 time
            // constants, or 0.42 s at 100 ms. A restart with an empty capacitor falls below the
            // lower threshold and so begins by charging.
            square = high ? 0.0 : 1.0;
        }

        // Charging is exponential and discharging is a straight line that stops at the square's
        // level. A fall time of 440 ms at 44100 Hz takes 19404 samples from 1 to 0.
        if (square > cap)
            cap += (square - cap) * k.chargeCoef;
        else
            cap = std::max (cap - k.fallStep, square);

        squareLevel += (square - squareLevel) * k.squareCoef;

        double o;
        switch (k.route)
        {
            // In chop mode the square LFO switches the loudness further down, so the pitch stays
            // unmodulated.
            case 1:  o = k.chopMode ? 0.0 : squareLevel; break;
            case 2:  o = cap; break;
            case 3:  o = 0.5 * (squareLevel + cap); break;
            default: o = 0.0; break;
        }

        if (! wailAtRest)
        {
            // A held wail approaches 1 from wherever the level stands, so pressing again during a
            // release does not jump. The release is clamped to exactly 0, which is what the
            // at-rest test above compares with.
            if (k.wailMotion == 0)
                wailLevel += (1.0 - wailLevel) * k.fastCoef;
            else if (k.wailMotion == 1)
                wailLevel += (1.0 - wailLevel) * k.slowCoef;
            else
                wailLevel = std::max (wailLevel - release, 0.0);
        }

        // The sweeps add up in Hz, not in semitones: with a pitch of 250 Hz, a depth of 12
        // semitones and a half-charged capacitor the result is 375 Hz.
        auto f = pitch[n] + depthScale[n] * o + wailScale[n] * wailLevel;

        if (! octaveAtRest)
        {
            octave += (k.octaveTarget - octave) * k.octaveCoef;
            // Below this threshold the ratio is within 0.007 % of 1, so the power is left out. A
            // shift of 1 doubles the frequency and -1 halves it.
            if (std::abs (octave) > 1.0e-4)
                f *= octaveRatio (octave, [] (double octaves) { return std::pow (2.0, octaves); });
        }

        piece.frequency[n] = f;
        piece.modulation[n] = o;

        if (! chopOpen)
        {
            // The pulse width control is the chop's duty here: 0.3 opens the tone for the first 30
            // % of an LFO cycle. The 1.5 ms glide below rounds the switching edges.
            const auto chopTarget = k.chopMode ? (pulseWidth[n] > lfo ? 1.0 : 0.0) : 1.0;
            chop += (chopTarget - chop) * k.chopCoef;

            // The chop never closes fully: a trace of the tone stays between the chops.
            piece.chopGain[n] = k.chopMode ? 0.95 * chop + 0.05 : 1.0;
        }
    }

    piece.chopGainRun = chopOpen ? ControlRun { piece.chopGain, 0 } : ControlRun { piece.chopGain, 1 };
    if (chopOpen)
        piece.chopGain[0] = 1.0;

    lfoPhase = lfo;
    charge = cap;
    squareSmooth = squareLevel;
    wail = wailLevel;
    octaveShift = octave;
    chopSmooth = chop;
    relaxHigh = high;
}

void SirenVoice::shapePulse (Piece& piece, int count, const ChunkConstants& k)
{
    const auto sr = sampleRate;

    // A depth far beyond its range can make the sweep infinity times zero; the base pitch stands in.
    const auto limited = [] (double f, double p)
    {
        // Only NaN differs from itself. The test comes first because NaN would pass both limit
        // comparisons unchanged.
        const auto hz = f != f ? p : f;
        return hz < 20.0 ? 20.0 : (7500.0 < hz ? 7500.0 : hz);
    };

    if (piece.pitchRun.step == 0)
    {
        // With the pitch at rest, slot 0 is the one that was filled, so the per-sample indexing of
        // the other loop would read unset values.
        const auto p = piece.pitch[0];

        for (int n = 0; n < count; ++n)
            piece.frequency[n] = limited (piece.frequency[n], p);
    }
    else
    {
        for (int n = 0; n < count; ++n)
            piece.frequency[n] = limited (piece.frequency[n], piece.pitch[n]);
    }

    for (int n = 0; n < count; ++n)
        piece.phaseStep[n] = piece.frequency[n] / sr;

    // Taken after limiting, so the display shows the frequency that sounds. It needs a count of at
    // least 1, which render's loop ensures.
    frequency = piece.frequency[count - 1];

    if (k.chopMode)
    {
        // The pulse width control sets the chop's duty in this mode, so the oscillator gets a
        // fixed width.
        std::fill (piece.width, piece.width + count, 0.47);
        return;
    }

    const auto pulseWidth = piece.pulseWidthRun;
    // With a sweep source the pulse narrows as the modulation falls: a setting of 0.5 gives 0.5 at
    // full modulation and 0.32 at none. The limits keep both edges of the pulse apart.
    const auto swept = k.route != 0;

    for (int n = 0; n < count; ++n)
        piece.width[n] = juce::jlimit (0.08, 0.92, pulseWidth[n] - (swept ? 0.18 * (1.0 - piece.modulation[n]) : 0.0));
}

void SirenVoice::oscillate (Piece& piece, int count)
{
    const auto driveGain = piece.driveGainRun;
    auto osc = oscPhase;

    for (int n = 0; n < count; ++n)
    {
        const auto dt = piece.phaseStep[n];
        const auto width = piece.width[n];
        osc = advancePhase (osc, dt);

        // Phase counted from the falling edge, wrapped into the cycle: osc 0.1 with width 0.5
        // gives -0.4, hence 0.6.
        auto fallingEdge = osc - width;
        if (fallingEdge < 0.0)
            fallingEdge += 1.0;

        const auto pulse = (width > osc ? 1.0 : -1.0) + polyBlep (osc, dt) - polyBlep (fallingEdge, dt);
        // The offset makes the two halves saturate unequally. At a drive of 0.5 the gain is 4, so
        // the levels 1 and -1 become 3.48 and -2.92.
        piece.driveInput[n] = (float) ((0.8 * pulse + 0.07) * driveGain[n]);
    }

    oscPhase = osc;
}

void SirenVoice::saturate (Piece& piece, int count)
{
    // The loop below takes four samples at a time, so a count of 22 is padded to 24 to keep unset
    // values out of the last group. The padding fits because pieceLength is a multiple of 4.
    std::fill (piece.driveInput + count, piece.driveInput + ((count + 3) & ~3), 0.0f);

    for (int n = 0; n < count; n += 4)
    {
        FloatLanes lanes;
        std::memcpy (&lanes, piece.driveInput + n, sizeof (lanes));
        lanes = fastTanh (lanes);
        std::memcpy (piece.saturated + n, &lanes, sizeof (lanes));
    }
}

void SirenVoice::shape (float* buffer, const Piece& piece, int count, const ChunkConstants& k, bool isActive)
{
    auto high = hpState, previous = hpPrev, bodyLevel = body, t1 = tone1, t2 = tone2, gate = gateSmooth;
    const auto hp = hpCoef, bodyStep = bodyCoef, outStep = k.outCoef, closing = gateCoef;
    const auto gateTarget = isActive ? 1.0 : 0.0;
    const auto toneCoef = piece.toneCoefRun, level = piece.levelRun, chopGain = piece.chopGainRun;

    for (int n = 0; n < count; ++n)
    {
        const auto saturated = (double) piece.saturated[n];
        // One-pole high-pass: it passes changes of the input and lets a steady level die away. The
        // body low-pass then brings back the low end, mixed in at 0.8.
        high = high * hp + saturated - previous;
        previous = saturated;
        bodyLevel += (saturated - bodyLevel) * bodyStep;
        t1 += toneCoef[n] * (0.8 * bodyLevel + high - t1);
        t2 += (t1 - t2) * outStep;

        // Fades the output in and out with a 6 ms time constant instead of switching it. The
        // oscillator and filters keep running while the gate is closed.
        gate = (gate - gateTarget) * closing + gateTarget;
        buffer[n] += (float) (t2 * level[n] * gate * chopGain[n]);
    }

    hpState = high;
    hpPrev = previous;
    body = bodyLevel;
    tone1 = t1;
    tone2 = t2;
    gateSmooth = gate;
}

void SirenVoice::updateSmootherTargets()
{
    // The second arguments match the parameters' initial values. A changed target starts a ramp
    // from the current value, so a moved control does not step.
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

SirenVoice::ChunkConstants SirenVoice::makeChunkConstants()
{
    const auto sr = sampleRate;
    // Read once, so that the route and the two modes derived from it agree even if the parameter
    // changes meanwhile.
    const auto route = voRoute.load();

    auto k = rateConstants;
    k.chargeCoef = chargeStep ((double) usable (voCharge, 100.0f),
                               [sr] (double ms) { return onePoleCoefficient (std::max (0.001 * ms, 0.001), sr); });
    // The fall lasts at least one sample, which rules out a division by zero: a fall time of 0
    // gives a step of 1 and empties the capacitor at once.
    k.fallStep = 1.0 / std::max (0.001 * (double) usable (voFall, 440.0f) * sr, 1.0);
    k.route = route;
    // With the square route and a depth under a quarter semitone, the LFO chops the loudness
    // instead of moving the pitch.
    k.chopMode = route == 1 && usable (voDepth, 17.5f) < 0.25f;
    k.relaxationMode = route == 2 && usable (voRate, 1.23f) <= 0.1f;
    // Rise wins over dive when both are held, and below the fast wail wins over the slow one.
    k.octaveTarget = rise ? 1.0 : (dive ? -1.0 : 0.0);
    k.wailMotion = wailFast ? 0 : (wailSlow ? 1 : 2);
    return k;
}

