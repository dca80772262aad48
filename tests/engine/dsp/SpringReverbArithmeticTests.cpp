/*
 * Feeds the tank pair and the whole reverb the same noise and control moves as a reference
 * implementation, then compares the two outputs. The first two tests demand equality bit for bit;
 * the third lets the reference use its exact tanh and bounds the difference instead. The reverbs
 * work in place, so each run starts from two copies of one source. Timed changes are made just
 * before the block that holds their sample, and what both sides must be told, such as a strike, is
 * given to each before either processes that block.
 */
#include "ReferenceSpringReverb.h"

#include "support/NoiseSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    /** Index of the first sample where the two differ bit for bit, or -1. */
    int firstDifference (const float* a, const float* b, int numSamples)
    {
        // Comparing bytes is stricter than ==: it tells 0.0f from -0.0f, and two NaNs with the
        // same bits count as equal where == would call them different.
        for (int i = 0; i < numSamples; ++i)
            if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                return i;

        // The tests expect exactly this value, so a failure prints the index where the outputs
        // part.
        return -1;
    }
}

TEST (SpringTankPair, GivesTheEarlierArithmeticsValuesToTheBit)
{
    // Pieces of every length fall on the stages' ring at 48 kHz (stages of 9 samples), 44.1 kHz
    // (8) and 96 kHz (17, so a piece goes through the chains in more than one group), with the
    // controls gliding and a crash struck mid-run.
    constexpr std::uint32_t seeds[] { 0x9E3779B9u, 0x85EBCA6Bu };
    // The delays lie 3 % either side of 0.056: 0.05432 and 0.05768.
    const double delays[] { 0.056 * 0.97, 0.056 * 1.03 };
    struct Case { double rate; std::vector<int> blockLengths; };

    // The block lengths are used in turn and start again at the end of the list.
    for (const auto& c : { Case { 48000.0, { 64 } }, Case { 48000.0, { 1, 7, 9, 130, 3, 512, 2, 63 } },
                           Case { 44100.0, { 128, 5, 8, 17 } }, Case { 96000.0, { 64, 1, 33, 200 } } })
    {
        SCOPED_TRACE (c.rate);
        ReferenceSpring::TankPair reference;
        SpringTankPair pair;
        reference.prepare (c.rate, { delays[0], delays[1] }, 80, { seeds[0], seeds[1] });
        pair.prepare (c.rate, { delays[0], delays[1] }, 80, { seeds[0], seeds[1] });

        // The strike happens at the start of the block holding sample 9001; with blocks of 64 that
        // is sample 8960. The 30000 samples then end in a block of 48.
        const auto total = 30000, crashAt = 9001;
        const auto input = makeNoise (1, total, 0.6f, 29);
        std::vector<SpringTank::Controls> controls ((size_t) total);

        for (int i = 0; i < total; ++i)
        {
            // The drive starts at 10.5, peaks at 20 near sample 5236, falls to about 1.2 and then
            // jumps to a held 4.8, so both gliding and constant stretches are compared.
            auto& k = controls[(size_t) i];
            // The drive holds still for stretches, as the reverb's ramps make it.
            k.drive = i < 15000 ? 1.0f + 19.0f * (0.5f + 0.5f * std::sin ((float) i * 3.0e-4f)) : 4.8f;
            // Over the run this gain reaches both 0.95 and 0.55, while the allpass gain climbs
            // steadily from 0.22 to nearly 0.68.
            k.feedbackGain = 0.75f + 0.2f * std::sin ((float) i * 2.0e-4f);
            k.allpassGain = 0.22f + 0.46f * (float) i / (float) total;
            k.dampingCoefficient = 0.3f + 0.2f * std::sin ((float) i * 1.0e-4f);
        }

        std::vector<float> left ((size_t) total), right ((size_t) total);
        std::vector<float> expectedLeft ((size_t) total), expectedRight ((size_t) total);

        for (int start = 0, b = 0; start < total; ++b)
        {
            // The last block is cut to what remains, so neither the controls nor the outputs are
            // overrun.
            const auto length = std::min (c.blockLengths[(size_t) b % c.blockLengths.size()], total - start);

            // The range is half open, so exactly one block contains the sample and the strike is
            // given once, whatever the lengths.
            if (start <= crashAt && crashAt < start + length)
            {
                pair.strike (0.7f);
                reference.strike (0.7f);
            }

            const auto* in = input.getReadPointer (0, start);
            pair.processBlock (in, controls.data() + start, length, left.data() + start, right.data() + start);
            reference.processBlock (in, controls.data() + start, length, expectedLeft.data() + start,
                                    expectedRight.data() + start);
            start += length;
        }

        // Two silent outputs would also match, so the reference must first be heard.
        EXPECT_GT (*std::max_element (expectedLeft.begin(), expectedLeft.end()), 0.05f);
        EXPECT_EQ (firstDifference (left.data(), expectedLeft.data(), total), -1);
        EXPECT_EQ (firstDifference (right.data(), expectedRight.data(), total), -1);
    }
}

