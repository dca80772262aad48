#include "ReferenceDeckEffects.h"

#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/DeckPhaser.h"

#include "support/NoiseSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr int blockSizes[] { 64, 128, 37 };

    /** Index of the first sample where the two differ bit for bit, or -1. */
    int firstDifference (const float* a, const float* b, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                return i;

        return -1;
    }

    void expectBitIdentical (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
    {
        ASSERT_EQ (expected.getNumChannels(), actual.getNumChannels());

        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        {
            const auto at = firstDifference (expected.getReadPointer (ch), actual.getReadPointer (ch), expected.getNumSamples());
            EXPECT_EQ (at, -1) << "channel " << ch << ": " << (at >= 0 ? expected.getSample (ch, at) : 0.0f)
                               << " expected, " << (at >= 0 ? actual.getSample (ch, at) : 0.0f) << " given";
        }
    }

    /** Calls render (start, length) over the whole length in blocks of the given size. */
    void inBlocks (int total, int blockSize, const std::function<void (int, int)>& render)
    {
        for (int start = 0; start < total; start += blockSize)
            render (start, std::min (blockSize, total - start));
    }

    juce::dsp::AudioBlock<float> blockOf (juce::AudioBuffer<float>& audio, int start, int length)
    {
        return juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) length);
    }

    using ReferencePhaser = ReferenceDeckEffects::DeckPhaserArithmetic::DeckPhaser;
    using ReferenceFilter = ReferenceDeckEffects::DeckFilterArithmetic::DeckFilter;

    /** The controls a deck's phaser sees over a render: the rate swept, the toggle off and on,
        the PHASE control held on its own, so that the fade runs both ways and the phaser rests
        fully off in between. */
    template <typename Phaser>
    void movePhaserControls (Phaser& phaser, int sample, int total, float rateOffset)
    {
        const auto position = (float) sample / (float) total;
        phaser.setRate (rateOffset + 3.2f * position * position);
        phaser.setEnabled (position < 0.35f || position > 0.8f);
        phaser.setPhaseHeld (position > 0.55f && position < 0.65f);
    }
}

TEST (DeckPhaserArithmetic, GivesTheEarlierArithmeticsValuesToTheBit)
{
    // Two decks, each stereo, run alone and as a pair, and a mono deck, against the earlier
    // arithmetic at two rates; loud enough that the feedback's saturation works.
    constexpr int total = 30000;

    for (const auto sampleRate : { 48000.0, 44100.0 })
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, blocks of " << blockSize);
            DeckPhaser alone, paired[2], mono;
            ReferencePhaser reference[2], referenceMono;

            for (auto* phaser : { &alone, &paired[0], &paired[1], &mono })
                phaser->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

            for (auto* phaser : { &reference[0], &reference[1], &referenceMono })
                phaser->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

            const auto first = makeNoise (2, total, 3.0f, 5), second = makeNoise (2, total, 0.4f, 6);
            const auto monoInput = makeNoise (1, total, 1.5f, 7);
            auto expectedFirst = first, expectedSecond = second, expectedMono = monoInput;
            auto aloneOut = first, pairedFirst = first, pairedSecond = second, monoOut = monoInput;

            inBlocks (total, blockSize, [&] (int start, int length)
            {
                for (auto* phaser : { &alone, &paired[0], &mono })
                    movePhaserControls (*phaser, start, total, 0.05f);
                for (auto* phaser : { &reference[0], &referenceMono })
                    movePhaserControls (*phaser, start, total, 0.05f);

                // The second deck stays on, at a rate of its own.
                paired[1].setEnabled (true);
                reference[1].setEnabled (true);
                paired[1].setRate (2.7f);
                reference[1].setRate (2.7f);

                reference[0].process (blockOf (expectedFirst, start, length));
                reference[1].process (blockOf (expectedSecond, start, length));
                referenceMono.process (blockOf (expectedMono, start, length));

                alone.process (blockOf (aloneOut, start, length));
                DeckPhaser::processPair (paired[0], blockOf (pairedFirst, start, length),
                                         paired[1], blockOf (pairedSecond, start, length));
                mono.process (blockOf (monoOut, start, length));
            });

            {
                SCOPED_TRACE ("alone");
                expectBitIdentical (expectedFirst, aloneOut);
            }
            {
                SCOPED_TRACE ("paired");
                expectBitIdentical (expectedFirst, pairedFirst);
                expectBitIdentical (expectedSecond, pairedSecond);
            }
            {
                SCOPED_TRACE ("mono");
                expectBitIdentical (expectedMono, monoOut);
            }
        }
}

namespace
{
    /** What a deck's filter is put through over a render: the cutoff swept by its written target
        and jumped by the knob, the resonance turned, the mode flipped, the glide stepped for a
        while, switched off and on again; long stretches in between let the glide settle. */
    template <typename Filter>
    void moveFilterControls (Filter& filter, int block)
    {
        switch (block % 40)
        {
            case 0:  filter.setCutoff (block % 80 == 0 ? 300.0f : 6000.0f); break;
            case 5:  filter.targetCutoff.store (block % 120 < 60 ? 19000.0f : 40.0f); break;
            case 10: filter.setResonance (block % 80 < 40 ? 9.5f : 0.3f); break;
            case 15: filter.targetQ.store (2.0f); break;
            case 20: filter.stepped.store (block % 160 < 80); break;
            case 25: filter.setHighPass (! filter.isHighPass()); break;
            case 30: filter.targetCutoff.store (1200.0f); break;
            case 35: filter.setEnabled (block % 200 >= 100); break;
            case 36: filter.setEnabled (true); break;
            default: break;
        }
    }
}

TEST (DeckFilterArithmetic, GivesTheEarlierArithmeticsValuesToTheBit)
{
    // Loud enough that the drive stage saturates, at a rate where 20 kHz lies past the limit.
    constexpr int numBlocks = 400;

    for (const auto sampleRate : { 48000.0, 32000.0 })
        for (const auto blockSize : blockSizes)
            for (const auto numChannels : { 2, 1 })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, blocks of " << blockSize << ", "
                                                 << numChannels << " channels");
                DeckFilter filter;
                ReferenceFilter reference;
                filter.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
                reference.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
                filter.setEnabled (true);
                reference.setEnabled (true);

                const auto total = numBlocks * blockSize;
                const auto input = makeNoise (numChannels, total, 2.5f, 11);
                auto expected = input, actual = input;
                int block = 0;

                inBlocks (total, blockSize, [&] (int start, int length)
                {
                    moveFilterControls (filter, block);
                    moveFilterControls (reference, block++);
                    reference.process (blockOf (expected, start, length));
                    filter.process (blockOf (actual, start, length));
                    ASSERT_EQ (filter.getLiveCutoff(), reference.getLiveCutoff());
                    ASSERT_EQ (filter.getLiveQ(), reference.getLiveQ());
                });

                expectBitIdentical (expected, actual);
            }
}
