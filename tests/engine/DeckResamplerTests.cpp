/*
 * Checks the deck's resampler against the framework's own, then a whole deck against the two-stage
 * chain it replaces. In the first test two identical noise sources feed
 * juce::ResamplingAudioSource and DeckResampler in lockstep, and every sample must match. The
 * second covers rendering before and after prepare. The last plays one tone through both signal
 * paths and uses the sine fit to split each output into level and residue. Prepare must come
 * before any render that should give sound, and the deck's read-ahead must be filled before each
 * block.
 */
#include "engine/AudioFilePlayer.h"
#include "engine/DeckReadAheadWait.h"
#include "engine/DeckResampler.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    /** Noise that depends only on the frame and channel, so two sources read in different pieces
        give the same stream. Fades to silence and back, so the filters' floor is reached too. */
    struct FrameNoise : juce::AudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}

        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            // The frame counter moves once per sample, not per channel or call, so two pulls of 64
            // give the same values as one of 128.
            for (int i = 0; i < info.numSamples; ++i, ++frame)
            {
                // Reaches zero about every 6283 frames (pi / 0.0005); cubing it below stretches
                // the near-silent stretches.
                const auto envelope = (float) std::abs (std::sin ((double) frame * 0.0005));

                for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                {
                    // The channel term gives each channel its own noise, so swapped or duplicated
                    // channels would fail the comparison.
                    auto bits = (juce::uint32) (frame * 2654435761u) ^ (juce::uint32) (ch * 40503u + 17u);
                    bits ^= bits >> 13;
                    bits *= 0x5bd1e995u;
                    bits ^= bits >> 15;
                    // Maps the low 16 bits to -1 up to just under 1; 0x8000 gives 0.
                    const auto noise = (float) (bits & 0xffffu) / 32768.0f - 1.0f;
                    info.buffer->setSample (ch, info.startSample + i, envelope * envelope * envelope * noise);
                }
            }
        }

        // Never rewound, not even by prepareToPlay, so each resampler needs a source of its own.
        juce::int64 frame = 0;
    };

    /** A least-squares fit of a sine of known frequency; the residual is what the fit leaves. */
    struct ToneFit
    {
        double amplitude = 0.0, residualRms = 0.0;
    };

    // The frequency must lie strictly between 0 and half the rate: at either end the sine terms
    // vanish and the determinant with them.
    ToneFit fitTone (const float* samples, int numSamples, double frequency, double rate)
    {
        double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto w = juce::MathConstants<double>::twoPi * frequency * i / rate;
            const auto c = std::cos (w), s = std::sin (w);
            cc += c * c; ss += s * s; cs += c * s; xc += samples[i] * c; xs += samples[i] * s;
        }

        // Solves the 2x2 normal equations by Cramer's rule. 38400 samples at 48 kHz hold 864 whole
        // cycles of 1080 Hz, so cs is near zero there; the cross terms keep the fit right when a
        // span cuts a cycle.
        const auto det = cc * ss - cs * cs;
        const auto a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
        double residual = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto w = juce::MathConstants<double>::twoPi * frequency * i / rate;
            const auto e = samples[i] - (a * std::cos (w) + b * std::sin (w));
            residual += e * e;
        }

        // The amplitude is a peak value that does not depend on phase, so paths with different
        // delays can be compared.
        return { std::hypot (a, b), std::sqrt (residual / numSamples) };
    }
}