TEST (SpringReverb, GivesTheEarlierArithmeticsValuesToTheBit)
{
    // Every control moves during the run (so each ramp glides and then holds), DUB IT brings the
    // colour in and lets it go, a crash strikes, and the drive filter is on in one case.
    struct Case { const char* name; double rate; int maximumBlock; int numChannels; std::vector<int> blocks; bool driveFilter; };

    // The 700-sample block is longer than the 512 prepared for, so that path is compared too.
    for (const auto& c : { Case { "64-frame stereo", 48000.0, 64, 2, { 64 }, false },
                           Case { "odd blocks", 48000.0, 512, 2, { 1, 37, 512, 64, 130, 3, 700 }, false },
                           Case { "mono, drive filter", 44100.0, 128, 1, { 128, 5, 77 }, true },
                           Case { "96 kHz", 96000.0, 256, 2, { 256, 31 }, true } })
    {
        SCOPED_TRACE (c.name);
        SpringReverb reverb;
        // The reference is built on the reverb under test. Below, settings are stored in the
        // reverb alone; only the output filter and the crash are given to both.
        ReferenceSpring::Reverb reference (reverb);
        reverb.send1.store (true);
        reverb.sendLevel1.store (0.7f);

        for (auto* filter : { &reverb.outputFilter, &reference.outputFilter })
        {
            filter->setEnabled (c.driveFilter);
            filter->setCutoff (900.0f);
            filter->setResonance (3.0f);
        }

        const juce::dsp::ProcessSpec spec { c.rate, (juce::uint32) c.maximumBlock, (juce::uint32) c.numChannels };
        reverb.prepare (spec);
        reference.prepare (spec);

        const auto total = 48000;
        const auto source = makeNoise (c.numChannels, total, 0.4f, 31);
        const auto sends = makeNoise (2, total, 0.3f, 37);
        auto output = source;
        auto expected = source;
        // This holds the send for the reference, which takes it as an argument, while the reverb
        // gets it through addSend.
        juce::AudioBuffer<float> pending (2, c.maximumBlock);

        for (int start = 0, b = 0; start < total; ++b)
        {
            const auto length = std::min (c.blocks[(size_t) b % c.blocks.size()], total - start);
            // Captures by reference, so it follows start and length. It is true for the one block
            // holding the sample: with blocks of 64, sample 6000 falls in the block from 5952 to
            // 6015.
            const auto at = [&] (int sample) { return start <= sample && sample < start + length; };

            if (at (6000))
            {
                reverb.setRoomSize (0.2f);
                reverb.setDamping (0.9f);
                reverb.setDispersion (0.1f);
                reverb.dwell.store (0.8f);
                reverb.wetLevel.store (0.3f);
                reverb.setWidth (0.4f);
            }

            if (at (14000))
                reverb.dub.store (true);

            if (at (20000))
            {
                reverb.crash (0.8f);
                reference.crash (0.8f);
            }

            if (at (30000))
            {
                reverb.dub.store (false);
                reverb.setRoomSize (1.0f);
                reverb.dwell.store (0.1f);
                reverb.bandLow.store (true);
                reverb.updateBandFilters();
            }

            // The views share the buffers' memory, so processing one writes straight into output
            // or expected at this offset.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), c.numChannels, start, length);
            juce::AudioBuffer<float> expectedView (expected.getArrayOfWritePointers(), c.numChannels, start, length);
            // Every third block goes without a send, so blocks with and without one alternate. The
            // length check also keeps the copy below within pending, which has room for
            // maximumBlock samples.
            const auto withSend = length <= c.maximumBlock && b % 3 != 2;

            if (withSend)
            {
                // The buffer's constructor wants non-const pointers, although sends is const.
                juce::AudioBuffer<float> send (const_cast<float**> (sends.getArrayOfReadPointers()), 2, start, length);
                reverb.addSend (send, length, 0.5f);
                // Clearing first keeps the last block's send out. The gain matches the one given
                // to addSend: a sample of 0.3 is queued as 0.15 on both sides.
                pending.clear();

                for (int channel = 0; channel < 2; ++channel)
                    pending.addFrom (channel, 0, send, channel, 0, length, 0.5f);
            }

            reverb.process (view);
            reference.process (expectedView, withSend ? &pending : nullptr);
            start += length;
        }

        EXPECT_GT (expected.getMagnitude (0, 0, total), 0.1f);

        for (int channel = 0; channel < c.numChannels; ++channel)
            EXPECT_EQ (firstDifference (output.getReadPointer (channel), expected.getReadPointer (channel), total), -1)
                << "channel " << channel;
    }
}

