/*
 * Checks a phaser by feeding it noise and steady tones and comparing the results, sample by sample
 * or by level. A 40 ms fade lies between off and on, so several tests count samples from a switch
 * to know what the mix must be. SerialPhaser is a plain second implementation, one stage after
 * another, which the real phaser has to match within a tolerance. Processing two decks as a pair
 * is held to exact equality with phasers run singly. Blocks are changed in place, so expected and
 * actual signals start as copies of one input.
 */
#include "engine/dsp/DeckPhaser.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SineTable.h"

#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int fadeSamples = 1920;  // 40 ms

    void prepare (DeckPhaser& phaser)
    {
        phaser.prepare ({ rate, 512, 2 });
    }

    void process (DeckPhaser& phaser, juce::AudioBuffer<float>& audio)
    {
        phaser.process (juce::dsp::AudioBlock<float> (audio));
    }

    /** Runs `numSamples` of noise through the phaser in one block. */
    void run (DeckPhaser& phaser, int numSamples)
    {
        auto audio = makeNoise (2, numSamples, 0.5f, numSamples);
        process (phaser, audio);
    }
}

TEST (DeckPhaser, OffWithNoMixIsBitExact)
{
    DeckPhaser phaser;
    prepare (phaser);
    phaser.setRate (2.0f);

    const auto input = makeNoise (2, 4096, 0.9f);
    auto output = input;
    process (phaser, output);

    EXPECT_TRUE (bitIdentical (input, output));
    EXPECT_EQ (phaser.getMix(), 0.0f);
}

TEST (DeckPhaser, FadesInAndOutOverFortyMilliseconds)
{
    // The toggle and the held PHASE control both turn it on.
    for (auto byPhaseControl : { false, true })
    {
        SCOPED_TRACE (byPhaseControl ? "phase control" : "toggle");
        DeckPhaser phaser;
        prepare (phaser);
        auto turn = [&] (bool on) { byPhaseControl ? phaser.setPhaseHeld (on) : phaser.setEnabled (on); };

        turn (true);
        // The first 960 of 1920 steps give a mix of 0.5. With 958 more it stands at 1918 / 1920,
        // just under 1, and the next 4 go past the end, where it must stop at exactly 1. The two
        // samples of slack on either side absorb rounding in the summed steps.
        run (phaser, fadeSamples / 2);
        EXPECT_NEAR (phaser.getMix(), 0.5f, 0.001f);
        run (phaser, fadeSamples / 2 - 2);
        EXPECT_LT (phaser.getMix(), 1.0f);
        run (phaser, 4);
        EXPECT_EQ (phaser.getMix(), 1.0f);

        turn (false);
        run (phaser, fadeSamples / 2);
        EXPECT_NEAR (phaser.getMix(), 0.5f, 0.001f);
        // Switched off but still fading, the phaser has to go on changing the sound instead of
        // dropping to bypass at once.
        auto fading = makeNoise (2, fadeSamples / 2, 0.5f);
        const auto fadingInput = fading;
        process (phaser, fading);
        EXPECT_FALSE (bitIdentical (fadingInput, fading));

        // The fade's 1920 samples have now passed, so this block must come through untouched from
        // its first sample.
        const auto input = makeNoise (2, 512, 0.7f, 99);
        auto output = input;
        process (phaser, output);
        EXPECT_TRUE (bitIdentical (input, output));
        EXPECT_EQ (phaser.getMix(), 0.0f);
    }
}

TEST (DeckPhaser, SidesSweepApartAndTheSweepChangesTheSound)
{
    DeckPhaser phaser;
    prepare (phaser);
    phaser.setEnabled (true);
    phaser.setRate (0.5f);

    // The same noise on both channels.
    auto audio = makeNoise (1, 48000, 0.5f);
    // The last argument keeps channel 0 while the buffer grows, so it can be copied to the new
    // channel. With equal inputs, what remains of left minus right below comes from the different
    // sweeps.
    audio.setSize (2, 48000, true);
    audio.copyFrom (1, 0, audio, 0, 0, 48000);
    const auto input = audio;
    process (phaser, audio);

    ASSERT_TRUE (SignalMeter::allFinite (audio));
    EXPECT_FALSE (bitIdentical (input, audio));

    juce::AudioBuffer<float> difference (1, 48000);
    difference.copyFrom (0, 0, audio, 0, 0, 48000);
    difference.addFrom (0, 0, audio, 1, 0, 48000, -1.0f);
    EXPECT_GT (SignalMeter::rms (difference.getReadPointer (0), 48000), 0.01);
}

