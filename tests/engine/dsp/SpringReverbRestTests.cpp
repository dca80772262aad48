#include "engine/dsp/SpringReverb.h"

#include "support/AllocationGuard.h"
#include "support/NoiseSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
    constexpr int maximumBlock = 512;

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto largest = 0.0f;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }

    /** Two reverbs alike but for the rest, driven the same way block by block; every block's
        output must match to the bit, or within `tolerance` when one is given. */
    struct Twins
    {
        SpringReverb resting, full;
        juce::Random random { 77 };
        int blocksRun = 0;
        float tolerance = 0.0f;
        float largestSeen = 0.0f;

        explicit Twins (double rate)
        {
            full.restWhenSilent = false;

            for (auto* reverb : { &resting, &full })
            {
                reverb->send1.store (true);
                reverb->prepare ({ rate, (juce::uint32) maximumBlock, 2 });
            }
        }

        void both (const std::function<void (SpringReverb&)>& change)
        {
            change (resting);
            change (full);
        }

        /** One block of the given length; the mix carries noise when `withSignal`, else silence
            (queued sends are the caller's). */
        void run (int length, bool withSignal, int numChannels = 2)
        {
            if (::testing::Test::HasFatalFailure())
                return;

            // Written, as the engine's mix is, so the silence is looked at rather than taken
            // from the buffer's clear mark.
            juce::AudioBuffer<float> input (numChannels, length);
            input.clear();
            input.setNotClear();

            if (withSignal)
                input = makeNoise (numChannels, length, 0.5f, random.nextInt());

            auto a = input, b = input;
            resting.process (a);
            full.process (b);
            ++blocksRun;

            if (tolerance == 0.0f)
            {
                ASSERT_TRUE (bitIdentical (a, b)) << "block " << blocksRun;
                ASSERT_EQ (resting.getOutputLevel(), full.getOutputLevel()) << "block " << blocksRun;
                return;
            }

            largestSeen = std::max (largestSeen, largestDifference (a, b));
            ASSERT_LE (largestSeen, tolerance) << "block " << blocksRun;
            ASSERT_NEAR (resting.getOutputLevel(), full.getOutputLevel(), tolerance) << "block " << blocksRun;
        }

    };
}

TEST (SpringReverbRest, RestGivesTheFullPathsSamplesThroughGlidesModesAndWaking)
{
    // 44.1 and 48 kHz give stages of 8 and 9 samples, 96 kHz of 17; the blocks vary in length
    // and include one longer than the reverb was prepared for.
    for (auto rate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Twins twins (rate);
        twins.run (512, false);
        ASSERT_TRUE (twins.resting.isResting()) << "nothing has reached the tanks yet";

        // Everything that moves with time moves while it rests: the tank ramps, the wet ramp,
        // the colour mix, band changes, the output filter's glide, the loops' wander and rings.
        twins.both ([] (SpringReverb& r)
        {
            r.setRoomSize (0.9f);
            r.setDamping (0.7f);
            r.setDispersion (0.2f);
            r.dwell.store (0.1f);
            r.setWetLevel (0.3f);
            r.dub.store (true);
            r.bandLow.store (true);
            r.bandTop.store (false);
            r.updateBandFilters();
            r.outputFilter.setEnabled (true);
            r.outputFilter.setCutoff (800.0f);
            r.outputFilter.targetCutoff.store (3000.0f);
            r.outputFilter.setResonance (4.0f);
        });

        for (auto length : { 7, 512, 300, 1500, 1, 512, 64 })
        {
            twins.run (length, false);
            ASSERT_TRUE (twins.resting.isResting()) << "glides and modes keep it awake";
        }

        // Dub released over silence: the colour mix is still falling when the signal comes.
        twins.both ([] (SpringReverb& r)
        {
            r.dub.store (false);
            r.setWidth (0.2f);
            r.bandTop.store (true);
            r.updateBandFilters();
            r.setWetLevel (0.9f);
        });

        for (int i = 0; i < 20; ++i)
            twins.run (i % 2 == 0 ? 512 : 100, false);

        ASSERT_TRUE (twins.resting.isResting());

        // A mono block of signal wakes it at once, and the tail follows as the full path's does.
        twins.run (512, true, 1);
        EXPECT_FALSE (twins.resting.isResting());

        for (int i = 0; i < 120; ++i)
        {
            twins.run (i % 5 == 0 ? 1500 : 512, i < 20, i % 2 + 1);
            ASSERT_FALSE (twins.resting.isResting()) << "the tail still rings, block " << i;
        }
    }
}