TEST (SpringReverb, StaysWithinRoundingOfSaturationByStdTanh)
{
    // fastTanh's 1e-6 in the tanks' input is carried round their loops for three seconds; it
    // measured 4.2e-6 of full scale at most, and a saturation 1e-4 too large gives 8e-5.
    constexpr float bound = 1.0e-5f;
    SpringReverb reverb;
    ReferenceSpring::Reverb reference (reverb);
    reference.exactTanh = true;
    reverb.send1.store (true);
    reverb.sendLevel1.store (1.0f);
    reverb.dwell.store (1.0f);
    reverb.setRoomSize (0.9f);
    reverb.wetLevel.store (1.0f);
    reverb.dub.store (true);

    const juce::dsp::ProcessSpec spec { 48000.0, 64, 2 };
    reverb.prepare (spec);
    reference.prepare (spec);

    // Noise with a full-scale burst, so the drive of twenty sends the input deep into the
    // saturation and DUB IT's colour stage and the tanks' output shaping both take part.
    const auto total = 3 * 48000;
    auto source = makeNoise (2, total, 0.3f, 41);
    // A square wave that changes sign every 300 samples, 80 Hz at this rate. Sample 4000 is in an
    // odd stretch and starts at -1; the first flip comes at 4200.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4000; i < 9000; ++i)
            source.setSample (ch, i, (i / 300) % 2 == 0 ? 1.0f : -1.0f);

    auto output = source;
    auto expected = source;

    // 144000 samples are exactly 2250 blocks of 64, so no shorter last block needs handling.
    for (int start = 0; start < total; start += 64)
    {
        const auto at = [&] (int sample) { return start <= sample && sample < start + 64; };

        if (at (30000))
        {
            reverb.dwell.store (0.6f);
            reverb.setDamping (0.8f);
            reverb.setDispersion (0.9f);
        }

        if (at (50000))
        {
            reverb.crash (1.0f);
            reference.crash (1.0f);
        }

        if (at (70000))
        {
            reverb.dub.store (false);
            reverb.setRoomSize (1.0f);
            reverb.dwell.store (1.0f);
            reverb.setWidth (0.8f);
        }

        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, 64);
        juce::AudioBuffer<float> expectedView (expected.getArrayOfWritePointers(), 2, start, 64);
        reverb.process (view);
        reference.process (expectedView, nullptr);
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        // The dry signal is in both outputs, so it cancels in largest. Taking the source from the
        // reference's output leaves the wet part, whose peak shows that the reverb was loud enough
        // for the bound to mean something.
        auto largest = 0.0f, wetPeak = 0.0f;

        for (int i = 0; i < total; ++i)
        {
            largest = std::max (largest, std::abs (output.getSample (channel, i) - expected.getSample (channel, i)));
            wetPeak = std::max (wetPeak, std::abs (expected.getSample (channel, i) - source.getSample (channel, i)));
        }

        EXPECT_GT (wetPeak, 0.3f) << "channel " << channel;
        EXPECT_LT (largest, bound) << "channel " << channel;
    }
}
