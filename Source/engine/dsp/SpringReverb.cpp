#include "engine/dsp/SpringReverb.h"
#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double tankDelaySeconds = 0.056;
    constexpr int tankStages = 80;
    constexpr std::uint32_t modulationSeeds[2] { 0x9E3779B9u, 0x85EBCA6Bu };

    constexpr float bandLowCutoff = 200.0f;
    constexpr float bandHighCutoff = 4000.0f;

    float spreadForWidth (float processingWidth) noexcept { return 0.02f + 0.02f * processingWidth; }

    /** Limits to 0..1; a NaN counts as 0. */
    float clampUnit (float value) noexcept { return value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f; }

    float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

    FloatLanes loadLanes (const float* p) noexcept
    {
        FloatLanes lanes;
        std::memcpy (&lanes, p, sizeof (lanes));
        return lanes;
    }

    void storeLanes (float* p, FloatLanes lanes) noexcept { std::memcpy (p, &lanes, sizeof (lanes)); }

    /** The colour mix's step toward its target for one sample; it moves with or without signal. */
    float nextColourMix (float mix, float target) noexcept
    {
        return mix + (target - mix) * (target > mix ? 0.004f : 0.00008f);
    }

    /** Steps a ramp by up to numSamples samples, one at a time as the full path steps it (a skip
        in one go would round differently). */
    template <typename Ramp>
    void advanceRamp (Ramp& ramp, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples && ramp.isSmoothing(); ++i)
            ramp.getNextValue();
    }

    bool allZero (const float* samples, int numSamples) noexcept
    {
        return std::all_of (samples, samples + numSamples, [] (float x) { return x == 0.0f; });
    }

    /** One sample through a biquad in the framework's transposed form, step for step. */
    float colourSample (const std::array<float, 5>& c, std::array<float, 2>& state, float x) noexcept
    {
        const auto output = (c[0] * x) + state[0];
        state[0] = (c[1] * x) - (c[3] * output) + state[1];
        state[1] = (c[2] * x) - (c[4] * output);
        return output;
    }
}

//==================================================================================================
// Sessions and presets may hold "nan"; a NaN would settle in the tanks for good, so it is ignored
// and the last value stays.
void SpringReverb::setRoomSize (float value) noexcept
{
    if (std::isnan (value))
        return;

    roomSize.store (value);
    roomTarget.exchange (clampUnit (value));
}

void SpringReverb::setDamping (float value) noexcept
{
    if (std::isnan (value))
        return;

    damping.store (value);
    openness.exchange (clampUnit (1.0f - value));
}

void SpringReverb::setWidth (float value) noexcept
{
    if (std::isnan (value))
        return;

    width.store (value);
    const auto processing = clampUnit (value);
    widthTarget.exchange (processing);
    tankSpread.exchange (spreadForWidth (processing));
}

void SpringReverb::setDispersion (float value) noexcept
{
    if (std::isnan (value))
        return;

    const auto stored = juce::jlimit (0.0f, 0.9f, value);
    dispersion.store (stored);
    dispersionTarget.exchange (clampUnit (stored / 0.9f));
}

void SpringReverb::updateBandFilters() noexcept
{
    const auto low = bandLow.load(), mid = bandMid.load(), top = bandTop.load();

    BandSettings settings;
    settings.muted = ! low && ! mid && ! top;
    settings.highPassOn = ! low && (mid || top);
    settings.highPassCutoff = (! low && ! mid && top) ? bandHighCutoff : bandLowCutoff;
    settings.lowPassOn = ! top && (low || mid);
    settings.lowPassCutoff = (low && ! mid) ? bandLowCutoff : bandHighCutoff;

    bandHighPassCutoff.exchange (settings.highPassCutoff);
    bandLowPassCutoff.exchange (settings.lowPassCutoff);
    bandHighPassOn.exchange (settings.highPassOn);
    bandLowPassOn.exchange (settings.lowPassOn);
    bandMuted.exchange (settings.muted);
}

void SpringReverb::crash (float strength) noexcept
{
    const auto amplitude = (clampUnit (strength) * 1.8f + 0.6f) * crashLevel.load();

    if (! std::isfinite (amplitude))
        return;

    // The tanks belong to the audio thread, so the strike is only posted here.
    requestedCrashAmplitude.exchange (amplitude);
    crashRequested.exchange (true);
}

