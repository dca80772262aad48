/*
 * Synthesises a siren and adds it to the caller's block, either from an oscillator with LFO,
 * glide, drive and tone filter, or from a transistor voice with its own gate envelope. The control
 * methods mostly leave atomic values and request flags, which renderBlock consumes at the start of
 * a block before it picks one of the two renderers. Both renderers share the envelope, which rises
 * while the gate is on and falls after it. Once it is below the silence threshold with the gate
 * off, blocks return early and the state is put back for the next note. prepare must come first,
 * because the steps and filter gain derive from the sample rate.
 */
#include "engine/dsp/SirenEngine.h"

#include "engine/dsp/ParameterWord.h"

#include <climits>
#include <cmath>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr float silenceThreshold = 1.0e-5f;
    constexpr int transistorChunk = 256;

    /** Moves a linear envelope one step toward its target without overshooting it. Within half a
        step counts as arrived: accumulated rounding would otherwise leave it a hair short. */
    float stepToward (float value, float target, float step)
    {
        // A value already at the target takes the falling branch and comes back as the target
        // itself, so callers may compare the two exactly. Rising from 0.75 to 1 by 0.2 gives 0.95,
        // which is past 0.9 and so returns 1.
        if (value < target)
        {
            value += step;
            return value >= target - 0.5f * step ? target : value;
        }

        value -= step;
        return value <= target + 0.5f * step ? target : value;
    }

    /** Keeps a phase within 0..cycle. A step of more than a whole cycle folds back too, and a
        phase that is not a finite number restarts at 0: a phase once poisoned would stay so. */
    double wrapToCycle (double phase, double cycle)
    {
        // One addition or subtraction settles the usual small step; only a larger one pays for the
        // division below. With a cycle of 1, 2.5 becomes 1.5 here and 0.5 after the floor.
        if (phase >= cycle)
            phase -= cycle;
        else if (phase < 0.0)
            phase += cycle;

        if (phase >= cycle || phase < 0.0)
            phase -= cycle * std::floor (phase / cycle);

        return std::isfinite (phase) && phase < cycle ? phase : 0.0;
    }

    /** Samples per step of the step pattern: half an LFO cycle. A rate of zero or below (or not a
        number) holds the current step instead of dividing by it. */
    int stepLengthFor (double sampleRate, float rate)
    {
        if (! (rate > 0.0f))
            return 0;

        // At 48000 Hz a rate of 4 gives 48000 / 8 = 6000 samples. The ends are held to 1 and
        // INT_MAX, since converting a double too large for an int is undefined.
        const auto samples = sampleRate / (2.0 * (double) rate);
        return samples >= (double) INT_MAX ? INT_MAX : std::max (1, (int) samples);
    }

    /** The transistor voice's gate envelope, level and soft clip over one chunk; returns the
        envelope after it. */
    float applyTransistorGain (float* chunk, int count, float env, float target, float step, float level)
    {
        int n = 0;

        // Ramps sample by sample until stepToward returns the target exactly. A 4 ms attack at
        // 48000 Hz takes 192 samples, so a first chunk of 256 leaves 64 for the steady loop.
        for (; n < count && env != target; ++n)
        {
            env = stepToward (env, target, step);
            chunk[n] = SirenEngine::softClip (level * chunk[n] * 0.5f * env);
        }

        // An envelope that has arrived holds to the bit, and the clip leaves most samples as they are.
        int clipped = 0;

        for (int i = n; i < count; ++i)
        {
            const auto s = level * chunk[i] * 0.5f * env;
            chunk[i] = s;
            clipped |= (int) (s > 0.95f) | (int) (s < -0.95f);
        }

        // Clipping the whole steady part is harmless to samples within the limits, because
        // softClip returns those unchanged.
        if (clipped != 0)
            for (int i = n; i < count; ++i)
                chunk[i] = SirenEngine::softClip (chunk[i]);

        return env;
    }

    // The renderer tests modDestFlags for 1 (pitch, in modes 2 and 3 only), 2 (tone filter) and 4
    // (amplitude); the bits can be combined.
    bool hasFlag (int flags, int bit) { return (flags & bit) != 0; }

    /** The LFO start phase within 0..2; one that is not a number (a damaged session) starts at 0
        rather than poisoning the LFO and every sample after it. */
    double startPhaseFor (float phase)
    {
        return std::isnan (phase) ? 0.0 : juce::jlimit (0.0, 2.0, (double) phase);
    }

    /** A rate that is not a number would poison the phase for good; it counts as standing still. */
    double finiteRate (float hertz) { return std::isfinite (hertz) ? (double) hertz : 0.0; }

    using ParameterWord::usable;
}

