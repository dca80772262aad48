/*
 * Checks the convolver bank and the crossover built on such filtering against independently
 * computed output, feeding noise through both. The helpers build three low-pass kernels, run them
 * either through one framework convolution each or through the bank in one pass, and measure the
 * largest sample difference. A bank is prepared first, then makes a kernel set for its own sizes,
 * takes that set and processes blocks; the tests vary block sizes, kernel changes, refused sets
 * and long silence around that order. Comparisons with the framework allow 1e-5 for rounding,
 * while those between two banks must match exactly.
 */
#include "engine/dsp/CrossoverProcessor.h"
#include "engine/dsp/PartitionedConvolver.h"
#include "RestComparison.h"

#include "support/AllocationGuard.h"
#include "support/NoiseSignal.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int taps = CrossoverProcessor::firLength;
    constexpr int numFilters = CrossoverProcessor::numSplits;

    using Kernels = std::array<CrossoverProcessor::FirKernel, numFilters>;

    // The order of the splits is the order of the filters everywhere below: kernel f gives output
    // f of the bank and low-pass f of the crossover sum.
    Kernels crossoverKernels (float split0, float split1, float split2)
    {
        return { CrossoverProcessor::makeFirLowPassKernel (split0, rate),
                 CrossoverProcessor::makeFirLowPassKernel (split1, rate),
                 CrossoverProcessor::makeFirLowPassKernel (split2, rate) };
    }

    /** How the crossover filtered before: the framework's convolution engine, one per kernel, each
        transforming the block again. */
    juce::AudioBuffer<float> throughFrameworkConvolution (const CrossoverProcessor::FirKernel& kernel,
                                                          const juce::AudioBuffer<float>& input, int maxBlock,
                                                          const std::vector<int>& blocks)
    {
        juce::dsp::Convolution convolution;
        juce::AudioBuffer<float> impulse (1, taps);
        impulse.copyFrom (0, 0, kernel.data(), taps);
        // Trimming and normalising stay off because either would change the delay or gain of the
        // taps. The impulse is loaded ahead of prepare so that it is in place for the first block
        // instead of arriving from the background loader partway through.
        convolution.loadImpulseResponse (std::move (impulse), rate, juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ rate, (juce::uint32) maxBlock, 2 });
        convolution.reset();

        auto output = input;
        juce::dsp::AudioBlock<float> whole (output);

        // The pattern repeats until the input runs out, and the last block is cut to what remains.
        // With 12000 samples and blocks 37, 512, 1, 300, 175, eleven rounds cover 11275; then 37,
        // 512 and 1 leave 175, so the next block is 175 instead of 300.
        for (size_t start = 0, k = 0; start < (size_t) output.getNumSamples(); ++k)
        {
            const auto n = juce::jmin ((size_t) blocks[k % blocks.size()], (size_t) output.getNumSamples() - start);
            auto part = whole.getSubBlock (start, n);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (part));
            start += n;
        }

        return output;
    }

    /** The bank's outputs for each filter, run in the given pattern of block sizes. */
    std::array<juce::AudioBuffer<float>, numFilters> throughBank (PartitionedConvolver& bank, const juce::AudioBuffer<float>& input,
                                                                  const std::vector<int>& blocks)
    {
        std::array<juce::AudioBuffer<float>, numFilters> outputs;

        for (auto& output : outputs)
            output.setSize (2, input.getNumSamples());

        for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
        {
            const auto n = juce::jmin (blocks[(size_t) k % blocks.size()], input.getNumSamples() - start);
            const float* in[] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
            // The bank takes filter, then channel, then sample pointers. The out table points into
            // channels, so both must live until process returns.
            std::array<std::array<float*, 2>, numFilters> channels;
            std::array<float* const*, numFilters> out;

            for (size_t f = 0; f < (size_t) numFilters; ++f)
            {
                channels[f] = { outputs[f].getWritePointer (0, start), outputs[f].getWritePointer (1, start) };
                out[f] = channels[f].data();
            }

            // Opened only after the buffers and pointer tables exist, so the guard spans the
            // bank's processing and none of the test's own setup.
            AllocationGuard guard;
            bank.process (in, out.data(), n);
            start += n;
        }

        return outputs;
    }

    // The bounds come from the first buffer, so the second must have at least as many channels and
    // samples.
    double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double worst = 0.0;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return worst;
    }

    // The pointer array ends with this call and some callers pass temporary kernels, so a set that
    // kept either address would dangle. Call it after prepare, since a set fits only banks of
    // matching sizes.
    PartitionedConvolver::KernelSet kernelSet (PartitionedConvolver& bank, const Kernels& kernels)
    {
        const float* pointers[] { kernels[0].data(), kernels[1].data(), kernels[2].data() };
        return bank.makeKernelSet (pointers);
    }
}

