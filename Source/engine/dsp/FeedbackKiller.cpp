/*
 * Passes the mic signal through a bank of notch filters in series and a peak limiter, sample by
 * sample. The unfiltered input also goes into a ring, and each completed hop runs a windowed FFT
 * over it. Bins that keep standing out build up a counter, and a high enough counter places or
 * refreshes a notch. From then on the notch's `active` flag steers its `depth`, which blends the
 * filter in quickly and out slowly. Nothing is processed until prepare has been given a valid
 * rate, since that creates the FFT.
 */
#include "engine/dsp/FeedbackKiller.h"
#include "engine/dsp/ParameterWord.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int numBins = FeedbackKiller::fftSize / 2 + 1;
    constexpr int highestUsableBin = FeedbackKiller::fftSize / 2 - 1;
    constexpr int maxPeakCount = 16;
    constexpr int analysesBeforeNotching = 3;
    // 61439 samples, so an unconfirmed notch is released after 1.28 s at 48 kHz.
    constexpr int holdSamples = 0xEFFF;
    constexpr float silentMeanPower = 1.0e-9f;
    constexpr float lowestSearchedHz = 80.0f;
    constexpr float highestSearchedHz = 8000.0f;
    // Per-sample steps. At 48 kHz a new notch goes from 0.01 to full depth in about 14 ms, while a
    // released one takes about 7 s to fade from 1 to 0.001.
    constexpr float depthRise = 0.0015f;
    constexpr float depthFall = 0.000003f;
    constexpr float freeDepth = 0.001f;
    constexpr float inUseDepth = 0.01f;
    constexpr float sameFeedbackTolerance = 0.05f;
    constexpr float envelopeRelease = 0.9999f;
}

float FeedbackKiller::thresholdFor (int sensitivityLevel) noexcept
{
    // Ratios of power, not amplitude: 9 means a bin at three times the RMS amplitude. Values other
    // than 0 and 2 get the medium setting.
    switch (sensitivityLevel)
    {
        case 0:  return 14.0f;
        case 2:  return 6.0f;
        default: return 9.0f;
    }
}

float FeedbackKiller::ceilingFor (int sensitivityLevel) noexcept
{
    switch (sensitivityLevel)
    {
        case 0:  return 0.95f;
        case 2:  return 0.75f;
        default: return 0.85f;
    }
}

void FeedbackKiller::prepare (double newSampleRate)
{
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
    {
        // Without an FFT, process returns early and leaves the samples untouched.
        fft.reset();
        return;
    }

    sampleRate = newSampleRate;
    binWidth = (float) (newSampleRate / fftSize);

    if (fft == nullptr)
        fft = std::make_unique<RealFft> (fftSize);

    inputRing.assign ((size_t) fftSize, 0.0f);
    powerSpectrum.assign ((size_t) numBins, 0.0f);
    peakCounters.assign ((size_t) numBins, 0);
    window.resize ((size_t) fftSize);

    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1))) * 0.5);

    ringPosition = 0;
    hopCounter = 0;

    for (auto& notch : notches)
    {
        // Resetting restores the default 48 kHz, so the real rate must be set again for setNotch.
        notch = Notch{};
        notch.sampleRate = newSampleRate;
    }

    envelope = 0.0f;
}

void FeedbackKiller::process (float* samples, int numSamples) noexcept
{
    if (! enabled.load() || fft == nullptr || samples == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;

    const auto level = sensitivity.load();
    const auto threshold = thresholdFor (level);
    const auto ceiling = ceilingFor (level);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = ParameterWord::finiteOrSilent (samples[i]);

        // The ring takes the signal ahead of the notches, so a howl still reaching the mic keeps
        // confirming its notch even while that notch removes it from the output.
        inputRing[(size_t) ringPosition] = x;
        ringPosition = (ringPosition + 1) % fftSize;

        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            analyse (threshold);
        }

        samples[i] = limit (applyNotches (x), ceiling);
        advanceHoldCounters();
    }
}

float FeedbackKiller::applyNotches (float x) noexcept
{
    for (auto& notch : notches)
    {
        if (notch.depth < freeDepth)
            continue;

        // Depth chases `active`. A held notch at full depth dips by one fall step and is clamped
        // back to 1 on the next sample.
        notch.depth += notch.depth < notch.active ? depthRise : -depthFall;
        notch.depth = std::clamp (notch.depth, 0.0f, 1.0f);

        auto y = notch.b0 * x + notch.s1;
        notch.s1 = notch.b1 * x - notch.a1 * y + notch.s2;
        notch.s2 = notch.b2 * x - notch.a2 * y;

        // A filter that overflowed would ring NaN forever; start it afresh instead.
        if (! std::isfinite (y + notch.s1 + notch.s2))
        {
            notch.s1 = notch.s2 = 0.0f;
            y = x;
        }

        x += (y - x) * notch.depth;
    }

    return ParameterWord::finiteOrSilent (x);
}

