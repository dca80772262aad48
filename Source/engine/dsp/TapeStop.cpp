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
    historySilence.markSilentFor (history.getNumSamples());
    silenceChannels = history.getNumChannels();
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
    historySilence.markSilentFor (history.getNumSamples());
    silenceChannels = history.getNumChannels();
    writeIndex = 0;
    readPosition = 0.0;
}

void TapeStop::advanceSpeed (Motion& motion, double step) noexcept
{
    if (motion.stopping)
    {
        motion.speed -= step;
        if (motion.speed <= 0.0)
        {
            motion.speed = 0.0;
            motion.stopping = false;
            stopping.store (false);
            done.store (true);
        }
    }
    else if (motion.starting)
    {
        motion.speed += step;
        if (motion.speed >= 1.0)
        {
            motion.speed = 1.0;
            motion.starting = false;
            starting.store (false);
            done.store (false);
        }
    }
}

bool TapeStop::passAtNormalSpeed (const juce::dsp::AudioBlock<float>& block, int numChannels, int length,
                                  bool historyStaysSilent) noexcept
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

    // Zeros written over zeros and read back at full level: the block would come out as it went in.
    resting = restAllowed && historyStaysSilent;

    if (resting)
    {
        writeIndex = (writeIndex + numSamples) % length;
        readPosition = (double) ((read + numSamples) % length);
        return true;
    }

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
    resting = false;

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

    // Every path writes the block's first numChannels channels into the history; a channel that
    // was not written for a while may still hold old audio, so a change of count starts afresh.
    if (numChannels != silenceChannels)
    {
        historySilence.markSignal();
        silenceChannels = numChannels;
    }

    const float* written[2] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                                numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    const auto silent = historySilence.add (written, juce::jmin (numChannels, 2), (int) block.getNumSamples());
    const auto historyStaysSilent = numChannels <= 2 && silent
                                 && historySilence.covers ((std::int64_t) length + (std::int64_t) block.getNumSamples());

    if (passAtNormalSpeed (block, numChannels, length, historyStaysSilent))
        return;

    // The speed and the flags are taken once for the block: a control written meanwhile counts
    // from the next block, as if written between the two. The head's path is worked out a run
    // ahead, and each channel then writes and reads its history sample by sample in one loop.
    const auto speedAtStart = speed.load (std::memory_order_relaxed);
    Motion motion { speedAtStart, stopping.load (std::memory_order_relaxed), starting.load (std::memory_order_relaxed) };
    const auto numSamples = (int) block.getNumSamples();

    for (int start = 0; start < numSamples; start += HeadReads::maxLength)
    {
        const auto runLength = juce::jmin (HeadReads::maxLength, numSamples - start);
        HeadReads reads;
        planReads (reads, runLength, motion, step, length);

        for (int ch = 0; ch < numChannels; ++ch)
            playRun (channels[ch], block.getChannelPointer ((size_t) ch) + start, runLength, reads, length);

        writeIndex = (int) ((writeIndex + (juce::int64) runLength) % length);
    }

    // A speed written by another thread during the block is kept for the next one.
    auto expected = speedAtStart;
    if (motion.speed != speedAtStart)
        speed.compare_exchange_strong (expected, motion.speed, std::memory_order_relaxed);
}

void TapeStop::planReads (HeadReads& reads, int numSamples, Motion& motion, double step, int length) noexcept
{
    // Held in locals, so that the flags' stores at the end of a brake do not send them back to
    // memory at every sample.
    auto moving = motion;
    auto position = readPosition;
    auto levelSpeed = moving.speed;
    auto level = levelAt (levelSpeed);

    for (int i = 0; i < numSamples; ++i)
    {
        advanceSpeed (moving, step);
        if (! std::isfinite (moving.speed))
            moving.speed = 0.0;

        const auto s = moving.speed;
        const auto whole = std::floor (position);
        auto index = (int) wrapped (whole, length);
        if (index < 0)
            index += length;

        // The level costs a cosine in the last stretch of a brake; a speed that holds keeps it.
        if (s != levelSpeed)
        {
            levelSpeed = s;
            level = levelAt (s);
        }

        reads.index[i] = index;
        reads.next[i] = nextIndex (index, length);
        reads.fraction[i] = (float) (position - whole);
        reads.level[i] = level;

        position = wrapped (position + s, length);
        if (position < 0.0)
            position += length;
    }

    motion = moving;
    readPosition = position;
}

void TapeStop::playRun (float* h, float* samples, int numSamples, const HeadReads& reads, int length) const noexcept
{
    for (int i = 0, w = writeIndex; i < numSamples; ++i)
    {
        h[w] = samples[i];
        w = nextIndex (w, length);

        const auto index = reads.index[i];
        const auto fraction = reads.fraction[i];
        // An exact read at normal speed passes the sample through bit for bit.
        const auto value = fraction == 0.0f ? h[index]
                                            : h[reads.next[i]] * fraction + h[index] * (1.0f - fraction);
        samples[i] = value * reads.level[i];
    }
}