TEST (SpringReverbRest, APlayedTailDiesIntoRestAndWakesAsTheFullPathDoes)
{
    // The full path keeps what a dying tail leaves under -600 dBFS, frozen just above the flushed
    // denormals; the resting one takes it as zero. Through the drive, the loops' recirculation and
    // the colour such a value gives at most a few thousand times itself at the output, so -480
    // dBFS bounds the difference (it measured none at all).
    constexpr float tolerance = 1.0e-24f;
    constexpr int block = 512;
    constexpr double rate = 48000.0;

    struct Case { const char* name; bool dub, bandLow, bandTop, outputFilter, crash; float room; };

    for (const auto& c : { Case { "mid and top bands, drive filter", false, false, true, true, false, 0.6f },
                           Case { "low and mid bands, crash", false, true, false, false, true, 0.6f },
                           Case { "dub", true, false, true, false, false, 0.9f } })
    {
        SCOPED_TRACE (c.name);
        Twins twins (rate);
        twins.tolerance = tolerance;
        twins.both ([&] (SpringReverb& r)
        {
            r.setRoomSize (c.room);
            r.dub.store (c.dub);
            r.bandLow.store (c.bandLow);
            r.bandTop.store (c.bandTop);
            r.updateBandFilters();
            r.outputFilter.setEnabled (c.outputFilter);
            r.outputFilter.setCutoff (1200.0f);
            r.outputFilter.setResonance (3.0f);

            if (c.crash)
                r.crash (1.0f);
        });

        for (int i = 0; i < 20; ++i)
            twins.run (block, true);

        int silentBlocks = 0;
        const auto longestTail = (int) (120.0 * rate / block);

        while (! twins.resting.isResting() && silentBlocks < longestTail && ! HasFatalFailure())
        {
            twins.run (block, false);
            ++silentBlocks;
        }

        ASSERT_TRUE (twins.resting.isResting()) << "the tail never died";
        ASSERT_GT (silentBlocks, (int) (2.0 * rate / block)) << "a played tail takes seconds to die";

        // Rested, it stays so through silence and changes, and a new burst wakes it at once.
        twins.both ([] (SpringReverb& r) { r.setRoomSize (0.95f); r.dwell.store (0.6f); });

        for (int i = 0; i < 30; ++i)
            twins.run (block, false);

        ASSERT_TRUE (twins.resting.isResting());
        twins.run (block, true);
        EXPECT_FALSE (twins.resting.isResting());

        for (int i = 0; i < 200; ++i)
            twins.run (block, i < 10);
    }
}

TEST (SpringReverbRest, OnlyExactSilenceKeepsItResting)
{
    Twins twins (48000.0);
    twins.run (512, false);
    ASSERT_TRUE (twins.resting.isResting());

    juce::AudioBuffer<float> send (2, 512);

    // Silent sends and a mix that is not sent leave it resting; the block is left as it was.
    send.clear();
    twins.both ([&] (SpringReverb& r) { r.addSend (send, 512, 1.0f); });
    twins.run (512, false);
    EXPECT_TRUE (twins.resting.isResting());

    twins.both ([] (SpringReverb& r) { r.send1.store (false); });
    twins.run (512, true);
    EXPECT_TRUE (twins.resting.isResting());

    auto playing = makeNoise (2, 512, 0.5f, 5), alsoPlaying = playing;
    const auto original = playing;
    twins.resting.process (playing);
    twins.full.process (alsoPlaying);
    EXPECT_TRUE (bitIdentical (playing, original));

    // One sample of a send at the end of a block is enough to wake it, and so is a crash.
    send.setSample (1, 511, 1.0e-30f);
    twins.both ([&] (SpringReverb& r) { r.addSend (send, 512, 1.0f); });
    twins.run (512, false);
    EXPECT_FALSE (twins.resting.isResting());

    Twins struck (48000.0);
    struck.run (512, false);
    struck.both ([] (SpringReverb& r) { r.crash (0.0f); });
    struck.run (512, false);
    EXPECT_FALSE (struck.resting.isResting());

    for (int i = 0; i < 20; ++i)
        struck.run (512, false);

    EXPECT_GT (struck.resting.getOutputLevel(), 0.001f) << "the strike plays from its first sample";
}

TEST (SpringReverbRest, RestingAllocatesNothing)
{
    SpringReverb reverb;
    reverb.outputFilter.setEnabled (true);
    reverb.prepare ({ 48000.0, (juce::uint32) maximumBlock, 2 });
    juce::AudioBuffer<float> block (2, maximumBlock);
    block.clear();
    reverb.process (block);
    ASSERT_TRUE (reverb.isResting());

    AllocationGuard guard;

    for (int i = 0; i < 4; ++i)
    {
        reverb.setRoomSize (0.1f * (float) i);
        reverb.dub.store (i % 2 == 0);
        reverb.process (block);
    }

    EXPECT_TRUE (reverb.isResting());
}