// Values worked out once per oscillator block, so the sample loop avoids repeating their divisions
// and exponentials. The attack, release and bend steps are linear amounts per sample; smoothing
// and glideCoef are the fraction of the remaining distance covered per sample.
struct SirenEngine::BlockConstants
{
    float attack, release, smoothing;
    double depthRatio;
    float baseCutoff, baseDamping;
    double lfoIncrement, wobbleIncrement;
    float gain;
    float pitch;
    int stepLength;
    float bendStep;
    bool glides;
    float glideCoef;
    bool wobbles;
    float wobbleDepth;
    bool gateOn;
};

//==================================================================================================
void SirenEngine::setGate (bool shouldBeOn)
{
    // The exchange returns the previous state, so only a change from off to on can ask for a
    // restart; repeating true while the gate is held does nothing.
    const bool wasOn = gate.exchange (shouldBeOn);

    if (shouldBeOn && ! wasOn && lfoRetrig)
        gateRestartRequested = true;
}

void SirenEngine::setEngineType (int newEngine)
{
    const auto clamped = juce::jlimit (0, 1, newEngine);

    // Only a real change clears the voice's flags; choosing the current engine again leaves a
    // sounding voice alone.
    if (engine.exchange (clamped) != clamped)
    {
        voice.active = false;
        voice.wailFast = false;
        voice.wailSlow = false;
    }
}

void SirenEngine::retrigger()
{
    // The trigger serves the transistor voice, while the request makes applyRequests reset the
    // oscillator's state at the next block.
    voice.trigger = true;
    retriggerRequested = true;
}

void SirenEngine::restartSweep()
{
    sweepRestartRequested = true;
}

void SirenEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Cutoffs are held to at least 20, so -1 matches none of them and the first filter step
    // recomputes the gain for the new sample rate.
    cutoffOfFilterGain = -1.0f;
    voice.prepare (sampleRate);
    oscPhase = lfoPhase = subPhase = 0.0;
    filterBand = filterLow = 0.0f;
    glidePitch = basePitch();
}

float SirenEngine::basePitch() const
{
    return usable (pitch, 280.0f);
}

//==================================================================================================
void SirenEngine::renderBlock (const juce::dsp::AudioBlock<float>& block)
{
    // Requests come before the silence test, because a retrigger sets the envelope to zero and the
    // test must see that.
    applyRequests();

    if (! gate && envelope < silenceThreshold)
    {
        // The transistor renderer finds a new note by comparing the gate with lastGate, so an idle
        // block has to record the gate as off.
        lastGate = false;

        // The reset sets the envelope to exactly zero, so it runs once and later idle blocks skip
        // it.
        if (envelope != 0.0f)
            resetForNextNote();

        return;
    }

    if (engine == 1)
        renderTransistorBlock (block);
    else
        renderOscillatorBlock (block);
}