//==================================================================================================
TEST (PartitionedConvolver, MatchesTheFrameworkConvolutionAtEveryBlockPattern)
{
    struct Case { int maxBlock; std::vector<int> blocks; };
    // The sizes include 480, which is no power of two, and patterns whose blocks fall short of the
    // maximum, down to a single sample, so block edges land at shifting places in the bank's
    // partitions.
    const Case cases[] { { 64, { 64 } }, { 128, { 128 } }, { 512, { 512 } }, { 480, { 480 } },
                         { 512, { 37, 512, 1, 300, 175 } }, { 16, { 16, 5 } }, { 4096, { 4096, 1000 } } };

    const auto kernels = crossoverKernels (90.0f, 200.0f, 4500.0f);
    const auto input = makeNoise (2, 12000, 0.9f, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxBlock);
        PartitionedConvolver bank;
        bank.prepare (numFilters, taps, 2, c.maxBlock, 2400);
        auto set = kernelSet (bank, kernels);
        // The bank is prepared with a fade of 2400 samples, yet the outputs are compared from
        // sample 0. The first set must therefore sound in full at once, not fade in from silence.
        bank.setKernels (set);

        const auto outputs = throughBank (bank, input, c.blocks);

        for (size_t f = 0; f < (size_t) numFilters; ++f)
            EXPECT_LT (largestDifference (outputs[f], throughFrameworkConvolution (kernels[f], input, c.maxBlock, c.blocks)), 1.0e-5)
                << "filter " << f;
    }
}

TEST (PartitionedConvolver, NewKernelsFadeInFromTheOldFiltersOutputWithoutAllocating)
{
    constexpr int fade = 2400;
    // 4096 is 16 blocks of 256, so the change falls between blocks. The fade's 2400 samples end 96
    // samples into the tenth block after it, which tests a fade that finishes inside a block.
    constexpr int changeAt = 4096;
    const auto before = crossoverKernels (90.0f, 200.0f, 4500.0f);
    const auto after = crossoverKernels (150.0f, 3000.0f, 8000.0f);
    const auto input = makeNoise (2, changeAt + fade + 4000, 0.9f, 9);

    PartitionedConvolver bank;
    bank.prepare (numFilters, taps, 2, 256, fade);
    auto first = kernelSet (bank, before);
    bank.setKernels (first);

    juce::AudioBuffer<float> head (2, changeAt);
    head.copyFrom (0, 0, input, 0, 0, changeAt);
    head.copyFrom (1, 0, input, 1, 0, changeAt);
    // The outputs are dropped; this run only fills the bank with input history, which the new
    // kernels need from their first sample.
    throughBank (bank, head, { 256 });

    // Making a set stays outside the guard; only handing it over must do without allocation.
    auto second = kernelSet (bank, after);
    {
        AllocationGuard guard;
        bank.setKernels (second);
    }

    juce::AudioBuffer<float> rest (2, input.getNumSamples() - changeAt);
    rest.copyFrom (0, 0, input, 0, changeAt, rest.getNumSamples());
    rest.copyFrom (1, 0, input, 1, changeAt, rest.getNumSamples());
    const auto outputs = throughBank (bank, rest, { 256 });

    for (size_t f = 0; f < (size_t) numFilters; ++f)
    {
        SCOPED_TRACE (f);
        // Both references filter the whole input from its start, so at the change each has its
        // full past. The bank matches the second only if its new kernels also act on input from
        // before the change.
        const auto old = throughFrameworkConvolution (before[f], input, 256, { 256 });
        const auto now = throughFrameworkConvolution (after[f], input, 256, { 256 });
        double worst = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rest.getNumSamples(); ++i)
            {
                // The gain rises linearly and counts from one: 1/2400 at the first sample, 0.5 at
                // i = 1199 and 1 at i = 2399. From there the old filter's share is zero.
                const auto g = std::min (1.0f, (float) (i + 1) / fade);
                const auto expected = old.getSample (ch, changeAt + i) * (1.0f - g) + now.getSample (ch, changeAt + i) * g;
                worst = std::max (worst, (double) std::abs (outputs[f].getSample (ch, i) - expected));
            }

        EXPECT_LT (worst, 1.0e-5);
    }
}