void SpringReverb::resetToDefaults() noexcept
{
    setRoomSize (0.75f);
    setDamping (0.3f);
    wetLevel.store (0.45f);
    setWidth (0.9f);
    send1.store (false);
    send2.store (false);
    bandLow.store (false);
    updateBandFilters();
    bandMid.store (true);
    updateBandFilters();
    bandTop.store (true);
    updateBandFilters();
}

//==================================================================================================
void SpringReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepared = false;
    sampleRate = spec.sampleRate;
    opennessOfDamping = std::numeric_limits<float>::quiet_NaN();
    maximumBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);

    tankOutput.setSize (2, maximumBlockSize);
    tankOutput.clear();

    const auto peak = juce::dsp::IIR::Coefficients<float>::makePeakFilter (
        sampleRate, 1850.0f, 0.72f, juce::Decibels::decibelsToGain (8.0f));
    std::copy_n (peak->getRawCoefficients(), colour.size(), colour.begin());
    colourStateLeft = colourStateRight = {};
    colourMix = 0.0f;

    pendingSends.setSize (2, maximumBlockSize);
    pendingSends.clear();
    pendingFlag.store (false);

    const auto spread = (double) tankSpread.load();
    tanks.prepare (sampleRate, { tankDelaySeconds * (1.0 - spread), tankDelaySeconds * (1.0 + spread) }, tankStages,
                   { modulationSeeds[0], modulationSeeds[1] });
    tankLowStep = (float) (1.0 - std::exp (-twoPi * 5200.0 / sampleRate));
    tankBassStep = (float) (1.0 - std::exp (-twoPi * 180.0 / sampleRate));
    tankLowLeft = tankBassLeft = tankLowRight = tankBassRight = 0.0f;

    for (auto* ramp : { &dwellRamp, &roomRamp, &opennessRamp, &dispersionRamp })
        ramp->reset (sampleRate, 0.02);

    dwellRamp.setCurrentAndTargetValue (clampUnit (dwell.load()));
    roomRamp.setCurrentAndTargetValue (roomTarget.load());
    opennessRamp.setCurrentAndTargetValue (openness.load());
    dispersionRamp.setCurrentAndTargetValue (dispersionTarget.load());

    monoInput.setSize (1, maximumBlockSize);
    monoInput.clear();
    dubHighPass = bandHighPass = bandLowPass = 0.0f;

    wetRamp.reset (sampleRate, 0.015);
    wetRamp.setCurrentAndTargetValue (finiteOrZero (wetLevel.load()));

    outputFilter.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
    resting = false;
    prepared = true;
}

//==================================================================================================
void SpringReverb::addSend (const juce::AudioBuffer<float>& source, int numSamples, float gain) noexcept
{
    if (gain < 0.001f || numSamples > pendingSends.getNumSamples())
        return;

    // Never read past a short source.
    numSamples = juce::jmin (numSamples, source.getNumSamples());
    const auto numChannels = juce::jmin (source.getNumChannels(), pendingSends.getNumChannels());

    // The buffer's own add copies into a buffer marked clear and skips a source marked clear.
    for (int channel = 0; channel < numChannels; ++channel)
        pendingSends.addFrom (channel, 0, source, channel, 0, numSamples, gain);

    pendingFlag.exchange (true);
}

void SpringReverb::dropPendingSends() noexcept
{
    if (pendingFlag.exchange (false))
        pendingSends.clear();
}

float SpringReverb::deckSendLevel() const noexcept
{
    auto level = 0.0f;

    if (send1.load())
        level = juce::jmax (finiteOrZero (sendLevel1.load()), 0.0f);

    if (send2.load())
        level = juce::jmax (finiteOrZero (sendLevel2.load()), level);

    return level;
}

SpringReverb::BandSettings SpringReverb::getBandSettings() const noexcept
{
    BandSettings settings;
    settings.muted = bandMuted.load();
    settings.highPassOn = bandHighPassOn.load();
    settings.highPassCutoff = bandHighPassCutoff.load();
    settings.lowPassOn = bandLowPassOn.load();
    settings.lowPassCutoff = bandLowPassCutoff.load();
    return settings;
}

void SpringReverb::strikeWhenRequested() noexcept
{
    if (! crashRequested.exchange (false))
        return;

    const auto amplitude = requestedCrashAmplitude.load();

    tanks.strike (amplitude);
    resting = false;
}