void SirenEngine::applyRequests()
{
    // Each exchange reads and clears its flag in one step, so a request that arrives afterwards is
    // kept for the next block.
    if (retriggerRequested.exchange (false))
    {
        oscPhase = lfoPhase = subPhase = tremPhase = 0.0;
        glidePitch = basePitch();
        stepIndex = stepCounter = 0;
        filterBand = filterLow = 0.0f;
        envelope = 0.0f;
        ampMod = 1.0f;
        risePhase = 0.0;
        riseDone = false;
    }

    if (sweepRestartRequested.exchange (false))
    {
        // Only the sweep positions move; envelope, oscillator phase and glide carry on, so the
        // sound isn't interrupted.
        lfoPhase = 0.0;
        risePhase = 0.0;
        riseDone = false;
    }

    // After a retrigger, so that a trigger followed by a new gate starts at the chosen phase.
    if (gateRestartRequested.exchange (false))
    {
        // The envelope, oscillator phase and filter are left as they are, so a gate reopened
        // during a release climbs from the current level.
        lfoPhase = startPhaseFor (lfoStartPh);
        lfo2Phase = tremPhase = 0.0;
        stepIndex = stepCounter = 0;
        risePhase = 0.0;
        riseDone = false;
        glidePitch = basePitch();
    }
}

void SirenEngine::resetForNextNote()
{
    ampMod = 1.0f;
    filterLow = filterBand = 0.0f;
    envelope = 0.0f;
    oscPhase = lfoPhase = tremPhase = 0.0;
    risePhase = 0.0;
    riseDone = false;
    glidePitch = basePitch();
}

//==================================================================================================
SirenEngine::BlockConstants SirenEngine::makeBlockConstants() const
{
    const auto sr = sampleRate;
    const auto portaSeconds = usable (porta, 0.08f);
    const auto wobbleDepth = usable (lfo2Depth, 0.0f);

    BlockConstants k;
    k.attack = (float) (1.0 / (0.008 * sr));
    k.release = releaseStep();
    k.smoothing = (float) (1.0 - std::exp (-1884.9557 / sr));  // 300 Hz
    // The depth is in semitones: 24 gives 2^2 = 4, a sweep reaching four times the base pitch.
    k.depthRatio = std::pow (2.0, usable (modDepth, 24.0f) / 12.0);
    const auto t = usable (tone, 0.5f);
    // The square gives finer control at the low end: a tone of 0.5 yields 200 + 1500 = 1700 Hz and
    // a damping of 1.1.
    k.baseCutoff = 200.0f + 6000.0f * t * t;
    k.baseDamping = 0.2f + 1.8f * t;
    // lfoPhase runs over 0..2 and gains modRate per second, so a full cycle lasts 2 / modRate
    // seconds. The wobble's extra factor of 2 makes lfo2Rate whole cycles per second.
    k.lfoIncrement = finiteRate (modRate) / sr;
    k.wobbleIncrement = 2.0 * finiteRate (lfo2Rate) / sr;
    k.gain = 0.5f * usable (volume, 0.7f);
    k.pitch = basePitch();
    k.stepLength = stepLengthFor (sr, modRate);
    k.bendStep = (float) (1.0 / (0.12 * sr));
    k.glides = portaSeconds > 0.001f;
    // After portaSeconds the glide has covered about 63% of a jump. Times of 1 ms or less skip it,
    // which also keeps zero out of the division.
    k.glideCoef = k.glides ? (float) (1.0 - std::exp (-1.0 / (sr * portaSeconds))) : 1.0f;
    k.wobbles = lfo2On && wobbleDepth > 0.001f;
    k.wobbleDepth = wobbleDepth;
    // Read once, so the whole block either attacks or releases even if the gate changes meanwhile.
    k.gateOn = gate;
    return k;
}

float SirenEngine::releaseStep() const
{
    // The time is for a full fall from 1 to 0: 0.3 s at 48000 Hz takes 14400 steps.
    return (float) (1.0 / (juce::jlimit (0.01f, 5.0f, usable (decay, 0.3f)) * sampleRate));
}

// Maps lfoPhase in 0..2 to a value in 0..1. At 1.5 the triangle gives 0.5, the ramp 0.75, the
// square 0 and the sine 0.
double SirenEngine::lfoValue (int shape) const
{
    const auto h = lfoPhase;

    switch (shape)
    {
        case 1:  return h < 1.0 ? h : 2.0 - h;
        case 2:  return 0.5 * h;
        case 3:  return h < 1.0 ? 1.0 : 0.0;
        default: return 0.5 + 0.5 * std::sin (pi * h);
    }
}

