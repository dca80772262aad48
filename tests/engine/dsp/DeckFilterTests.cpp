/*
 * Drives a two-channel filter with noise, sine tones and silence, then checks the samples that
 * come back or the live cutoff and Q that it reports. Audio is processed in place, so a signal
 * needed for comparison is copied before the run. Settings reach the filter through its setters or
 * through direct writes to its target fields, and several tests pin down how the two routes differ
 * in clamping and gliding.
 */
#include "engine/dsp/DeckFilter.h"

#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    void prepare (DeckFilter& filter, double sampleRate = rate)
    {
        filter.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    }

    /** Runs the whole buffer through the filter in blocks of the given size. */
    void processInBlocks (DeckFilter& filter, juce::AudioBuffer<float>& audio, int size = blockSize)
    {
        for (int start = 0; start < audio.getNumSamples(); start += size)
        {
            // The last block takes what is left: 22050 samples give 43 blocks of 512 and one of
            // 34.
            const auto n = juce::jmin (size, audio.getNumSamples() - start);
            filter.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n));
        }
    }

    void processSilence (DeckFilter& filter, int numSamples)
    {
        juce::AudioBuffer<float> silence (2, numSamples);
        silence.clear();
        filter.process (juce::dsp::AudioBlock<float> (silence));
    }
}

// The settings would change the noise clearly, but the filter is never enabled. Comparing bits
// rules out even a rounding step on the way through.
TEST (DeckFilter, DisabledLeavesTheBlockBitExact)
{
    DeckFilter filter;
    prepare (filter);
    filter.setCutoff (300.0f);
    filter.setResonance (8.0f);
    filter.setHighPass (true);

    const auto input = makeNoise (2, 4096, 0.9f);
    auto output = input;
    processInBlocks (filter, output);

    EXPECT_TRUE (bitIdentical (input, output));
}

TEST (DeckFilter, OpenLowPassStillPassesTheDrive)
{
    DeckFilter filter;
    prepare (filter);
    filter.setEnabled (true);

    auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 24000, rate);
    processInBlocks (filter, audio);

    // Measured over the second half, after the start has settled. The tone's peak of 0.5 has to
    // come out as tanh (0.5), about 0.462, so a path without the drive stage would miss the 0.003
    // tolerance by far.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (SignalMeter::peak (audio.getReadPointer (channel, 12000), 12000), std::tanh (0.5), 0.003);
}

TEST (DeckFilter, ResonantPeakIsLiftedByQAndScaledByTheDrive)
{
    // At the cutoff a bilinear second-order section has a gain of exactly Q; above Q 2 the drive
    // stage takes it back by 1 / sqrt(Q / 2).
    struct Case { bool highPass; float q; };

    for (auto c : { Case { false, 10.0f }, Case { true, 10.0f }, Case { false, 2.0f }, Case { true, 0.707f } })
    {
        DeckFilter filter;
        prepare (filter);
        filter.setEnabled (true);
        filter.setHighPass (c.highPass);
        filter.setCutoff (1000.0f);
        filter.setResonance (c.q);

        // A small input keeps the tanh close to linear, so hardly any of the tone goes into
        // harmonics, which a level taken at 1000 Hz would not count.
        const auto amplitude = 0.01f;
        auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, amplitude }, 2, 48000, rate);
        processInBlocks (filter, audio);

        // For Q 10 the drive is 1 / sqrt (5), about 0.447, and the expected level tanh (0.01 * 10
        // * 0.447), about 0.0447. For Q 0.707 the maximum picks 1, so the drive never lifts the
        // signal.
        const auto drive = 1.0 / std::max (std::sqrt (0.5 * c.q), 1.0);
        const auto expected = std::tanh (amplitude * c.q * drive);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (SignalMeter::toneLevel (audio, channel, 1000.0, rate, 24000), expected, expected * 0.01)
                << (c.highPass ? "high-pass" : "low-pass") << " Q " << c.q;
    }
}