TEST (DeckPhaser, RightSideSweepsAQuarterCycleAhead)
{
    // A steady tone swells and fades as the notches sweep past it; the right channel's swell
    // pattern should be the left one's, a quarter of an LFO period earlier.
    constexpr float lfoRate = 3.0f;
    // 48000 / 3 samples, so one LFO cycle holds 160 windows.
    constexpr int period = 16000;
    constexpr int window = 100;

    DeckPhaser phaser;
    prepare (phaser);
    phaser.setEnabled (true);
    phaser.setRate (lfoRate);

    auto audio = TestWav::render ({ TestWav::Shape::sine, 700.0, 0.3f }, 2, 4 * period, rate);
    process (phaser, audio);

    auto envelope = [&] (int channel)
    {
        std::vector<double> levels;
        // Skips the first cycle, which contains the fade-in, and leaves three cycles or 480
        // windows.
        for (int start = period; start + window <= audio.getNumSamples(); start += window)
            levels.push_back (SignalMeter::rms (audio.getReadPointer (channel, start), window));
        return levels;
    };

    const auto left = envelope (0), right = envelope (1);
    const int windowsPerPeriod = period / window;
    // One cycle is held back so that i + lag stays inside the vector: 320 windows are compared,
    // and the highest index is 319 + 159 = 478.
    const auto count = (int) left.size() - windowsPerPeriod;
    int bestLag = 0;
    auto bestError = std::numeric_limits<double>::max();

    for (int lag = 0; lag < windowsPerPeriod; ++lag)
    {
        double error = 0.0;
        // The left level is read lag windows after the right one. If the right side leads by a
        // quarter cycle, the curves agree at lag 40, which is 4000 samples.
        for (int i = 0; i < count; ++i)
            error += std::pow (left[(size_t) (i + lag)] - right[(size_t) i], 2.0);

        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
        }
    }

    EXPECT_NEAR (bestLag * window, period / 4, 2 * window);
}

TEST (DeckPhaser, RateIsProcessedWithinItsRange)
{
    struct Case { float written, processedAs; };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (auto c : { Case { 5.0f, 3.0f }, Case { 0.01f, 0.1f }, Case { -2.0f, 0.1f }, Case { 1000.0f, 3.0f },
                    Case { inf, 3.0f }, Case { -inf, 0.1f }, Case { nan, 0.1f } })
    {
        // Builds a new phaser and the same noise on each call, so two rates that are processed
        // alike give identical bits.
        auto render = [] (float rateHz)
        {
            DeckPhaser phaser;
            prepare (phaser);
            phaser.setEnabled (true);
            phaser.setRate (rateHz);
            auto audio = makeNoise (2, 24000, 0.5f);
            process (phaser, audio);
            return audio;
        };

        EXPECT_TRUE (bitIdentical (render (c.written), render (c.processedAs))) << "rate " << c.written;
    }
}

TEST (DeckPhaser, ResetReturnsToBypass)
{
    DeckPhaser phaser;
    prepare (phaser);
    phaser.setEnabled (true);
    // Long enough to bring the mix to 1. Switching off alone would then fade for 1920 samples, so
    // an untouched next block has to be the work of reset.
    run (phaser, 4000);
    phaser.setEnabled (false);
    phaser.reset();

    const auto input = makeNoise (2, 512, 0.5f);
    auto output = input;
    process (phaser, output);
    EXPECT_TRUE (bitIdentical (input, output));
}

TEST (DeckPhaser, ProcessingAllocatesNothing)
{
    DeckPhaser phaser;
    prepare (phaser);
    auto audio = makeNoise (2, 512, 0.5f);
    auto mono = makeNoise (1, 512, 0.5f);

    AllocationGuard guard;
    phaser.setEnabled (true);
    phaser.process (juce::dsp::AudioBlock<float> (audio));
    phaser.process (juce::dsp::AudioBlock<float> (mono));
    // The mix is still partly up at this point, so the last block runs the fade-out and not the
    // bypass.
    phaser.setEnabled (false);
    phaser.process (juce::dsp::AudioBlock<float> (audio));
}