// Also advances the bend, step and rise state, so it must be called exactly once per sample or
// those movements run at the wrong speed.
float SirenEngine::targetFrequency (const BlockConstants& k, double lfo)
{
    const auto h = lfoPhase;
    const auto reach = k.depthRatio - 1.0;

    switch (mode.load (std::memory_order_relaxed))
    {
        case 1:
            bendAmount = stepToward (bendAmount, bend.load (std::memory_order_relaxed) ? 1.0f : 0.0f, k.bendStep);
            return (float) (k.pitch * (1.0 + reach * bendAmount));

        case 2:
        case 3:
            return hasFlag (modDestFlags.load (std::memory_order_relaxed), 1) ? (float) (k.pitch * (1.0 + reach * lfo))
                                                                              : k.pitch;

        case 4:
            // Falls during the first half of the cycle, then holds the base pitch. With pitch 280
            // and ratio 4 it goes from 1120 through 700 at h = 0.5 to 280.
            return h < 1.0 ? (float) (k.pitch * (1.0 + (1.0 - h) * reach)) : k.pitch;

        case 5:
            return h < 1.0 ? (float) (k.pitch * (1.0 + h * reach)) : k.pitch;

        case 6:
        {
            // Read before the counter moves, so each entry lasts stepLength samples. The table's
            // frequencies are used as they are, without the base pitch.
            const auto f = stepTable[(size_t) stepIndex];

            if (k.stepLength > 0 && ++stepCounter >= k.stepLength)
            {
                stepCounter = 0;
                stepIndex = (stepIndex + 1) % (int) stepTable.size();
            }

            return f;
        }

        case 7:
            if (! riseDone)
            {
                // The rise takes two seconds and then holds at the top until a restart clears
                // riseDone. Squaring makes it start slowly: halfway, 280 with ratio 4 has reached
                // only 490.
                risePhase += 1.0 / (2.0 * sampleRate);

                if (risePhase >= 1.0)
                {
                    risePhase = 1.0;
                    riseDone = true;
                }
            }

            return (float) (k.pitch * (1.0 + reach * risePhase * risePhase));

        default:
            return k.pitch;
    }
}

float SirenEngine::oscillatorSample (int wave, double p, double subP, double frequency, double sampleRate, bool sub)
{
    const auto nyquist = sampleRate / 2.0;
    const auto dt = frequency / sampleRate;

    // Climbs from -1 to 1 over the first 5% of the cycle, holds until 0.5, falls by 0.55 and stays
    // at -1 for the rest.
    double trapezoid = -1.0;
    if (p < 0.05)       trapezoid = 2.0 * (p / 0.05) - 1.0;
    else if (p < 0.5)   trapezoid = 1.0;
    else if (p < 0.55)  trapezoid = 1.0 - 2.0 * ((p - 0.5) / 0.05);

    // A harmonic at or above half the sample rate would alias, so it is left out. At 44100 Hz a
    // tone of 8000 keeps its second harmonic at 16000 but loses the third at 24000.
    const auto h2 = 2.0 * frequency < nyquist ? 0.12 * std::sin (2.0 * twoPi * p) : 0.0;
    const auto h3 = 3.0 * frequency < nyquist ? 0.08 * std::sin (3.0 * twoPi * p) : 0.0;
    auto subOsc = std::sin (twoPi * subP) * (sub ? 0.35 : 0.12);

    double y = 0.0;
    switch (wave)
    {
        case 0:
            y = 0.75 * std::sin (twoPi * p) + 0.2 * h2 + 0.1 * h3;
            subOsc *= 0.3;
            break;

        case 1:
            y = 0.7 * (4.0 * std::abs (p - std::floor (p + 0.5)) - 1.0) + 0.1 * h2;
            subOsc *= 0.2;
            break;

        case 2:
        {
            // Shifted by half a cycle, so the ramp's jump falls at p = 0.5, where t wraps to 0.
            const auto t = p + 0.5 - std::floor (p + 0.5);
            y = 0.5 * ((2.0 * t - 1.0) - SirenVoice::polyBlep (t, dt)) + 0.15 * trapezoid + 0.15 * h3;
            subOsc *= 0.2;
            break;
        }

        default:
            y = 0.6 * trapezoid + 0.1 * h2 + 0.42 * h3;
            break;
    }

    return (float) (y + subOsc);
}