TEST (DeckFilter, CutoffIsHeldWithinItsRange)
{
    DeckFilter filter;
    prepare (filter);
    filter.setEnabled (true);

    filter.setCutoff (5.0f);
    EXPECT_EQ (filter.getCutoff(), 38.0f);
    filter.setCutoff (30000.0f);
    EXPECT_EQ (filter.getCutoff(), 20000.0f);
    filter.setResonance (50.0f);
    EXPECT_EQ (filter.getResonance(), 10.0f);

    // A direct store goes round the setter's clamp, so the processing has to apply the limits
    // itself. The 4096 samples hold 256 chunks of 16, enough for the glide to arrive exactly at
    // the limit.
    filter.targetCutoff.store (20.0f);
    processSilence (filter, 4096);
    EXPECT_EQ (filter.getLiveCutoff(), 38.0f);

    filter.targetCutoff.store (90000.0f);
    processSilence (filter, 4096);
    EXPECT_EQ (filter.getLiveCutoff(), 20000.0f);
}

TEST (DeckFilter, WrittenTargetGlidesAndSetCutoffJumps)
{
    DeckFilter filter;
    prepare (filter);
    filter.setEnabled (true);
    filter.setCutoff (10000.0f);
    processSilence (filter, 16);
    ASSERT_EQ (filter.getLiveCutoff(), 10000.0f);

    // A written target closes 40 % of the remaining distance every 16 samples.
    filter.targetCutoff.store (1000.0f);
    processSilence (filter, 16);
    // The three steps are 10000 - 0.4 * 9000 = 6400, then 6400 - 0.4 * 5400 = 4240, then 4240 -
    // 0.4 * 3240 = 2944.
    EXPECT_NEAR (filter.getLiveCutoff(), 6400.0f, 0.01f);
    processSilence (filter, 16);
    EXPECT_NEAR (filter.getLiveCutoff(), 4240.0f, 0.01f);
    processSilence (filter, 7);  // a short last chunk glides once as well
    EXPECT_NEAR (filter.getLiveCutoff(), 2944.0f, 0.01f);

    // The setter's value is there from the first chunk of the next block.
    filter.setCutoff (500.0f);
    processSilence (filter, 16);
    EXPECT_EQ (filter.getLiveCutoff(), 500.0f);

    // Q glides too, even after a jump of the cutoff.
    filter.setResonance (5.0f);
    processSilence (filter, 16);
    // Starts from 0.707, the Q the filter has before any setResonance call, and gets to about
    // 2.424. Unlike setCutoff, setResonance does not jump.
    EXPECT_NEAR (filter.getLiveQ(), 0.707f + (5.0f - 0.707f) * 0.4f, 1.0e-4f);

    // Stepped: the target is taken at every chunk.
    filter.stepped.store (true);
    filter.targetCutoff.store (300.0f);
    processSilence (filter, 16);
    // A glide would have stood at 500 - 0.4 * 200 = 420 here.
    EXPECT_EQ (filter.getLiveCutoff(), 300.0f);
}

TEST (DeckFilter, ModeChangeAndReEnableStartFromClearState)
{
    DeckFilter filter;
    prepare (filter);
    filter.setEnabled (true);
    filter.setCutoff (200.0f);
    filter.setResonance (10.0f);

    auto loud = makeNoise (2, 2048, 0.8f);
    filter.process (juce::dsp::AudioBlock<float> (loud));

    // Without clearing, the resonant state would ring on into the silence.
    filter.setHighPass (true);
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    filter.process (juce::dsp::AudioBlock<float> (silence));
    EXPECT_EQ (silence.getMagnitude (0, 256), 0.0f);

    filter.process (juce::dsp::AudioBlock<float> (loud));
    // Off and on again with no block in between, so the clearing cannot depend on process having
    // seen the disabled state.
    filter.setEnabled (false);
    filter.setEnabled (true);
    silence.clear();
    filter.process (juce::dsp::AudioBlock<float> (silence));
    EXPECT_EQ (silence.getMagnitude (0, 256), 0.0f);

    // Setting the same mode again keeps the state.
    filter.process (juce::dsp::AudioBlock<float> (loud));
    filter.setHighPass (true);
    silence.clear();
    filter.process (juce::dsp::AudioBlock<float> (silence));
    // Shows as well that the loud block does leave a ring behind; without that, the two zeros
    // above would say nothing about clearing.
    EXPECT_GT (silence.getMagnitude (0, 256), 0.0f);
}