void SpringReverb::fillMonoInput (const juce::AudioBuffer<float>& block, int start, int numSamples) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto level = deckSendLevel() / (float) juce::jmax (1, numChannels);
    const auto pendingLength = pendingFlag.load() ? pendingSends.getNumSamples() : 0;
    const auto* pendingLeft = pendingSends.getReadPointer (0);
    const auto* pendingRight = pendingSends.getReadPointer (1);
    const auto bands = getBandSettings();
    const auto isDub = dub.load();

    const auto dubPole = (float) (1.0 - 565.488 / sampleRate);
    const auto highPassPole = (float) juce::jlimit (0.0, 0.9999, 1.0 - bands.highPassCutoff * 6.2832 / sampleRate);
    const auto lowPassStep = (float) juce::jlimit (0.0, 1.0, bands.lowPassCutoff * 6.2832 / sampleRate);

    auto* mono = monoInput.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = start + i;
        auto in = 0.0f;

        if (level != 0.0f)
        {
            auto sum = 0.0f;

            for (int channel = 0; channel < numChannels; ++channel)
                sum += block.getReadPointer (channel)[index];

            in = level * sum;
        }

        if (index < pendingLength)
            in += 0.5f * (pendingLeft[index] + pendingRight[index]);

        if (isDub)
        {
            const auto accumulated = in + dubPole * dubHighPass;
            in = accumulated - dubHighPass;
            dubHighPass = accumulated;
        }
        else if (bands.muted)
        {
            in = 0.0f;
        }
        else
        {
            if (bands.highPassOn)
            {
                const auto accumulated = in + highPassPole * bandHighPass;
                in = accumulated - bandHighPass;
                bandHighPass = accumulated;
            }

            if (bands.lowPassOn)
            {
                bandLowPass += (in - bandLowPass) * lowPassStep;
                in = bandLowPass;
            }
        }

        // A NaN or infinity from upstream, or an input filter overflowed by an absurd level, must
        // not reach the tanks, which would carry it round their loops for good.
        if (! std::isfinite (in))
        {
            in = 0.0f;
            dubHighPass = bandHighPass = bandLowPass = 0.0f;
        }

        mono[i] = in;
    }
}

void SpringReverb::renderTanks (int numSamples, int numOutputChannels) noexcept
{
    // A width read from a file may lie anywhere, and above 1 the side signal grows without bound.
    const auto side = 0.5f * clampUnit (width.load());
    const auto colourTarget = dub.load() ? 1.0f : 0.0f;
    const auto* mono = monoInput.getReadPointer (0);
    auto* left = tankOutput.getWritePointer (0);
    auto* right = tankOutput.getWritePointer (1);

    for (int start = 0; start < numSamples; start += controlRun)
    {
        const auto run = juce::jmin (controlRun, numSamples - start);
        renderSprings (mono + start, run);
        shapeTankOutput (run, side, colourTarget, numOutputChannels, left + start, right + start);
    }
}

float SpringReverb::dampingFor (float openNow) noexcept
{
    // The openness moves only while it glides, so its coefficient is kept until it changes.
    if (openNow != opennessOfDamping)
    {
        opennessOfDamping = openNow;
        dampingOfOpenness = (float) (1.0 - std::exp (-twoPi * (2500.0 + 2500.0 * openNow) / sampleRate));
    }

    return dampingOfOpenness;
}

void SpringReverb::fillSteadyControls (int numSamples) noexcept
{
    SpringTank::Controls controls;
    controls.drive = 1.0f + 19.0f * dwellRamp.getTargetValue();
    controls.feedbackGain = feedbackGainForRoom (roomRamp.getTargetValue());
    controls.allpassGain = 0.22f + 0.46f * dispersionRamp.getTargetValue();
    controls.dampingCoefficient = dampingFor (opennessRamp.getTargetValue());
    std::fill_n (springControls.begin(), numSamples, controls);
}

void SpringReverb::renderSprings (const float* input, int numSamples) noexcept
{
    // Most of the time no control glides, and each one's value is its target.
    if (! (dwellRamp.isSmoothing() || roomRamp.isSmoothing() || opennessRamp.isSmoothing() || dispersionRamp.isSmoothing()))
    {
        fillSteadyControls (numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto openNow = opennessRamp.getNextValue();
            auto& controls = springControls[(size_t) i];
            controls.drive = 1.0f + 19.0f * dwellRamp.getNextValue();
            controls.feedbackGain = feedbackGainForRoom (roomRamp.getNextValue());
            controls.allpassGain = 0.22f + 0.46f * dispersionRamp.getNextValue();
            controls.dampingCoefficient = dampingFor (openNow);
        }
    }

    tanks.processBlock (input, springControls.data(), numSamples, springOutputs[0].data(), springOutputs[1].data());
}