namespace
{
    /** The phaser as it was computed before: stage after stage on the loop through the feedback. */
    struct SerialPhaser
    {
        explicit SerialPhaser (double sampleRate)
        {
            // All-pass coefficient for a sweep from 200 Hz at lfo 0 to 200 * 2^4.13, about 3500
            // Hz, at lfo 1. At 48000 Hz that top gives a t of about 0.233 and a coefficient near
            // -0.62.
            table.fill ([sampleRate] (float lfo)
            {
                const auto frequency = juce::jlimit (20.0f, 18000.0f, 200.0f * std::exp2 (4.13f * lfo));
                const auto t = std::tan (3.1415927f * frequency / (float) sampleRate);
                return (t - 1.0f) / (t + 1.0f);
            });
            // The LFO is fixed at 2 Hz here, so a phaser compared with this one needs setRate
            // (2.0f).
            increment = (float) (2.0 / sampleRate);
            mixStep = (float) (1.0 / (sampleRate * 0.04));
        }

        struct Side { float in[8] {}, out[8] {}, feedbackState = 0, previous = 0, highPass = 0; };

        // Takes one sample of one channel. The feedback comes from the previous sample, so the
        // stages can run in order and the state for the next sample is written last.
        float chain (Side& side, float x, float a)
        {
            auto v = x + feedback * side.feedbackState;

            for (int stage = 0; stage < 8; ++stage)
            {
                // A first-order all-pass: it turns the phase and leaves the level alone, so
                // notches arise where v is mixed with x below. The stored input and output must be
                // read before they are overwritten.
                const auto y = a * v + side.in[stage] - a * side.out[stage];
                side.in[stage] = v;
                side.out[stage] = y;
                v = y;
            }

            // Takes the steady part out of the signal before it goes back into the loop, where it
            // could build up. The saturation after it limits what is fed back.
            side.highPass = v - side.previous + 0.999f * side.highPass;
            side.previous = v;
            side.feedbackState = fastTanh (side.highPass);
            // At full mix this is 0.55 of the input plus 0.45 of the chain; at mix 0 it is the
            // input alone.
            return (1.0f - 0.45f * mix) * x + 0.45f * mix * v;
        }

        // Phase, mix and feedback are shared by both channels and advance once per sample, which
        // is why the channel loop is the inner one. The buffer needs two channels.
        void process (juce::AudioBuffer<float>& audio)
        {
            static const SineTable sine { 6.2832 };
            // One subtraction is enough, since phase stays below 1 and at most 0.25 is added: 0.9
            // + 0.25 becomes 0.15.
            const auto wrap = [] (float p) { return p >= 1.0f ? p - 1.0f : p; };

            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                mix = juce::jmin (1.0f, mix + mixStep);
                const float lfos[2] { 0.5f + 0.5f * sine (phase), 0.5f + 0.5f * sine (wrap (phase + 0.25f)) };
                phase = wrap (phase + increment);
                // Closes a thousandth of the gap to 0.72 per sample, a time constant of about 21
                // ms at 48000 Hz, so the feedback grows in from zero.
                feedback += (0.72f - feedback) * 0.001f;

                // The limit of -0.95 cuts off the low end of the sweep: at 48000 Hz, frequencies
                // below about 390 Hz would give a coefficient closer to -1.
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, chain (sides[ch], audio.getSample (ch, i),
                                                   juce::jlimit (-0.95f, 0.95f, table (lfos[ch]))));
            }
        }

        UnitTable table;
        float increment, mixStep, phase = 0, feedback = 0, mix = 0;
        Side sides[2];
    };
}

TEST (DeckPhaser, FollowsTheSerialChainItReplaces)
{
    // The chain's output is now formed off the feedback loop's path, in another order of sums.
    for (const float level : { 0.05f, 0.9f, 4.0f })
    {
        SCOPED_TRACE (level);
        DeckPhaser phaser;
        prepare (phaser);
        phaser.setRate (2.0f);
        phaser.setEnabled (true);
        SerialPhaser reference (rate);

        auto input = makeNoise (2, 96000, level, 31);
        auto expected = input;
        reference.process (expected);
        double worst = 0.0;

        for (int start = 0; start < input.getNumSamples(); start += 480)
        {
            juce::dsp::AudioBlock<float> block (input);
            phaser.process (block.getSubBlock ((size_t) start, 480));
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (input.getSample (ch, i) - expected.getSample (ch, i)) / level);

        // The error was divided by the level, so at level 4 the bound is 4e-5 in absolute terms.
        // Equality is not asked for, as floats summed in another order round differently.
        EXPECT_LT (worst, 1.0e-5) << "against the input level";
    }
}