TEST (PartitionedConvolver, KernelsForOtherSizesAreRefusedAndNoKernelsGiveSilence)
{
    PartitionedConvolver small, large;
    small.prepare (numFilters, taps, 2, 64, 0);
    // Only the largest block differs between the two banks, and that alone must make their kernel
    // sets incompatible.
    large.prepare (numFilters, taps, 2, 1024, 0);

    auto wrongSize = kernelSet (large, crossoverKernels (90.0f, 200.0f, 4500.0f));
    small.setKernels (wrongSize);
    EXPECT_FALSE (wrongSize.isEmpty()) << "left where it was";

    const auto input = makeNoise (2, 640, 0.5f, 3);
    // The output buffers are sized without being cleared, so exact zeros require the bank to write
    // silence itself, not to return early and leave them as they were.
    for (const auto& output : throughBank (small, input, { 64 }))
        EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f);
}

//==================================================================================================
TEST (CrossoverProcessor, LinearPhaseOutputMatchesTheFrameworkConvolutionChain)
{
    // Steady gains (a kill, a boost, a cut): the bands through the old engines, delayed input and
    // band regrouping as the crossover has always summed them.
    CrossoverProcessor crossover;
    crossover.firMode = true;
    crossover.setKill (CrossoverProcessor::mid, true);
    crossover.setBandGainDb (CrossoverProcessor::bass, 4.0f);
    crossover.setBandGainDb (CrossoverProcessor::high, -6.0f);

    for (const int block : { 64, 128, 512 })
    {
        SCOPED_TRACE (block);
        // The settings above are made once and must survive each prepare. Since the comparison
        // starts at sample 0, prepare must also clear the previous run's audio and leave no gain
        // still gliding.
        crossover.prepare ({ rate, (juce::uint32) block, 2 });

        const auto input = makeNoise (2, 8192, 0.7f, 21);
        auto output = input;

        // 8192 divides evenly by 64, 128 and 512, so no sub-block reaches past the end.
        for (int start = 0; start < output.getNumSamples(); start += block)
            crossover.process (juce::dsp::AudioBlock<float> (output).getSubBlock ((size_t) start, (size_t) block));

        // The crossover is never given its splits here, so these three frequencies must equal its
        // defaults.
        const auto kernels = crossoverKernels (90.0f, 200.0f, 4500.0f);
        std::array<juce::AudioBuffer<float>, numFilters> lows;
        for (size_t f = 0; f < (size_t) numFilters; ++f)
            lows[f] = throughFrameworkConvolution (kernels[f], input, block, { block });

        const float g[] { 1.0f, juce::Decibels::decibelsToGain (4.0f), 0.0f, juce::Decibels::decibelsToGain (-6.0f) };
        double worst = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                const auto delayed = i < CrossoverProcessor::firDelay ? 0.0f : input.getSample (ch, i - CrossoverProcessor::firDelay);
                // The bands are low 0, low 1 - low 0, low 2 - low 1 and delayed input - low 2;
                // collecting the gains per low-pass gives this sum. The factors are about -0.585,
                // 1.585 and -0.501, plus 0.501 for the delayed input. Where all three low-passes
                // pass a signal in full they add up to 1, the lowest band's gain.
                const auto expected = g[3] * delayed + (g[0] - g[1]) * lows[0].getSample (ch, i)
                                    + (g[1] - g[2]) * lows[1].getSample (ch, i) + (g[2] - g[3]) * lows[2].getSample (ch, i);
                worst = std::max (worst, (double) std::abs (output.getSample (ch, i) - expected));
            }

        EXPECT_LT (worst, 1.0e-5);
    }
}