float SirenEngine::softClip (float s) noexcept
{
    if (s > 0.95f)
        return 0.95f + 0.05f * std::tanh (4.0f * (s - 0.95f));
    if (s < -0.95f)
        return -0.95f + 0.05f * std::tanh (4.0f * (s + 0.95f));
    return s;
}

float SirenEngine::toneFilterStep (float input, float cutoff, float damping)
{
    const auto c = juce::jlimit (20.0f, 16000.0f, cutoff);

    // The cutoff moves only when the filter is modulated, so its gain is kept until it changes.
    if (c != cutoffOfFilterGain)
    {
        cutoffOfFilterGain = c;
        // The upper limit keeps the feedback loop from running away. At 48000 Hz it takes hold
        // from about 6700 Hz, above which a higher cutoff changes nothing.
        filterGain = juce::jlimit (1.0e-4f, 0.85f, (float) (2.0 * std::sin (pi * c / sampleRate)));
    }

    const auto g = filterGain;
    const auto q = juce::jlimit (0.1f, 2.5f, damping);

    // The band is updated from the old low, and the low from the new band; the order is part of
    // the filter's tuning and stability.
    const auto band = filterBand + g * (input - filterLow - q * filterBand);
    const auto low = filterLow + g * band;
    filterBand = juce::jlimit (-4.0f, 4.0f, band);
    filterLow = juce::jlimit (-4.0f, 4.0f, low);
    return low;
}