TEST (DeckResampler, GivesTheFrameworkResamplersValuesToTheBit)
{
    struct Case
    {
        const char* name;
        std::vector<double> ratios;   // one per block, repeated
        std::vector<int> blocks;
        int channels;
    };

    const Case cases[] = {
        { "unity", { 1.0 }, { 64 }, 2 },
        { "pitched up", { 1.08 }, { 512 }, 2 },
        { "pitched down", { 0.92 }, { 64 }, 2 },
        { "a 44.1 kHz file on a 48 kHz device at both ends of the pitch range", { 1.18 * 44100.0 / 48000.0, 0.82 * 44100.0 / 48000.0 },
          { 128 }, 2 },
        { "a glide through unity", { 0.97, 0.985, 0.9999, 1.0, 1.00005, 1.0, 1.02, 1.05, 1.0 }, { 37, 130, 1, 64 }, 2 },
        { "a mono region", { 1.13, 0.87 }, { 300 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int maxBlock = 512;
        FrameNoise framework, ours;
        juce::ResamplingAudioSource reference (&framework, false, 2);
        reference.setResamplingRatio (1.0);
        // The ratio is 1 at this point, so the block size passed in already allows for the highest
        // ratio: ceil(512 * 1.18) + 8 = 613 frames.
        reference.prepareToPlay ((int) std::ceil (maxBlock * 1.18) + 8, 48000.0);
        DeckResampler resampler (ours);
        resampler.prepare (maxBlock, 1.18);

        juce::AudioBuffer<float> expected (c.channels, maxBlock), actual (c.channels, maxBlock);

        for (int b = 0; b < 400; ++b)
        {
            // Ratios and block lengths cycle separately: the glide's 9 ratios and 4 lengths take
            // 36 blocks to repeat a pairing.
            const auto ratio = c.ratios[(size_t) b % c.ratios.size()];
            const auto length = c.blocks[(size_t) b % c.blocks.size()];
            const auto offset = b % 3;   // regions that do not start at the buffer's start
            // Keeps the shifted region inside the buffer: a 512 block at offset 2 renders 510
            // samples.
            const auto count = juce::jmin (length, maxBlock - offset);

            // Both resamplers carry state from block to block, so they must get the same ratio and
            // count every time.
            reference.setResamplingRatio (ratio);
            reference.getNextAudioBlock (juce::AudioSourceChannelInfo (&expected, offset, count));
            resampler.render (juce::AudioSourceChannelInfo (&actual, offset, count), ratio);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = offset; i < offset + count; ++i)
                    ASSERT_EQ (expected.getSample (ch, i), actual.getSample (ch, i))
                        << "block " << b << ", channel " << ch << ", sample " << i;
        }
    }
}

TEST (DeckResampler, IsSilentUnpreparedAndAllocatesNothingOncePrepared)
{
    FrameNoise noise;
    DeckResampler resampler (noise);
    juce::AudioBuffer<float> block (2, 512);
    block.applyGain (0.0f);
    // One loud sample makes the old contents audible, so a zero magnitude shows that render wrote
    // silence and did not just return.
    block.setSample (0, 3, 1.0f);

    resampler.render (juce::AudioSourceChannelInfo (&block, 0, 512), 1.1);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

    // The highest ratio used below, about 2.57, has to be given here, before the guard starts.
    resampler.prepare (512, 1.18 * 96000.0 / 44100.0);
    AllocationGuard guard;

    for (const double ratio : { 0.5, 1.0, 1.18, 2.5, 1.18 * 96000.0 / 44100.0 })
        for (int i = 0; i < 10; ++i)
            resampler.render (juce::AudioSourceChannelInfo (&block, 0, 512), ratio);
}

namespace
{
    class DeckRateConversionTest : public MessageThreadTest
    {
    protected:
        juce::File folder = TestEnvironment::makeTempFolder ("resampler");
    };
}

TEST_F (DeckRateConversionTest, OneConversionIsAtLeastAsCleanAsTheTwoItReplaces)
{
    // A 44.1 kHz file on a 48 kHz device went through the transport's rate converter and then the
    // pitch's: two interpolations and two low-passes. The deck now takes one step. The two paths
    // differ sample by sample (each low-pass delays a little), so they are compared as what a
    // listener hears: the tone's frequency and level, and what is left beside the tone.
    constexpr double fileRate = 44100.0, deviceRate = 48000.0, toneHz = 1000.0;
    // The fit leaves out the first 0.2 s or so, while the filters settle. The total is 188 blocks;
    // a part block would make the last write run past the output buffers.
    constexpr int block = 256, skip = 9728, span = 38400;   // whole blocks
    const auto file = TestWav::write (folder.getChildFile ("tone441.wav"), { TestWav::Shape::sine, toneHz, 0.5f },
                                      2, 3.0, fileRate);

    for (const double pitch : { 8.0, -8.0, 0.0 })
    {
        SCOPED_TRACE (pitch);
        const auto ratio = 1.0 + pitch / 100.0;
        // Only the pitch moves the tone: 1000 Hz becomes 1080 at +8 and 920 at -8, while the rate
        // conversion leaves it where it is.
        const auto outputHz = toneHz * ratio;

        // The old path, from the framework's parts.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioFormatReaderSource source (formats.createReaderFor (file), true);
        juce::AudioTransportSource transport;
        // Passing the file's rate makes the transport convert to the device rate. With no
        // read-ahead thread it decodes inside the call, so this path cannot starve.
        transport.setSource (&source, 0, nullptr, fileRate, 2);
        juce::ResamplingAudioSource pitchStage (&transport, false, 2);
        pitchStage.setResamplingRatio (1.0);
        pitchStage.prepareToPlay ((int) std::ceil (block * 1.18) + 8, deviceRate);
        transport.prepareToPlay ((int) std::ceil (block * 1.18) + 8, deviceRate);
        // Set only after both stages are prepared, because the framework scales the block size and
        // rate it hands its input by the current ratio.
        pitchStage.setResamplingRatio (ratio);
        transport.start();

        AudioFilePlayer player;
        player.pitchPercent = (float) pitch;
        player.prepare (block, deviceRate);
        ASSERT_TRUE (player.loadFile (file.getFullPathName()));
        player.startPlayback();

        juce::AudioBuffer<float> oldOut (2, skip + span), newOut (2, skip + span), scratch (2, block);

        for (int done = 0; done < skip + span; done += block)
        {
            // The loop runs far faster than a device would, so the decoder needs time to keep up.
            waitForReadAhead (player, block);
            pitchStage.getNextAudioBlock (juce::AudioSourceChannelInfo (&oldOut, done, block));
            player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, block));

            for (int ch = 0; ch < 2; ++ch)
                newOut.copyFrom (ch, done, scratch, ch, 0, block);
        }

        // A starved block would put a gap in the tone and spoil the fit, so the measurements count
        // only without one.
        ASSERT_EQ (player.starvedBlocks.load(), 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto before = fitTone (oldOut.getReadPointer (ch, skip), span, outputHz, deviceRate);
            const auto after = fitTone (newOut.getReadPointer (ch, skip), span, outputHz, deviceRate);

            // One interpolation loses less of the tone's level than two, and leaves less beside it.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (after.amplitude / before.amplitude), 0.0, 0.02);
            // 0.5 is the level the tone was written at; the small margin covers rounding.
            EXPECT_LE (std::abs (after.amplitude - 0.5), std::abs (before.amplitude - 0.5) + 1.0e-6);
            // The residue must stay 60 dB under the tone's peak, below 0.0005 for a level of 0.5.
            EXPECT_LT (after.residualRms, 1.0e-3 * after.amplitude);
            EXPECT_LE (after.residualRms, before.residualRms * 1.001);
        }

        // Eight device frames, about 0.17 ms, is all the two reported positions may differ by.
        EXPECT_NEAR (player.getCurrentPosition(), transport.getCurrentPosition(), 8 / deviceRate);
        transport.setSource (nullptr);
    }
}