void SpringReverb::shapeTankOutput (int numSamples, float side, float colourTarget, int numOutputChannels,
                                    float* left, float* right) noexcept
{
    const auto& tankLeft = springOutputs[0];
    const auto& tankRight = springOutputs[1];

    for (int i = 0; i < numSamples; ++i)
    {
        tankLowLeft += (tankLeft[(size_t) i] - tankLowLeft) * tankLowStep;
        tankBassLeft += (tankLowLeft - tankBassLeft) * tankBassStep;
        tankLowRight += (tankRight[(size_t) i] - tankLowRight) * tankLowStep;
        tankBassRight += (tankLowRight - tankBassRight) * tankBassStep;
        shapedLeft[(size_t) i] = 1.4f * (tankLowLeft + 0.35f * tankBassLeft);
        shapedRight[(size_t) i] = 1.4f * (tankLowRight + 0.35f * tankBassRight);
    }

    // The saturators four samples at a time, each lane as the scalar one, then the width.
    for (int i = 0; i < numSamples; i += 4)
    {
        const auto l = 0.75f * fastTanh (loadLanes (shapedLeft.data() + i));
        const auto r = 0.75f * fastTanh (loadLanes (shapedRight.data() + i));
        const auto mid = (l + r) * 0.5f;
        const auto sideNow = (l - r) * side;
        storeLanes (shapedLeft.data() + i, mid + sideNow);
        storeLanes (shapedRight.data() + i, mid - sideNow);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        colourMix = nextColourMix (colourMix, colourTarget);
        colourMixes[(size_t) i] = colourMix;
        colouredLeft[(size_t) i] = colourSample (colour, colourStateLeft, shapedLeft[(size_t) i]);
        colouredRight[(size_t) i] = colourSample (colour, colourStateRight, shapedRight[(size_t) i]);
        wetGains[(size_t) i] = wetRamp.getNextValue() * 0.6f;
    }

    colourAndMix (numSamples);

    if (numOutputChannels > 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = wetGains[(size_t) i] * shapedLeft[(size_t) i];
            right[i] = wetGains[(size_t) i] * shapedRight[(size_t) i];
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            left[i] = (shapedLeft[(size_t) i] + shapedRight[(size_t) i]) * 0.5f * wetGains[(size_t) i];
    }
}

void SpringReverb::colourAndMix (int numSamples) noexcept
{
    for (int i = 0; i < numSamples; i += 4)
    {
        const auto mix = loadLanes (colourMixes.data() + i);
        const auto l = loadLanes (shapedLeft.data() + i);
        const auto r = loadLanes (shapedRight.data() + i);
        storeLanes (shapedLeft.data() + i, l + (fastTanh (loadLanes (colouredLeft.data() + i)) - l) * mix);
        storeLanes (shapedRight.data() + i, r + (fastTanh (loadLanes (colouredRight.data() + i)) - r) * mix);
    }
}

float SpringReverb::addToBlock (juce::AudioBuffer<float>& block, int start, int numSamples, int numOutputChannels) noexcept
{
    auto peak = 0.0f;

    for (int channel = 0; channel < numOutputChannels; ++channel)
    {
        block.addFrom (channel, start, tankOutput, channel, 0, numSamples);
        peak = juce::jmax (peak, tankOutput.getMagnitude (channel, 0, numSamples));
    }

    return peak;
}

void SpringReverb::process (juce::AudioBuffer<float>& block) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (! enabled.load() || ! prepared || block.getNumChannels() == 0)
    {
        dropPendingSends();
        return;
    }

    strikeWhenRequested();
    // The drive is normalised by tanh(drive), which is 0/0 for a dwell of -1/19; hold it to 0..1.
    dwellRamp.setTargetValue (clampUnit (dwell.load()));
    roomRamp.setTargetValue (roomTarget.load());
    opennessRamp.setTargetValue (openness.load());
    dispersionRamp.setTargetValue (dispersionTarget.load());
    wetRamp.setTargetValue (finiteOrZero (wetLevel.load()));

    const auto numOutputChannels = juce::jmin (2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    auto peak = 0.0f;

    resting = resting && restWhenSilent && inputFiltersSettled() && inputIsSilent (block);

    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        const auto chunk = juce::jmin (maximumBlockSize, numSamples - start);

        if (resting)
        {
            peak = juce::jmax (peak, restThrough (block, start, chunk, numOutputChannels));
            continue;
        }

        fillMonoInput (block, start, chunk);
        renderTanks (chunk, numOutputChannels);
        outputFilter.process (juce::dsp::AudioBlock<float> (tankOutput)
                                  .getSubsetChannelBlock (0, (size_t) numOutputChannels)
                                  .getSubBlock (0, (size_t) chunk));
        peak = juce::jmax (peak, addToBlock (block, start, chunk, numOutputChannels));
    }

    outputLevel.store (0.85f * outputLevel.load() + 0.15f * peak);
    dropPendingSends();

    if (restWhenSilent && ! resting)
        resting = settleWhenDecayed();
}