float FeedbackKiller::limit (float x, float ceiling) noexcept
{
    const auto magnitude = std::abs (x);
    // The envelope jumps to a louder peak at once and otherwise decays towards the current
    // magnitude. With an envelope of 1.7 and a ceiling of 0.85, the gain is one half.
    envelope = magnitude > envelope ? magnitude : (envelope - magnitude) * envelopeRelease + magnitude;

    if (envelope > ceiling)
        x *= ceiling / envelope;

    // Scaling by ceiling / envelope can round one step past the ceiling.
    return std::clamp (x, -ceiling, ceiling);
}

void FeedbackKiller::advanceHoldCounters() noexcept
{
    for (auto& notch : notches)
        if (notch.active > 0.5f && ++notch.holdCounter > holdSamples)
            notch.active = 0.0f;
}

void FeedbackKiller::analyse (float threshold) noexcept
{
    auto* frame = fft->input();

    // `ringPosition` already points at the oldest sample, so the frame runs from oldest to newest.
    for (int i = 0; i < fftSize; ++i)
        frame[i] = inputRing[(size_t) ((ringPosition + i) % fftSize)] * window[(size_t) i];

    fft->perform();

    double sum = 0.0;

    for (int bin = 1; bin <= highestUsableBin; ++bin)
    {
        const auto re = fft->real (bin);
        const auto im = fft->imag (bin);
        powerSpectrum[(size_t) bin] = re * re + im * im;
        sum += powerSpectrum[(size_t) bin];
    }

    const auto mean = (float) (sum / highestUsableBin);

    // Silence says nothing about feedback, so it neither builds nor wears down any peak.
    if (! (mean >= silentMeanPower))
        return;

    const auto lowRatio = std::min ((double) lowestSearchedHz / binWidth, 1000.0);
    // The limits keep the two neighbours on either side within bins 1 to 511, the ones filled
    // above. At 48 kHz a bin is 46.875 Hz wide, so the search covers bins 3 to 168.
    const auto firstBin = lowRatio < 2.0 ? 3 : (int) lowRatio + 2;
    const auto lastBin = std::min ((int) std::min ((double) highestSearchedHz / binWidth, 1000.0) - 2,
                                   highestUsableBin - 2);
    const auto reference = std::max (mean, 1.0e-12f);

    for (int bin = firstBin; bin <= lastBin; ++bin)
    {
        const auto power = powerSpectrum[(size_t) bin];
        const auto standsOut = power > powerSpectrum[(size_t) bin - 1] && power > powerSpectrum[(size_t) bin - 2]
                            && power > powerSpectrum[(size_t) bin + 1] && power > powerSpectrum[(size_t) bin + 2]
                            && power / reference > threshold;
        auto& counter = peakCounters[(size_t) bin];

        if (! standsOut)
        {
            // A miss costs one step instead of clearing the count, so a flickering peak can still
            // reach a notch.
            counter = std::max (0, counter - 1);
            continue;
        }

        counter = std::min (maxPeakCount, counter + 1);

        // The fourth hit is the first to place a notch, and later hits refresh it.
        if (counter > analysesBeforeNotching)
            placeNotchAt ((float) bin * binWidth);
    }
}

void FeedbackKiller::placeNotchAt (float frequency) noexcept
{
    for (auto& notch : notches)
    {
        // At 48 kHz a peak drifting from bin 21 to 22 moves 4.5% and keeps its notch, which stays
        // at its original frequency. A notch that is still fading out is revived here too.
        if (notch.depth > inUseDepth && std::abs (notch.frequency - frequency) / frequency < sameFeedbackTolerance)
        {
            notch.active = 1.0f;
            notch.holdCounter = 0;
            return;
        }
    }

    auto* chosen = &notches.front();

    const auto freeNotch = std::find_if (notches.begin(), notches.end(), [] (const Notch& n)
                                         { return n.depth < inUseDepth && n.active < inUseDepth; });

    // With no notch free, the shallowest one is taken over, as moving it changes the sound least.
    if (freeNotch != notches.end())
        chosen = &*freeNotch;
    else
        for (auto& notch : notches)
            if (notch.depth < chosen->depth)
                chosen = &notch;

    setNotch (*chosen, frequency);
    lastDetectedFrequency.store (frequency);
}

void FeedbackKiller::setNotch (Notch& notch, float frequency) noexcept
{
    const auto omega = juce::MathConstants<double>::twoPi * frequency / notch.sampleRate;
    // Dividing by 60 gives sin / 2Q with a Q of 30, a notch about 33 Hz wide at 1 kHz.
    const auto alpha = std::sin (omega) / 60.0;
    const auto norm = 1.0 / (1.0 + alpha);

    notch.b0 = notch.b2 = (float) norm;
    notch.b1 = notch.a1 = (float) (-2.0 * std::cos (omega) * norm);
    notch.a2 = (float) ((1.0 - alpha) * norm);
    notch.frequency = frequency;
    notch.active = 1.0f;
    notch.holdCounter = 0;
    // Starts above the depth at which applyNotches skips a notch, or the fade-in would never
    // begin. A notch taken over keeps its greater depth.
    notch.depth = std::max (notch.depth, inUseDepth);
}
