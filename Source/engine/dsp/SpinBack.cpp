#include "engine/dsp/SpinBack.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double endSpeed = 0.008;

    // The positions move by at most a few samples per step, so a wrap is nearly always a compare;
    // the divisions that stand in for it otherwise would be the dearest steps of a sample.
    int nextIndex (int index, int length) noexcept
    {
        return index + 1 >= length ? 0 : index + 1;
    }

    /** std::fmod (position, length), which is the position itself whenever it lies within one length. */
    double wrapped (double position, int length) noexcept
    {
        return std::abs (position) < (double) length ? position : std::fmod (position, (double) length);
    }
}

void SpinBack::start() noexcept
{
    if (active.load() != 0 || historyLength <= 0)
        return;

    const auto magnitude = startSpeed.load();
    speed.store (-(std::isfinite (magnitude) ? magnitude : 8.0));
    readPosition = (double) ((writeIndex.load() + historyLength - 2) % historyLength);
    released.store (false);
    done.store (false);
    active.store (1);  // last: the audio thread reads speed and position once it sees this
}

void SpinBack::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    historyLength = juce::jmax (1, (int) (spec.sampleRate * 30.0));
    history.setSize ((int) spec.numChannels, historyLength);
    history.clear();
    writeIndex.store (0);
    readPosition = 0.0;
    active.store (0);
    speed.store (1.0);
    decay = std::exp (-1.0 / (sampleRate * 0.32));
    releaseDecay = std::exp (-1.0 / (sampleRate * 0.08));
}

void SpinBack::writeHistory (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), history.getNumChannels());
    if (numChannels == 0 || historyLength <= 0)
        return;

    // Copied in runs up to the ring's end, each a plain copy.
    auto* const* channels = history.getArrayOfWritePointers();
    auto index = writeIndex.load (std::memory_order_relaxed);
    const auto numSamples = (int) block.getNumSamples();

    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, historyLength - index);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (block.getChannelPointer ((size_t) ch) + done, run, channels[ch] + index);

        done += run;
        index += run;
        if (index >= historyLength)
            index = 0;
    }

    writeIndex.store (index);
}

float SpinBack::levelAt (double currentSpeed, double fullLevelSpeed) const noexcept
{
    const auto s = std::abs (currentSpeed);
    if (s > fullLevelSpeed)
        return 1.0f;
    return (float) ((1.0 - std::cos (3.1415927 * s / fullLevelSpeed)) * 0.5);
}

void SpinBack::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (active.load() == 0)
        return;

    const auto historyChannels = history.getNumChannels();
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto fullLevelSpeed = startSpeed.load() * 0.08;
    const auto* const* channels = history.getArrayOfReadPointers();
    auto s = speed.load (std::memory_order_relaxed);

    for (size_t i = 0; i < numSamples; ++i)
    {
        s *= released.load (std::memory_order_relaxed) ? releaseDecay : decay;

        if (! (std::abs (s) >= endSpeed) || historyChannels == 0)
        {
            speed.store (0.0);
            active.store (0);
            done.store (true);
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (block.getChannelPointer ((size_t) ch) + i, (int) (numSamples - i));
            return;
        }

        readPosition = wrapped (readPosition + s, historyLength);
        if (readPosition < 0.0)
            readPosition += historyLength;

        const auto whole = std::floor (readPosition);
        const auto index = juce::jlimit (0, historyLength - 1, (int) whole);
        const auto next = nextIndex (index, historyLength);
        const auto fraction = (float) (readPosition - whole);
        const auto level = levelAt (s, fullLevelSpeed);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* h = channels[juce::jmin (ch, historyChannels - 1)];
            block.getChannelPointer ((size_t) ch)[i] = (h[next] * fraction + h[index] * (1.0f - fraction)) * level;
        }
    }

    speed.store (s);
}