//==================================================================================================
// An input filter that the present mode passes by keeps its state untouched, so it counts as
// holding nothing; switching to one that holds something wakes the reverb.
std::array<float, 2> SpringReverb::inputFilterStatesInUse() const noexcept
{
    if (dub.load())
        return { dubHighPass, 0.0f };

    const auto bands = getBandSettings();

    if (bands.muted)
        return { 0.0f, 0.0f };

    return { bands.highPassOn ? bandHighPass : 0.0f, bands.lowPassOn ? bandLowPass : 0.0f };
}

bool SpringReverb::inputFiltersSettled() const noexcept
{
    const auto states = inputFilterStatesInUse();
    return states[0] == 0.0f && states[1] == 0.0f;
}

bool SpringReverb::inputIsSilent (const juce::AudioBuffer<float>& block) const noexcept
{
    const auto numSamples = block.getNumSamples();

    // A NaN is no silence here: the full path must see it to keep it out of the tanks.
    if (deckSendLevel() != 0.0f && ! block.hasBeenCleared())
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            if (! allZero (block.getReadPointer (channel), numSamples))
                return false;

    if (pendingFlag.load() && ! pendingSends.hasBeenCleared())
    {
        const auto pendingLength = juce::jmin (numSamples, pendingSends.getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            if (! allZero (pendingSends.getReadPointer (channel), pendingLength))
                return false;
    }

    return true;
}

// A one-pole of the form y += (x - y) * k stops short of zero once its step flushes to zero, just
// above the smallest normal, so a tail that has been played leaves such values for good. Once
// nothing in the reverb is audible, they are taken as the zeros they tend to and the rest begins;
// a tail still sounding, or signal coming in, keeps some value audible and is left as it is.
bool SpringReverb::settleWhenDecayed() noexcept
{
    const auto inputStates = inputFilterStatesInUse();
    const auto outputStates = { tankLowLeft, tankBassLeft, tankLowRight, tankBassRight,
                                colourStateLeft[0], colourStateLeft[1], colourStateRight[0], colourStateRight[1] };

    if (! (std::all_of (inputStates.begin(), inputStates.end(), SpringTank::isInaudible)
           && std::all_of (outputStates.begin(), outputStates.end(), SpringTank::isInaudible)
           && tanks.confirmDecayed()))
        return false;

    // A filter the mode passes by may hold anything; only what is inaudible goes.
    for (auto* state : { &dubHighPass, &bandHighPass, &bandLowPass })
        if (SpringTank::isInaudible (*state))
            *state = 0.0f;

    tankLowLeft = tankBassLeft = tankLowRight = tankBassRight = 0.0f;
    colourStateLeft = colourStateRight = {};
    tanks.settle();
    return true;
}

/** A chunk of silence through the settled reverb: every signal value stays zero, so only what
    moves with time moves. The output filter still runs, on the zeros the tanks would give, since
    it may ring or glide on its own. */
float SpringReverb::restThrough (juce::AudioBuffer<float>& block, int start, int numSamples, int numOutputChannels) noexcept
{
    for (auto* ramp : { &dwellRamp, &roomRamp, &opennessRamp, &dispersionRamp, &wetRamp })
        advanceRamp (*ramp, numSamples);

    const auto colourTarget = dub.load() ? 1.0f : 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto next = nextColourMix (colourMix, colourTarget);

        if (next == colourMix)
            break;

        colourMix = next;
    }

    tanks.rest (numSamples);

    if (! outputFilter.isEnabled())
        return 0.0f;

    for (int channel = 0; channel < numOutputChannels; ++channel)
        tankOutput.clear (channel, 0, numSamples);

    outputFilter.process (juce::dsp::AudioBlock<float> (tankOutput)
                              .getSubsetChannelBlock (0, (size_t) numOutputChannels)
                              .getSubBlock (0, (size_t) numSamples));
    return addToBlock (block, start, numSamples, numOutputChannels);
}
