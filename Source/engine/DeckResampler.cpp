/*
 * Converts a pulled input to another sample rate, block by block, for up to two channels.
 * pullInput tops up a circular buffer from the source, and interpolate then walks through it at
 * the block's ratio, leaving its place for the next block. Above unity the low-pass runs on the
 * input before interpolation, below unity on the output after it; near unity nothing is filtered
 * and the filter history merely follows the output. The scalar and the paired filter share one
 * history per channel, carried from block to block. Until prepare has sized the buffer, render
 * gives silence.
 */
#include "engine/DeckResampler.h"

#include <cmath>

#include <emmintrin.h>

namespace
{
    // A ratio this close to 1 passes the input through unfiltered.
    constexpr double upperUnity = 1.0001, lowerUnity = 0.9999;

    // Filter outputs this small become 0, so that a fading tail never turns into denormals.
    constexpr double filterFloor = 1.0e-8;

    // Room the interpolation keeps beyond the samples one block needs.
    constexpr int spareSamples = 32;
}

void DeckResampler::prepare (int maxOutputBlock, double maxRatio)
{
    // Ratios below 1 are sized as 1. A block of 512 at up to 1.5 pulls at most 768 + 3 = 771
    // samples, and the 32 spare ones make 803, above the 771 + 8 that pullInput checks for, so no
    // allocation happens while rendering.
    const auto largestPull = juce::roundToInt (maxOutputBlock * juce::jmax (1.0, maxRatio)) + 3;
    buffer.setSize (maxChannels, largestPull + spareSamples);
    // render rebuilds the coefficients only when the ratio changes, so they must already match
    // lastRatio here.
    makeLowPass (lastRatio);
    flush();
}

void DeckResampler::flush() noexcept
{
    buffer.clear();
    bufferPos = 0;
    samplesInBuffer = 0;
    subSampleOffset = 0.0;
    filterStates = {};
}

void DeckResampler::release()
{
    // The zero length is what render tests for to give silence.
    buffer.setSize (maxChannels, 0);
    bufferPos = 0;
    samplesInBuffer = 0;
}

// Ratios r and 1/r give the same filter: 2 and 0.5 both come to 0.25 of the sampling rate, so n is
// 1 and c1 about 0.293. The fourth coefficient is the feedback's leading term, already divided out
// to 1. The gain for a constant input is 1, so the level holds across ratios.
void DeckResampler::makeLowPass (double ratio) noexcept
{
    // Below the lower Nyquist frequency of the two rates, as a bilinear Butterworth section.
    const auto proportionalRate = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
    // The floor of 0.001 keeps the tangent away from 0, where n would become infinite.
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * juce::jmax (0.001, proportionalRate));
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + nSquared);

    coefficients = { c1, c1 * 2.0f, c1, 1.0,
                     c1 * 2.0 * (1.0 - nSquared),
                     c1 * (1.0 - juce::MathConstants<double>::sqrt2 * n + nSquared) };
}

void DeckResampler::render (const juce::AudioSourceChannelInfo& info, double ratio) noexcept
{
    const auto numChannels = juce::jmin (maxChannels, info.buffer->getNumChannels());

    // Besides giving silence, this keeps pullInput from taking a remainder by a buffer size of 0,
    // and keepFiltersPrimed from looking for the last sample of an empty block.
    if (buffer.getNumSamples() == 0 || info.numSamples <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    if (ratio != lastRatio)
    {
        makeLowPass (ratio);
        lastRatio = ratio;
    }

    // The 3 extra samples cover the rounding, the fraction left by the last block and the
    // right-hand neighbour. At 1.1, 512 outputs ask for 563 + 3 = 566 samples; starting from a
    // fraction of 0.9, they use up 564 and leave 2.
    pullInput (juce::roundToInt (info.numSamples * ratio) + 3, numChannels, ratio > upperUnity);
    interpolate (info, numChannels, ratio);

    if (ratio < lowerUnity)
    {
        if (numChannels == 2)
            filterBoth (info.buffer->getWritePointer (0, info.startSample),
                        info.buffer->getWritePointer (1, info.startSample), info.numSamples);
        else
            for (int ch = 0; ch < numChannels; ++ch)
                filter (info.buffer->getWritePointer (ch, info.startSample), info.numSamples, filterStates[(size_t) ch]);
    }
    else if (ratio <= upperUnity)
    {
        keepFiltersPrimed (info, numChannels);
    }
}

void DeckResampler::pullInput (int samplesNeeded, int numChannels, bool preFilter)
{
    auto bufferSize = buffer.getNumSamples();

    // prepare sizes the buffer for every block and ratio the deck uses, so this never runs there.
    if (bufferSize < samplesNeeded + 8)
    {
        bufferPos %= bufferSize;
        bufferSize = samplesNeeded + spareSamples;
        buffer.setSize (buffer.getNumChannels(), bufferSize, true, true);
    }

    bufferPos %= bufferSize;
    auto end = bufferPos + samplesInBuffer;

    // A pull that passes the buffer's end is made in two runs. With 803 places, 200 samples wanted
    // and the free part starting at 703, 100 go to the end and 100 to the front. Unread samples
    // are not overwritten, as the total held stays below the buffer's size.
    while (samplesNeeded > samplesInBuffer)
    {
        end %= bufferSize;
        const auto numToDo = juce::jmin (samplesNeeded - samplesInBuffer, bufferSize - end);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, end, numToDo));

        // Going down in rate, the input is filtered before it is interpolated.
        if (preFilter)
        {
            // Only the new run is filtered, so each sample passes the filter once, in order, even
            // across the wrap.
            if (numChannels == 2)
                filterBoth (buffer.getWritePointer (0, end), buffer.getWritePointer (1, end), numToDo);
            else
                for (int ch = 0; ch < numChannels; ++ch)
                    filter (buffer.getWritePointer (ch, end), numToDo, filterStates[(size_t) ch]);
        }

        samplesInBuffer += numToDo;
        end += numToDo;
    }
}

