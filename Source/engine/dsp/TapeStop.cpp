#include "engine/dsp/TapeStop.h"

#include <algorithm>
#include <cmath>

namespace
{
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

void TapeStop::reset() noexcept
{
    stopping.store (false);
    starting.store (false);
    done.store (false);
    resetPending.store (true);
}

void TapeStop::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    history.setSize ((int) spec.numChannels, juce::jmax (1, (int) (spec.sampleRate * 4.0)));
    history.clear();
    writeIndex = 0;
    readPosition = 0.0;
    speed.store (1.0);
    done.store (false);
    stopping.store (false);
    starting.store (false);
    resetPending.store (false);
}

void TapeStop::applyPendingReset() noexcept
{
    if (! resetPending.exchange (false))
        return;
    speed.store (1.0);
    history.clear();
    writeIndex = 0;
    readPosition = 0.0;
}

void TapeStop::advanceSpeed (double step) noexcept
{
    auto s = speed.load (std::memory_order_relaxed);
    if (stopping.load (std::memory_order_relaxed))
    {
        s -= step;
        if (s <= 0.0)
        {
            s = 0.0;
            stopping.store (false);
            done.store (true);
        }
    }
    else if (starting.load (std::memory_order_relaxed))
    {
        s += step;
        if (s >= 1.0)
        {
            s = 1.0;
            starting.store (false);
            done.store (false);
        }
    }
    else
    {
        return;
    }
    speed.store (s, std::memory_order_relaxed);
}

bool TapeStop::passAtNormalSpeed (const juce::dsp::AudioBlock<float>& block, int numChannels, int length) noexcept
{
    // Running at speed 1 on a whole frame, each sample is written and then the frame under the
    // head is read as it is: the loop below does that for a whole block in two plain passes, as
    // long as no read falls on a frame that a later sample of the block writes. The speed words
    // are then looked at once per block.
    if (stopping.load (std::memory_order_relaxed) || starting.load (std::memory_order_relaxed)
        || speed.load (std::memory_order_relaxed) != 1.0 || readPosition != std::floor (readPosition))
        return false;

    const auto numSamples = (int) block.getNumSamples();
    const auto read = (int) readPosition;
    const auto readAheadOfWrite = read >= writeIndex ? read - writeIndex : read - writeIndex + length;

    if (numSamples >= length || (readAheadOfWrite >= 1 && readAheadOfWrite < numSamples))
        return false;

    auto* const* channels = history.getArrayOfWritePointers();
    const auto level = levelAt (1.0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto* h = channels[ch];

        for (int done = 0, index = writeIndex; done < numSamples;)
        {
            const auto run = juce::jmin (numSamples - done, length - index);
            std::copy_n (samples + done, run, h + index);
            done += run;
            index = index + run >= length ? 0 : index + run;
        }

        for (int done = 0, index = read; done < numSamples;)
        {
            const auto run = juce::jmin (numSamples - done, length - index);

            for (int k = 0; k < run; ++k)
                samples[done + k] = h[index + k] * level;

            done += run;
            index = index + run >= length ? 0 : index + run;
        }
    }

    writeIndex = (writeIndex + numSamples) % length;
    readPosition = (double) ((read + numSamples) % length);
    return true;
}

float TapeStop::levelAt (double currentSpeed) noexcept
{
    const auto s = std::abs (currentSpeed);
    if (s >= 0.15)
        return 1.0f;
    return (float) ((1.0 - std::cos (3.1415927 * s / 0.15)) * 0.5);
}

void TapeStop::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! enabled.load())
        return;

    applyPendingReset();
    const auto length = history.getNumSamples();
    const auto historyChannels = history.getNumChannels();
    if (historyChannels == 0 || length <= 0)
        return;

    const auto numChannels = juce::jmin ((int) block.getNumChannels(), historyChannels);
    auto step = brakeRate.load() / sampleRate;
    if (! (step >= 0.0) || ! std::isfinite (step))
        step = 0.0;
    auto* const* channels = history.getArrayOfWritePointers();

    if (passAtNormalSpeed (block, numChannels, length))
        return;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][writeIndex] = block.getChannelPointer ((size_t) ch)[i];
        writeIndex = nextIndex (writeIndex, length);

        advanceSpeed (step);
        auto s = speed.load (std::memory_order_relaxed);
        if (! std::isfinite (s))
        {
            s = 0.0;
            speed.store (s, std::memory_order_relaxed);
        }

        const auto whole = std::floor (readPosition);
        auto index = (int) wrapped (whole, length);
        if (index < 0)
            index += length;
        const auto next = nextIndex (index, length);
        const auto fraction = (float) (readPosition - whole);
        const auto level = levelAt (s);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* h = channels[ch];
            // An exact read at normal speed passes the sample through bit for bit.
            const auto value = fraction == 0.0f ? h[index]
                                                : h[next] * fraction + h[index] * (1.0f - fraction);
            block.getChannelPointer ((size_t) ch)[i] = value * level;
        }

        readPosition = wrapped (readPosition + s, length);
        if (readPosition < 0.0)
            readPosition += length;
    }
}