TEST (DeckFilter, EveryCutoffIsStableAtLowSampleRates)
{
    // At 22.05 kHz and 32 kHz the upper cutoffs lie at or above half the rate.
    for (auto sampleRate : { 22050.0, 32000.0, 40000.0 })
        for (auto highPass : { false, true })
            for (auto q : { 0.1f, 0.707f, 10.0f })
                for (auto cutoff : { 38.0f, 1000.0f, 10000.0f, 11025.0f, 15000.0f, 16000.0f, 19999.0f, 20000.0f })
                {
                    // A new filter for each combination, so that no state carries over from the
                    // one before. The cutoff list includes half of each rate exactly: 11025, 16000
                    // and 20000 Hz.
                    DeckFilter filter;
                    prepare (filter, sampleRate);
                    filter.setEnabled (true);
                    filter.setHighPass (highPass);
                    filter.setResonance (q);
                    filter.setCutoff (cutoff);

                    auto audio = makeNoise (2, (int) sampleRate / 4, 0.9f);
                    processInBlocks (filter, audio);
                    juce::AudioBuffer<float> tail (2, (int) sampleRate);
                    tail.clear();
                    processInBlocks (filter, tail);

                    SCOPED_TRACE (testing::Message() << sampleRate << " Hz, cutoff " << cutoff << ", Q " << q
                                                     << (highPass ? ", high-pass" : ", low-pass"));
                    // Finiteness is asserted before the level is compared, because comparisons
                    // with NaN are false and a peak search may pass over it.
                    ASSERT_TRUE (SignalMeter::allFinite (audio));
                    ASSERT_TRUE (SignalMeter::allFinite (tail));
                    // The slowest decay is that of 38 Hz at Q 10. Its envelope falls at pi * 38 /
                    // 10, about 11.9 per second, so after one second of silence it is down to
                    // roughly 1e-5 of its start. An unstable section would grow or ring on
                    // instead.
                    EXPECT_LT (tail.getMagnitude (tail.getNumSamples() - 1024, 1024), 1.0e-4f);
                }
}

TEST (DeckFilter, NonFiniteSettingsNeverPoisonTheOutput)
{
    // A broken session value or mapping write must not leave the filter producing NaN for good.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // The function is applied once the filter is enabled and its mode is set. Setters and direct
    // writes both occur, since a check in the setters alone would let a written NaN through.
    struct Case { const char* what; std::function<void (DeckFilter&)> set; };
    const Case cases[] = {
        { "NaN cutoff",           [nan] (DeckFilter& f) { f.setCutoff (nan); } },
        { "NaN resonance",        [nan] (DeckFilter& f) { f.setResonance (nan); } },
        { "NaN targets written",  [nan] (DeckFilter& f) { f.targetCutoff = nan; f.targetQ = nan; } },
        { "NaN stepped target",   [nan] (DeckFilter& f) { f.stepped = true; f.targetCutoff = nan; } },
        { "infinite settings",    [inf] (DeckFilter& f) { f.setCutoff (-inf); f.setResonance (inf); f.targetQ = -inf; } },
    };

    for (const auto& c : cases)
        for (auto highPass : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.what << (highPass ? ", high-pass" : ", low-pass"));
            DeckFilter filter;
            prepare (filter);
            filter.setEnabled (true);
            filter.setHighPass (highPass);
            c.set (filter);

            // Eight loud blocks give a NaN in the coefficients or the state time to spread into
            // the output.
            auto audio = makeNoise (2, 4096, 4.0f);
            processInBlocks (filter, audio);
            EXPECT_TRUE (SignalMeter::allFinite (audio));
        }
}

TEST (DeckFilter, ProcessingAllocatesNothing)
{
    DeckFilter filter;
    prepare (filter);
    filter.setEnabled (true);
    filter.setResonance (4.0f);
    auto audio = makeNoise (2, blockSize, 0.5f);

    // Declared after prepare and the buffer, which may allocate. The first block runs with a
    // gliding cutoff, the second with a mode change and a cutoff jump, so those paths are covered
    // too.
    AllocationGuard guard;
    filter.targetCutoff.store (400.0f);
    filter.process (juce::dsp::AudioBlock<float> (audio));
    filter.setHighPass (true);
    filter.setCutoff (3000.0f);
    filter.process (juce::dsp::AudioBlock<float> (audio));
}