//==================================================================================================
TEST (PartitionedConvolver, RestsOverLongSilenceAndGivesTheFullPathsSamplesWhenSignalReturns)
{
    // Silence long enough to rest, new kernels while resting (their fade still running when the
    // signal comes back), then signal whose first sound is the last sample of a block.
    struct Case { int maxBlock; std::vector<int> blocks; };
    const Case cases[] { { 512, { 512 } }, { 480, { 37, 480, 1, 300 } }, { 64, { 64, 5 } } };
    constexpr int fade = 2400;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxBlock);
        PartitionedConvolver resting, full;
        // This bank always computes everything and so serves as the reference for the one that may
        // rest.
        full.setRestAllowed (false);

        for (auto* bank : { &resting, &full })
        {
            bank->prepare (numFilters, taps, 2, c.maxBlock, fade);
            auto set = kernelSet (*bank, crossoverKernels (90.0f, 200.0f, 4500.0f));
            bank->setKernels (set);
        }

        // The silence lasts 6600 samples. The kernels change at the first block starting at 9000
        // or later, so at most 600 of the fade's 2400 samples have run when the signal returns at
        // 9600.
        constexpr int signalEnd = 3000, kernelChange = 9000, signalAgain = 9600;
        auto input = makeNoise (2, 14000, 0.9f, 21);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clear (input.getWritePointer (ch, signalEnd), signalAgain - signalEnd);

        std::array<juce::AudioBuffer<float>, numFilters> outputs[2];

        for (auto& bankOutputs : outputs)
            for (auto& output : bankOutputs)
                output.setSize (2, input.getNumSamples());

        bool rested = false, changed = false;

        // A fatal assertion inside the helper would only leave the helper; this wrapper ends the
        // test as well.
        ASSERT_NO_FATAL_FAILURE (compareRestWithFullPath (
            resting, full, { c.blocks, signalAgain, input.getNumSamples() },
            [&] (int start, int)
            {
                if (! changed && start >= kernelChange)
                {
                    // Both banks change in the same call, so their fades start on the same sample.
                    // Each needs a set of its own.
                    for (auto* bank : { &resting, &full })
                    {
                        auto set = kernelSet (*bank, crossoverKernels (150.0f, 3000.0f, 8000.0f));
                        bank->setKernels (set);
                    }

                    changed = true;
                }
            },
            [&] (PartitionedConvolver& bank, int b, int start, int n)
            {
                const float* in[] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
                std::array<std::array<float*, 2>, numFilters> channels;
                std::array<float* const*, numFilters> out;

                for (size_t f = 0; f < (size_t) numFilters; ++f)
                {
                    channels[f] = { outputs[b][f].getWritePointer (0, start), outputs[b][f].getWritePointer (1, start) };
                    out[f] = channels[f].data();
                }

                bank.process (in, out.data(), n);
            },
            [&] (int, int) { rested = rested || resting.isResting(); }));

        // Without this the comparison below would also pass if the bank had never rested.
        EXPECT_TRUE (rested);

        for (size_t f = 0; f < (size_t) numFilters; ++f)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (outputs[0][f].getSample (ch, i), outputs[1][f].getSample (ch, i))
                        << "filter " << f << " channel " << ch << " sample " << i;
    }
}