//==================================================================================================
void SirenEngine::renderOscillatorBlock (const juce::dsp::AudioBlock<float>& block)
{
    const auto k = makeBlockConstants();
    const auto sr = sampleRate;
    const auto shaperDrive = usable (drive, 2.8f);
    // Subtracted after the drive so that a zero input gives zero output despite the 0.12 bias,
    // which makes the clipping uneven.
    const auto shaperOffset = std::tanh (0.12f);
    const auto numChannels = block.getNumChannels();
    auto env = envelope.load();
    float frequency = currentFrequency;

    for (size_t n = 0; n < block.getNumSamples(); ++n)
    {
        // The phase moves before it is used, so a start phase of exactly 2 wraps before lfoValue
        // sees it.
        lfoPhase = wrapToCycle (lfoPhase + k.lfoIncrement, 2.0);
        if (lfo2On)
            lfo2Phase = wrapToCycle (lfo2Phase + k.wobbleIncrement, 2.0);

        const auto flags = modDestFlags.load (std::memory_order_relaxed);
        const auto lfo = lfoValue (lfoWave.load (std::memory_order_relaxed));
        auto f = targetFrequency (k, lfo);

        if (k.wobbles)
            f *= (float) std::pow (2.0, std::sin (pi * lfo2Phase) * k.wobbleDepth / 12.0);

        glidePitch = k.glides ? glidePitch + k.glideCoef * (f - glidePitch) : f;

        // A depth or wobble far beyond its range can overflow the target; the glide then starts
        // again from the base pitch instead of carrying infinity or NaN on for good.
        if (! std::isfinite (glidePitch))
            glidePitch = k.pitch;

        frequency = juce::jlimit (20.0f, 16000.0f,
                                  (float) (glidePitch * (1.0 + 0.003 * std::sin (0.013 * oscPhase + 0.007 * subPhase))));
        const auto dt = frequency / sr;

        const auto y = oscillatorSample (waveform.load (std::memory_order_relaxed), oscPhase, subPhase, frequency, sr,
                                         subOn.load (std::memory_order_relaxed));
        const auto shaped = 0.6f * (std::tanh (shaperDrive * y + 0.12f) - shaperOffset);

        auto cutoff = k.baseCutoff;
        auto damping = k.baseDamping;
        if (hasFlag (flags, 2))
        {
            // With a tone of 0.5 and the LFO at 1, the cutoff rises from 1700 to 5100 and the
            // damping to 2.6, which the filter holds to 2.5.
            damping = k.baseDamping + 1.5f * (float) lfo;
            cutoff = k.baseCutoff * (1.0f + 2.0f * (float) lfo);
        }

        float ampTarget = 1.0f;
        const auto tremoloRate = usable (tremRate.load (std::memory_order_relaxed), 0.0f);
        const auto tremoloDepth = usable (tremDepth.load (std::memory_order_relaxed), 0.0f);
        // A running tremolo takes precedence over the LFO's amplitude flag. It is a square wave: a
        // depth of 0.6 alternates between 1 and 0.4.
        if (tremoloRate > 0.01f && tremoloDepth > 0.01f)
        {
            tremPhase = wrapToCycle (tremPhase + tremoloRate / sr, 1.0);
            ampTarget = tremPhase < 0.5 ? 1.0f : 1.0f - tremoloDepth;
        }
        else if (hasFlag (flags, 4))
        {
            ampTarget = 1.0f - 0.8f * (float) lfo;
        }
        // Turns the tremolo's jumps into short ramps, which would otherwise click.
        ampMod += k.smoothing * (ampTarget - ampMod);

        const auto low = toneFilterStep (shaped, cutoff, damping);

        env = stepToward (env, k.gateOn ? 1.0f : 0.0f, k.gateOn ? k.attack : k.release);

        const auto s = softClip (ampMod * low * k.gain * env);

        oscPhase = wrapToCycle (oscPhase + dt, 1.0);
        subPhase = wrapToCycle (subPhase + dt / 2.0, 1.0);

        for (size_t c = 0; c < numChannels; ++c)
            block.getChannelPointer (c)[n] += s;
    }

    envelope = env;
    currentFrequency = frequency;
    // Taken before the reset below, which sets ampMod back to 1.
    outputLevel = env * ampMod;

    // The callback stops calling once the release has ended, so the note is tidied up here: the
    // next one starts its oscillator, LFO and filter from rest.
    if (! k.gateOn && env < silenceThreshold)
        resetForNextNote();
}

void SirenEngine::renderTransistorBlock (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals;

    const bool gateOn = gate;
    if (gateOn && ! lastGate)
        voice.trigger = true;
    lastGate = gateOn;

    auto env = envelope.load();
    voice.active = gateOn || env > 1.0e-4f;

    // The gate may have dropped since renderBlock tested it, so silence is checked again against
    // the value read here.
    if (! gateOn && env < silenceThreshold)
    {
        envelope = 0.0f;
        outputLevel = 0.0f;
        return;
    }

    const auto attack = (float) (1.0 / (0.004 * sampleRate));
    const auto release = releaseStep();
    const auto level = usable (volume, 0.7f);
    const auto numChannels = block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    float chunk[transistorChunk];

    // Works through a fixed stack buffer, so any block length is handled without allocating: 600
    // samples become 256, 256 and 88.
    for (int start = 0; start < numSamples; start += transistorChunk)
    {
        const auto count = std::min (transistorChunk, numSamples - start);
        std::fill (chunk, chunk + count, 0.0f);
        voice.render (chunk, count);

        env = applyTransistorGain (chunk, count, env, gateOn ? 1.0f : 0.0f, gateOn ? attack : release, level);

        for (size_t c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (block.getChannelPointer (c) + start, chunk, count);
    }

    envelope = env;
    currentFrequency = voice.getDisplayFrequency();
    outputLevel = env;
}
