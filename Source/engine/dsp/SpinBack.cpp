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
    historySilence.markSilentFor (historyLength);
    silenceChannels = history.getNumChannels();
    writeIndex.store (0);
    readPosition = 0.0;
    active.store (0);
    speed.store (1.0);
    decay = std::exp (-1.0 / (sampleRate * 0.32));
    releaseDecay = std::exp (-1.0 / (sampleRate * 0.08));
}

void SpinBack::writeHistory (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    resting = false;
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), history.getNumChannels());
    if (numChannels == 0 || historyLength <= 0)
        return;

    auto index = writeIndex.load (std::memory_order_relaxed);
    const auto numSamples = (int) block.getNumSamples();

    // A channel that was not written for a while may still hold old audio, so a change of count
    // starts the run afresh.
    if (numChannels != silenceChannels)
    {
        historySilence.markSignal();
        silenceChannels = numChannels;
    }

    const float* written[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    const auto silent = historySilence.add (written, juce::jmin (numChannels, 2), numSamples);
    resting = restAllowed && numChannels <= 2 && silent
           && historySilence.covers ((std::int64_t) historyLength + numSamples);

    if (resting)
    {
        writeIndex.store ((int) ((index + (std::int64_t) numSamples) % historyLength));
        return;
    }

    // Copied in runs up to the ring's end, each a plain copy.
    auto* const* channels = history.getArrayOfWritePointers();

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
    const auto numSamples = (int) block.getNumSamples();
    const auto fullLevelSpeed = startSpeed.load() * 0.08;
    const auto* const* channels = history.getArrayOfReadPointers();
    // Letting go during a block counts from the next one, as if it came between the two.
    const auto speedDecay = released.load (std::memory_order_relaxed) ? releaseDecay : decay;
    auto s = speed.load (std::memory_order_relaxed);

    // The head's path is worked out a run ahead; each channel then reads it in a plain loop.
    for (int start = 0; start < numSamples; start += HeadReads::maxLength)
    {
        const auto runLength = juce::jmin (HeadReads::maxLength, numSamples - start);
        HeadReads reads;
        const auto played = planReads (reads, runLength, s, speedDecay, fullLevelSpeed, historyChannels > 0);

        for (int ch = 0; ch < numChannels && played > 0; ++ch)
        {
            const auto* h = channels[juce::jmin (ch, historyChannels - 1)];
            auto* samples = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < played; ++i)
                samples[i] = (h[reads.next[i]] * reads.fraction[i] + h[reads.index[i]] * (1.0f - reads.fraction[i])) * reads.level[i];
        }

        if (played < runLength)
        {
            speed.store (0.0);
            active.store (0);
            done.store (true);
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (block.getChannelPointer ((size_t) ch) + start + played,
                                                    numSamples - start - played);
            return;
        }
    }

    speed.store (s);
}

int SpinBack::planReads (HeadReads& reads, int numSamples, double& currentSpeed, double speedDecay,
                         double fullLevelSpeed, bool canPlay) noexcept
{
    auto s = currentSpeed;
    auto position = readPosition;
    auto planned = 0;

    for (; planned < numSamples; ++planned)
    {
        s *= speedDecay;

        if (! (std::abs (s) >= endSpeed) || ! canPlay)
            break;

        position = wrapped (position + s, historyLength);
        if (position < 0.0)
            position += historyLength;

        const auto whole = std::floor (position);
        const auto index = juce::jlimit (0, historyLength - 1, (int) whole);
        reads.index[planned] = index;
        reads.next[planned] = nextIndex (index, historyLength);
        reads.fraction[planned] = (float) (position - whole);
        reads.level[planned] = levelAt (s, fullLevelSpeed);
    }

    currentSpeed = s;
    readPosition = position;
    return planned;
}