void DeckResampler::interpolate (const juce::AudioSourceChannelInfo& info, int numChannels, double ratio) noexcept
{
    const auto bufferSize = buffer.getNumSamples();
    const auto* sourceLeft = buffer.getReadPointer (0);
    const auto* sourceRight = buffer.getReadPointer (numChannels > 1 ? 1 : 0);
    auto* left = info.buffer->getWritePointer (0, info.startSample);
    auto* right = numChannels > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;

    auto position = bufferPos;
    auto next = position + 1 == bufferSize ? 0 : position + 1;
    auto offset = subSampleOffset;
    auto available = samplesInBuffer;

    for (int i = 0; i < info.numSamples; ++i)
    {
        const auto alpha = (float) offset;
        left[i] = sourceLeft[position] + alpha * (sourceLeft[next] - sourceLeft[position]);

        if (right != nullptr)
            right[i] = sourceRight[position] + alpha * (sourceRight[next] - sourceRight[position]);

        offset += ratio;

        // From a fraction of 0.25 at ratio 1.5, the sum 1.75 moves on one sample and keeps 0.75;
        // the next sum, 2.25, moves on two and keeps 0.25. Below ratio 1 several outputs can fall
        // between the same two samples.
        while (offset >= 1.0)
        {
            position = next;
            next = position + 1 == bufferSize ? 0 : position + 1;
            --available;
            offset -= 1.0;
        }
    }

    // The sample at this position has not been used up, so the next block starts between it and
    // its neighbour without a seam.
    bufferPos = position;
    subSampleOffset = offset;
    samplesInBuffer = available;
}

void DeckResampler::filter (float* samples, int num, FilterState& state) const noexcept
{
    const auto [c0, c1, c2, c3, c4, c5] = coefficients;
    juce::ignoreUnused (c3);
    auto s = state;

    for (int i = 0; i < num; ++i)
    {
        const double in = samples[i];
        auto out = c0 * in + c1 * s.x1 + c2 * s.x2 - c4 * s.y1 - c5 * s.y2;
        // A NaN fails both comparisons and also becomes 0, which keeps it out of the feedback
        // terms.
        out = (out < -filterFloor || out > filterFloor) ? out : 0.0;
        s.x2 = s.x1;
        s.x1 = in;
        s.y2 = s.y1;
        s.y1 = out;
        samples[i] = (float) out;
    }

    state = s;
}

void DeckResampler::filterBoth (float* left, float* right, int num) noexcept
{
    // The two sides in the two lanes of one register, with filter()'s steps in filter()'s order:
    // each side waits on its own feedback, and the other rides along for free.
    const auto c0 = _mm_set1_pd (coefficients[0]), c1 = _mm_set1_pd (coefficients[1]);
    const auto c2 = _mm_set1_pd (coefficients[2]), c4 = _mm_set1_pd (coefficients[4]);
    const auto c5 = _mm_set1_pd (coefficients[5]);
    const auto above = _mm_set1_pd (filterFloor), below = _mm_set1_pd (-filterFloor);
    auto& l = filterStates[0];
    auto& r = filterStates[1];
    // The first argument goes to the upper lane, so right is above and left below; the extraction
    // after each step relies on that order.
    auto x1 = _mm_set_pd (r.x1, l.x1), x2 = _mm_set_pd (r.x2, l.x2);
    auto y1 = _mm_set_pd (r.y1, l.y1), y2 = _mm_set_pd (r.y2, l.y2);

    for (int i = 0; i < num; ++i)
    {
        const auto in = _mm_set_pd ((double) right[i], (double) left[i]);
        auto out = _mm_add_pd (_mm_mul_pd (c0, in), _mm_mul_pd (c1, x1));
        out = _mm_add_pd (out, _mm_mul_pd (c2, x2));
        out = _mm_sub_pd (out, _mm_mul_pd (c4, y1));
        out = _mm_sub_pd (out, _mm_mul_pd (c5, y2));
        // The comparisons give all ones or all zeros per lane, so the AND keeps a lane or clears
        // it, as the condition in filter() does.
        out = _mm_and_pd (out, _mm_or_pd (_mm_cmplt_pd (out, below), _mm_cmpgt_pd (out, above)));
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        left[i] = (float) _mm_cvtsd_f64 (out);
        right[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (out, out));
    }

    const auto store = [] (__m128d pair, double& leftValue, double& rightValue)
    {
        leftValue = _mm_cvtsd_f64 (pair);
        rightValue = _mm_cvtsd_f64 (_mm_unpackhi_pd (pair, pair));
    };

    store (x1, l.x1, r.x1);
    store (x2, l.x2, r.x2);
    store (y1, l.y1, r.y1);
    store (y2, l.y2, r.y2);
}

void DeckResampler::keepFiltersPrimed (const juce::AudioSourceChannelInfo& info, int numChannels) noexcept
{
    // Unfiltered at ratio 1, the filters are kept primed with the last samples, so that a pitch
    // move away from 1 starts them without a click.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* last = info.buffer->getReadPointer (ch, info.startSample + info.numSamples - 1);
        auto& state = filterStates[(size_t) ch];

        // A block of one sample has no earlier sample to read, so the previous one moves back from
        // the history instead.
        if (info.numSamples > 1)
        {
            state.y2 = state.x2 = *(last - 1);
        }
        else
        {
            state.y2 = state.y1;
            state.x2 = state.x1;
        }

        state.y1 = state.x1 = *last;
    }
}