TEST (DeckPhaser, APairGivesEachDeckWhatItsOwnProcessingGives)
{
    struct Case
    {
        const char* name;
        int firstChannels, secondChannels;
        // With 5, the second deck gets 59 of each 64 samples; the rest stay unprocessed in both
        // runs and still compare equal.
        int secondBlockShortBy;
        bool secondOffHalfway, firstHeldOnly;
    };

    const Case cases[] = {
        { "both on, stereo", 2, 2, 0, false, false },
        { "the second fades out halfway and stays off", 2, 2, 0, true, false },
        { "the first on by its PHASE control alone", 2, 2, 0, false, true },
        { "a mono first deck", 1, 2, 0, false, false },
        { "blocks of two lengths", 2, 2, 5, false, false },
    };

    // 7680 samples in all. Switching off at block 60 leaves 3840 for the 1920-sample fade, so the
    // second deck is fully off for the last 30 blocks.
    constexpr int blockSize = 64, numBlocks = 120;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckPhaser paired[2], alone[2];

        for (auto* phaser : { &paired[0], &paired[1], &alone[0], &alone[1] })
            prepare (*phaser);

        // Both sets get the same settings. The two decks have different rates, so state mixed up
        // between them would show.
        for (auto* set : { paired, alone })
        {
            set[0].setRate (2.5f);
            set[1].setRate (0.3f);

            if (c.firstHeldOnly)
                set[0].setPhaseHeld (true);
            else
                set[0].setEnabled (true);

            set[1].setEnabled (true);
        }

        // Loud enough that the feedback's saturation works.
        auto firstInput = makeNoise (c.firstChannels, blockSize * numBlocks, 3.0f, 5);
        auto secondInput = makeNoise (c.secondChannels, blockSize * numBlocks, 0.7f, 6);
        // Copied before any processing, because the phasers in alone turn firstInput and
        // secondInput themselves into the expected output.
        auto firstPaired = firstInput, secondPaired = secondInput;
        const auto secondLength = (size_t) (blockSize - c.secondBlockShortBy);

        for (int b = 0; b < numBlocks; ++b)
        {
            if (c.secondOffHalfway && b == numBlocks / 2)
                for (auto* set : { paired, alone })
                    set[1].setEnabled (false);

            const auto start = (size_t) (b * blockSize);
            auto firstBlock = juce::dsp::AudioBlock<float> (firstInput).getSubBlock (start, (size_t) blockSize);
            auto secondBlock = juce::dsp::AudioBlock<float> (secondInput).getSubBlock (start, secondLength);
            alone[0].process (firstBlock);
            alone[1].process (secondBlock);

            DeckPhaser::processPair (paired[0], juce::dsp::AudioBlock<float> (firstPaired).getSubBlock (start, (size_t) blockSize),
                                     paired[1], juce::dsp::AudioBlock<float> (secondPaired).getSubBlock (start, secondLength));
        }

        for (const auto& [expected, actual] : { std::pair { &firstInput, &firstPaired }, std::pair { &secondInput, &secondPaired } })
            for (int ch = 0; ch < expected->getNumChannels(); ++ch)
                for (int i = 0; i < expected->getNumSamples(); ++i)
                    ASSERT_EQ (expected->getSample (ch, i), actual->getSample (ch, i)) << "channel " << ch << ", sample " << i;

        if (c.secondOffHalfway)
            EXPECT_EQ (paired[1].getMix(), 0.0f);
    }
}

TEST (DeckPhaser, APairAllocatesNothing)
{
    DeckPhaser first, second;
    prepare (first);
    prepare (second);
    first.setEnabled (true);
    second.setEnabled (true);
    auto one = makeNoise (2, 512, 0.5f);
    auto two = makeNoise (2, 512, 0.5f);

    AllocationGuard guard;
    DeckPhaser::processPair (first, juce::dsp::AudioBlock<float> (one), second, juce::dsp::AudioBlock<float> (two));
}
