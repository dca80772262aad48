/*
 * Synthesises a fading sine and mixes it into the caller's buffers. The position parked at the
 * tone's end means silence; start only raises a flag, which addTo consumes to rewind.
 */
#include "engine/TestTone.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
    constexpr double frequency = 440.0;
    constexpr float amplitude = 0.5f;
}

void TestTone::prepare (double sampleRate) noexcept
{
    rate = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
    length = (int) rate;
    position = length;
}

float TestTone::sampleAt (int index) const noexcept
{
    // At 44100 Hz the fade-in covers samples 0 to 4409 and the fade-out the last 11025.
    const auto fadeIn = length / 10;
    const auto fadeOut = length / 4;
    auto envelope = 1.0f;

    if (index < fadeIn)
        envelope = (float) index / (float) fadeIn;
    else if (index >= length - fadeOut)
        envelope = (float) (length - index) / (float) fadeOut;

    const auto phase = juce::MathConstants<double>::twoPi * frequency * (double) index / rate;
    return amplitude * envelope * (float) std::sin (phase);
}

void TestTone::addTo (float* left, float* right, int numSamples) noexcept
{
    // Several starts before one block count once; a start mid-tone restarts it.
    if (startRequested.exchange (false))
        position = 0;

    for (int i = 0; i < numSamples && position < length; ++i, ++position)
    {
        const auto sample = sampleAt (position);
        left[i] += sample;

        if (right != nullptr)
            right[i] += sample;
    }
}
