/*
 * Checks the pad engine from loading a sample to the audio it mixes into a bus. Most tests write a
 * small audio file, load it into a pad, trigger the pad, render blocks and compare the output with
 * values worked out from the file. The engine's slots are read directly to see name, path,
 * position and flags, and some tests write to them to set up a state that would be slow or chancy
 * to reach otherwise. A second group feeds refused, cut or misstated files and checks what the pad
 * then holds. The last test runs the renderer on its own thread against triggers, loads and
 * clears.
 */
#include "engine/SamplePadEngine.h"
#include "platform/EncodedFixtures.h"
#include "support/AllocationGuard.h"
#include "support/NoiseSignal.h"
#include "support/SignalMeter.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    // Kept as a product of two floats, since many tests compare to the last bit and a literal
    // 0.64f need not round to the same value.
    const float defaultGain = 0.8f * 0.8f;  // pad volume times master volume

    /** Sample n of a ramp that never repeats a value and never crosses zero. */
    float rampValue (int n)   { return (float) (n + 1) / 1024.0f; }

    // Channel 0 carries the plain ramp and channel c the ramp times -(1 + c), so channel 1 is -2
    // times and channel 3 is -4 times channel 0. A swapped or mixed-down channel therefore shows.
    // Long ramps go far beyond 1.0 (sample 1023 is exactly 1), so the files must be written in a
    // format that keeps values above full scale.
    juce::AudioBuffer<float> ramp (int numChannels, int length)
    {
        juce::AudioBuffer<float> audio (numChannels, length);
        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < length; ++n)
                audio.setSample (c, n, rampValue (n) * (c == 0 ? 1.0f : -1.0f - (float) c));
        return audio;
    }

    // A non-zero value makes a bus that already carries signal, which shows whether a pad adds to
    // it or overwrites it.
    juce::AudioBuffer<float> filled (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, numSamples);
        return audio;
    }

    // Cuts the buffer into consecutive blocks, the last one shortened to fit: 1200 frames at the
    // default size become 512, 512 and 176. Pads are added to what the buffer holds, so callers
    // fill or clear it first.
    void render (SamplePadEngine& pads, juce::AudioBuffer<float>& out, int blockSize = 512)
    {
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            juce::dsp::AudioBlock<float> block (out);
            pads.renderPads (block.getSubBlock ((size_t) start, (size_t) std::min (blockSize, out.getNumSamples() - start)));
        }
    }

    // GoogleTest builds a new fixture object for each test, so pads loaded in one test are not
    // there in the next.
    class SamplePadEngineTest : public ::testing::Test
    {
    protected:
        juce::String writeRamp (const juce::String& fileName, int numChannels, int length)
        {
            const auto file = folder.getChildFile (fileName);
            // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and
            // cannot be used in a function that returns a string.
            EXPECT_TRUE (TestWav::write (file, ramp (numChannels, length), rate));
            return file.getFullPathName();
        }

        juce::File folder = TestEnvironment::makeTempFolder ("pads");
        SamplePadEngine pads;
    };
}

TEST_F (SamplePadEngineTest, PlaysAMonoRampOnBothChannelsOnceThenStops)
{
    ASSERT_TRUE (pads.loadPadSample (0, writeRamp ("ramp.wav", 1, 1000)));
    pads.triggerPad (0);

    // The bus starts at 0.25, so the first 1000 frames must hold base plus pad, and the 500 after
    // the sample's end must still be exactly the base.
    const float base = 0.25f;
    auto out = filled (2, 1500, base);
    // One block of 1500 frames puts the end of the sample inside a block rather than on its edge.
    render (pads, out, 1500);

    for (int c = 0; c < 2; ++c)
    {
        for (int t = 0; t < 1000; ++t)
            ASSERT_EQ (out.getSample (c, t), base + rampValue (t) * defaultGain) << "channel " << c << " t " << t;
        for (int t = 1000; t < 1500; ++t)
            ASSERT_EQ (out.getSample (c, t), base) << "channel " << c << " t " << t;
    }
    // Playing out stops the pad but keeps its sample, so it can be triggered again.
    EXPECT_FALSE (pads.slots[0].playing);
    EXPECT_TRUE (pads.slots[0].loaded);
}

TEST_F (SamplePadEngineTest, RateChangesThePitchButNotTheLength)
{
    ASSERT_TRUE (pads.loadPadSample (2, writeRamp ("ramp.wav", 1, 1000)));

    // At rate 2 the ramp is read twice over in the pad's 1000 samples.
    pads.setPadRate (2, 2.0f);
    pads.triggerPad (2);
    auto fast = filled (1, 1200, 0.0f);
    render (pads, fast);
    // The read position wraps at the file's length while the pad goes on counting its own frames:
    // at t = 600 it reads frame 1200 % 1000 = 200. After 1000 output frames the pad ends, whatever
    // the rate.
    for (int t = 0; t < 1000; ++t)
        ASSERT_EQ (fast.getSample (0, t), rampValue ((2 * t) % 1000) * defaultGain) << "t " << t;
    EXPECT_EQ (fast.getMagnitude (0, 1000, 200), 0.0f);

    // At rate 0.5 every other sample lies halfway between two of the file.
    pads.setPadRate (2, 0.5f);
    pads.triggerPad (2);
    auto slow = filled (1, 1200, 0.0f);
    render (pads, slow);
    // Frame 201 at half rate reads position 100.5, the mean of file frames 100 and 101. The mean
    // is computed here in another order than an interpolation would use, so the comparison allows
    // a few rounding steps.
    EXPECT_FLOAT_EQ (slow.getSample (0, 201), 0.5f * (rampValue (100) + rampValue (101)) * defaultGain);
    EXPECT_EQ (slow.getMagnitude (0, 1000, 200), 0.0f);
}

TEST_F (SamplePadEngineTest, ChannelsFollowTheSample)
{
    // A mono sample feeds both outputs from its one channel. With two or more, the right output
    // takes channel 1, and channels 2 and 3 of the four-channel file must not be heard.
    struct Case { int sampleChannels; int sourceOfRight; };
    for (const auto& c : { Case { 1, 0 }, Case { 2, 1 }, Case { 4, 1 } })
    {
        ASSERT_TRUE (pads.loadPadSample (1, writeRamp ("multi" + juce::String (c.sampleChannels) + ".wav", c.sampleChannels, 300)));
        pads.triggerPad (1);
        auto out = filled (2, 300, 0.0f);
        render (pads, out);

        // The factor -2 is what ramp gives channel 1: -1 - 1.
        const auto expectedRight = c.sourceOfRight == 0 ? 1.0f : -2.0f;
        EXPECT_EQ (out.getSample (0, 10), rampValue (10) * defaultGain) << c.sampleChannels << " channels";
        EXPECT_EQ (out.getSample (1, 10), rampValue (10) * expectedRight * defaultGain) << c.sampleChannels << " channels";
    }
}

TEST_F (SamplePadEngineTest, LoopingPadRepeatsSeamlessly)
{
    ASSERT_TRUE (pads.loadPadSample (3, writeRamp ("loop.wav", 1, 1000)));
    pads.setPadLoop (3, true);
    pads.triggerPad (3);

    auto out = filled (1, 3000, 0.0f);
    // The wraps at 1000 and 2000 both fall inside a block of 512: the first comes 488 frames into
    // the second block.
    render (pads, out, 512);
    for (int t = 0; t < 3000; ++t)
        ASSERT_EQ (out.getSample (0, t), rampValue (t % 1000) * defaultGain) << "t " << t;
    EXPECT_TRUE (pads.slots[3].playing);
}

namespace
{
    /** A pad's render as it was computed frame by frame: the reference for the faster runs. */
    void renderFrameByFrame (const juce::AudioBuffer<float>& sample, juce::AudioBuffer<float>& out, int start, int count,
                             int& position, bool& playing, double rate, float gain, bool looping)
    {
        const auto length = sample.getNumSamples();

        for (int t = start; t < start + count && playing; ++t)
        {
            // The end is tested before a frame is made, not after the last one. A block that stops
            // exactly on the last frame thus leaves position equal to length and playing still
            // true, and the next frame asked for decides between wrapping and stopping.
            if (position >= length)
            {
                if (! looping)
                {
                    playing = false;
                    break;
                }

                position = 0;
            }

            // Derived afresh from the frame count in double precision, so no rounding error builds
            // up from frame to frame.
            const auto readPosition = rate * (double) position;
            const auto whole = (juce::int64) readPosition;
            // Above rate 1 the read position passes the end within one run of the pad: with length
            // 600 and rate 1.7, position 400 reads 680, which is frame 80.
            const auto a = (int) (whole % length);
            // The last frame interpolates towards the first, also in a pad that does not loop. For
            // a one-frame sample both indices are 0.
            const auto b = a + 1 == length ? 0 : a + 1;
            const auto fraction = (float) (readPosition - (double) whole);

            for (int c = 0; c < out.getNumChannels(); ++c)
            {
                // An output channel the sample lacks takes channel 0, which puts a mono sample on
                // both sides.
                const auto* source = sample.getReadPointer (c < sample.getNumChannels() ? c : 0);
                // Keep this order of operations: the test compares bits, and an algebraically
                // equal form can round differently.
                out.getWritePointer (c)[t] += (source[a] + (source[b] - source[a]) * fraction) * gain;
            }

            ++position;
        }
    }
}

TEST_F (SamplePadEngineTest, EveryRateGivesTheFrameByFrameValuesToTheBit)
{
    // The block sizes are used in turn and start over when the list ends, until the whole buffer
    // is rendered.
    struct Case
    {
        const char* name;
        int sampleChannels, sampleLength, outChannels;
        float rate;
        bool looping;
        std::vector<int> blocks;
    };

    // Each case aims at a border where a block-wise render could part from the reference. In the
    // first, two rounds of the sizes reach frame 804, the next three blocks reach 906, and the
    // block of 300 then crosses the wrap at 1000. In the second, frame 777 comes 9 frames into the
    // thirteenth block.
    const Case cases[] = {
        { "stereo, looping across the wrap in odd blocks", 2, 1000, 2, 1.0f, true, { 37, 64, 1, 300 } },
        { "mono sample on a stereo bus, played out mid-block", 1, 777, 2, 1.0f, false, { 64 } },
        { "a one-frame loop", 2, 1, 2, 1.0f, true, { 64, 5 } },
        { "a block that ends on the sample's last frame", 2, 128, 2, 1.0f, true, { 64 } },
        { "mono bus", 2, 500, 1, 1.0f, true, { 100 } },
        { "half rate", 2, 600, 2, 0.5f, true, { 64 } },
        { "faster than its own rate", 2, 600, 2, 1.7f, false, { 64 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sample = makeNoise (c.sampleChannels, c.sampleLength, 0.9f, c.sampleLength);
        const auto file = folder.getChildFile (juce::String ("noise") + juce::String (c.sampleLength) + ".wav");
        ASSERT_TRUE (TestWav::write (file, sample, rate));

        // A new engine for each case, so that rate, loop flag and position do not carry over from
        // the one before.
        SamplePadEngine engine;
        ASSERT_TRUE (engine.loadPadSample (0, file.getFullPathName()));
        engine.setPadRate (0, c.rate);
        engine.setPadLoop (0, c.looping);
        engine.triggerPad (0);

        constexpr int total = 2500;
        // Both buffers start from the same noise, so the comparison also covers how the pad is
        // added to signal already there.
        auto expected = makeNoise (c.outChannels, total, 0.2f, 3);
        auto actual = expected;
        int position = 0;
        bool playing = true;

        for (int start = 0, b = 0; start < total; ++b)
        {
            // The last block is cut so that neither render runs past the buffer.
            const auto count = std::min (c.blocks[(size_t) b % c.blocks.size()], total - start);
            juce::dsp::AudioBlock<float> block (actual);
            engine.renderPads (block.getSubBlock ((size_t) start, (size_t) count));
            renderFrameByFrame (sample, expected, start, count, position, playing, (double) c.rate, defaultGain, c.looping);
            start += count;
        }

        for (int ch = 0; ch < c.outChannels; ++ch)
            for (int t = 0; t < total; ++t)
                ASSERT_EQ (expected.getSample (ch, t), actual.getSample (ch, t)) << "channel " << ch << " t " << t;

        // The two must also agree on whether the pad has ended: the cases that do not loop are
        // over well before frame 2500, the looping ones still run.
        EXPECT_EQ (engine.slots[0].playing.load(), playing);
    }
}

TEST_F (SamplePadEngineTest, TriggerRestartsAPlayingPad)
{
    ASSERT_TRUE (pads.loadPadSample (0, writeRamp ("ramp.wav", 1, 4000)));
    pads.triggerPad (0);
    auto first = filled (1, 512, 0.0f);
    render (pads, first);

    pads.triggerPad (0);
    auto again = filled (1, 512, 0.0f);
    render (pads, again);
    EXPECT_EQ (again.getSample (0, 0), rampValue (0) * defaultGain);
    // Had the second trigger been ignored, the position would stand at 1024 after two blocks of
    // 512.
    EXPECT_EQ (pads.slots[0].position.load(), 512);
}

TEST_F (SamplePadEngineTest, EmptyAndClearedPadsStaySilent)
{
    // No sample has been loaded yet, so the trigger must not set the pad playing.
    pads.triggerPad (4);
    EXPECT_FALSE (pads.slots[4].playing);

    ASSERT_TRUE (pads.loadPadSample (4, writeRamp ("ramp.wav", 1, 4000)));
    pads.triggerPad (4);
    auto out = filled (2, 512, 0.0f);
    render (pads, out);
    ASSERT_GT (out.getMagnitude (0, 512), 0.0f);

    // Cleared in mid-play: only 512 of the 4000 frames have been rendered, so the silence that
    // follows comes from the clear and not from the sample's end.
    pads.clearPad (4);
    out.clear();
    render (pads, out);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (pads.slots[4].name, "---");
    EXPECT_TRUE (pads.slots[4].path.isEmpty());
    EXPECT_FALSE (pads.slots[4].loaded);

    pads.triggerPad (4);
    EXPECT_FALSE (pads.slots[4].playing);
}

TEST_F (SamplePadEngineTest, SettersLimitTheirValues)
{
    // One requested number goes to both setters, which have different ranges: rate is held to 0.25
    // to 4 and volume to 0 to 1. A request of 10 gives 4 and 1, and -3 gives 0.25 and 0.
    struct Case { float requested; float rate; float volume; };
    for (const auto& c : { Case { 10.0f, 4.0f, 1.0f }, Case { 0.0f, 0.25f, 0.0f }, Case { -3.0f, 0.25f, 0.0f },
                           Case { 0.5f, 0.5f, 0.5f } })
    {
        pads.setPadRate (5, c.requested);
        pads.setPadVolume (5, c.requested);
        EXPECT_EQ (pads.slots[5].rate.load(), c.rate) << c.requested;
        EXPECT_EQ (pads.slots[5].volume.load(), c.volume) << c.requested;
    }

    // Pads outside A to H are ignored without harm.
    for (const auto pad : { -1, 8, 1000 })
    {
        // There is nothing to compare here; the calls only have to return. The indices -1 and 8
        // lie just outside the valid 0 to 7.
        pads.setPadRate (pad, 2.0f);
        pads.setPadVolume (pad, 0.1f);
        pads.setPadLoop (pad, true);
        pads.triggerPad (pad);
        pads.clearPad (pad);
    }
}

TEST_F (SamplePadEngineTest, NameIsTheFileNameWithoutItsExtension)
{
    const auto path = writeRamp ("Horn Blast.v2.wav", 1, 100);
    ASSERT_TRUE (pads.loadPadSample (6, path));
    // Only the part after the last dot is dropped, so a dot within the name stays.
    EXPECT_EQ (pads.slots[6].name, "Horn Blast.v2");
    EXPECT_EQ (pads.slots[6].path, path);
    EXPECT_EQ (pads.slots[6].sample.getNumSamples(), 100);
}

TEST_F (SamplePadEngineTest, ADecodedSampleIsHandedOverLaterWithTheFilesNameAndPath)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto path = writeRamp ("Dub Horn.wav", 2, 150000);  // more than one decoding chunk

    // Decoding needs no engine object, just the formats and a path, so the slow part can be done
    // apart from the pads and the finished buffer installed afterwards.
    auto decoded = SamplePadEngine::decodePadSample (formats, path);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->getNumChannels(), 2);
    // This must stop the test on failure, as the next check reads the last frame.
    ASSERT_EQ (decoded->getNumSamples(), 150000);
    EXPECT_EQ (decoded->getSample (0, 149999), rampValue (149999)) << "every chunk lands in its place";
    EXPECT_FALSE (pads.slots[3].loaded) << "decoding touches no pad";

    // The refused call gets a copy, because the decoded buffer is still needed for the install
    // into pad 3, which moves it away.
    EXPECT_FALSE (pads.installPadSample (8, juce::AudioBuffer<float> (*decoded), juce::File (path)));
    ASSERT_TRUE (pads.installPadSample (3, std::move (*decoded), juce::File (path)));
    EXPECT_TRUE (pads.slots[3].loaded);
    EXPECT_EQ (pads.slots[3].name, "Dub Horn");
    EXPECT_EQ (pads.slots[3].path, path);

    pads.triggerPad (3);
    juce::AudioBuffer<float> out (2, 4);
    out.clear();
    render (pads, out);
    EXPECT_FLOAT_EQ (out.getSample (0, 2), rampValue (2) * defaultGain);

    // The callback is asked whether to stop. It answers no the first time and yes the second, so a
    // count of 2 shows that decoding went past its first question and asked nothing more once told
    // to stop.
    int chunksAsked = 0;
    EXPECT_FALSE (SamplePadEngine::decodePadSample (formats, path, [&] { return ++chunksAsked > 1; }).has_value())
        << "a decode told to stop gives nothing";
    EXPECT_EQ (chunksAsked, 2);
}

TEST_F (SamplePadEngineTest, RefusedLoadsChangeNothing)
{
    const auto good = writeRamp ("kick.wav", 1, 700);
    ASSERT_TRUE (pads.loadPadSample (7, good));
    const auto garbage = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));

    // Pad 7 is checked after every case, including those that name another pad: a refused load
    // must leave its name, path, flag and sample as they were.
    struct Case { int pad; juce::String path; };
    for (const auto& c : { Case { -1, good }, Case { 8, good }, Case { 7, folder.getChildFile ("missing.wav").getFullPathName() },
                           Case { 7, garbage.getFullPathName() }, Case { 7, "relative/kick.wav" }, Case { 7, {} } })
    {
        EXPECT_FALSE (pads.loadPadSample (c.pad, c.path)) << c.pad << " " << c.path;
        EXPECT_EQ (pads.slots[7].name, "kick");
        EXPECT_EQ (pads.slots[7].path, good);
        EXPECT_TRUE (pads.slots[7].loaded);
        EXPECT_EQ (pads.slots[7].sample.getNumSamples(), 700);
    }
}

// A FIFO chosen for a pad held the compact player's chooser, or the pad loader's worker, for
// ever: opened, it waits for a writer that never comes.
TEST_F (SamplePadEngineTest, AFifoADeviceOrAFolderIsRefusedAtOnce)
{
    const auto good = writeRamp ("kick.wav", 1, 700);
    ASSERT_TRUE (pads.loadPadSample (4, good));

    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("pipe.wav"));
    // A device that delivers zeros without end, so reading it to its end would never finish.
    const auto zero = SpecialFiles::makeLink (folder.getChildFile ("zero.wav"), "/dev/zero");
    const auto subfolder = folder.getChildFile ("folder.wav");
    ASSERT_NE (fifo, juce::File());
    ASSERT_NE (zero, juce::File());
    ASSERT_TRUE (subfolder.createDirectory());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& path : { fifo, zero, subfolder })
    {
        SCOPED_TRACE (path.getFileName());
        // Both start as true, so the checks below pass only if both calls really ran and refused.
        bool loaded = true, decoded = true;
        EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&]
        {
            loaded = pads.loadPadSample (4, path.getFullPathName());
            decoded = SamplePadEngine::decodePadSample (formats, path.getFullPathName()).has_value();
        }));
        EXPECT_FALSE (loaded);
        EXPECT_FALSE (decoded);
        EXPECT_EQ (pads.slots[4].path, good);
    }
}

TEST_F (SamplePadEngineTest, FilesLongerThanTenMinutesAreRefused)
{
    // An 8-bit file at 1 kHz keeps the fixtures small: only the duration counts.
    struct Case { int seconds; bool accepted; };
    // The limit itself is allowed: 600 seconds load, one second more does not.
    for (const auto& c : { Case { 600, true }, Case { 601, false } })
    {
        const auto file = folder.getChildFile ("long" + juce::String (c.seconds) + ".wav");
        ASSERT_TRUE (TestWav::write (file, filled (1, c.seconds * 1000, 0.5f), 1000.0, 8));
        // Without this the 601-second case would find loaded still true from the 600-second one,
        // since a refused load keeps the old sample.
        pads.clearPad (0);
        EXPECT_EQ (pads.loadPadSample (0, file.getFullPathName()), c.accepted) << c.seconds << " s";
        EXPECT_EQ (pads.slots[0].loaded.load(), c.accepted);
    }
}

TEST_F (SamplePadEngineTest, ClaimsNoFileCanHoldAllocateNothing)
{
    // 108 bytes claiming 8 channels of 8-bit audio at 384 kHz for 590 s: 7 GB once decoded.
    juce::MemoryOutputStream header;
    // 590 seconds stays below the ten-minute limit, so duration alone does not turn the file away.
    // The product is 1,812,480,000 bytes, which still fits the signed 32-bit fields written below;
    // as 4-byte floats it would be about 7.2 GB.
    const auto dataBytes = (juce::uint32) (8u * 384000u * 590u);
    header.write ("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header make the 36 added to the data.
    header.writeInt ((int) (dataBytes + 36));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);            // PCM
    header.writeShort (8);            // channels
    header.writeInt (384000);
    header.writeInt (8 * 384000);     // bytes per second
    header.writeShort (8);            // bytes per frame
    header.writeShort (8);            // bits
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);
    // The 44 header bytes and these 64 make up the 108 checked below. Samples of 8-bit WAV are
    // unsigned, so 0x80 is silence.
    header.writeRepeatedByte (0x80, 64);
    const auto crafted = folder.getChildFile ("crafted.wav");
    ASSERT_TRUE (crafted.replaceWithData (header.getData(), header.getDataSize()));
    ASSERT_EQ (crafted.getSize(), 108);

    const auto tone = TestWav::render ({}, 2, 48000, rate);
    const auto m4a = EncodedFixtures::write (folder, "tone", ".m4a", tone, rate);
    ASSERT_TRUE (m4a.existsAsFile());
    const auto overflowing = EncodedFixtures::withOverflowingLength (m4a, folder.getChildFile ("overflow.m4a"));
    ASSERT_TRUE (overflowing.existsAsFile());

    const auto good = writeRamp ("kick.wav", 1, 700);
    ASSERT_TRUE (pads.loadPadSample (3, good));

    {
        // A length beyond 64 bits of samples: refused, and the pad keeps its sample.
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        EXPECT_FALSE (pads.loadPadSample (3, overflowing.getFullPathName()));
        // Loading may allocate, but no single block may reach 4 MiB, so a buffer sized from the
        // claimed length would show.
        EXPECT_LT (guard.largestAllocation(), (size_t) 4 << 20);
        EXPECT_EQ (pads.slots[3].path, good);
        EXPECT_EQ (pads.slots[3].sample.getNumSamples(), 700);
    }

    {
        // The 64 bytes there are the 8 frames the pad holds.
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        EXPECT_TRUE (pads.loadPadSample (3, crafted.getFullPathName()));
        EXPECT_LT (guard.largestAllocation(), (size_t) 4 << 20);
        EXPECT_EQ (pads.slots[3].path, crafted.getFullPathName());
        EXPECT_EQ (pads.slots[3].sample.getNumChannels(), 8);
        // Eight channels of one byte make 8 bytes per frame, and 64 / 8 = 8 frames. The load goes
        // by the bytes present, not by the length the header claims.
        EXPECT_EQ (pads.slots[3].sample.getNumSamples(), 8);
    }
}

TEST_F (SamplePadEngineTest, AClaimWithinTheFileAndTheMemoryBoundLoads)
{
    // A file whose every frame is there loads whatever its rate and channels; cut short, it
    // loads the frames still there.
    const auto file = folder.getChildFile ("wide.wav");
    ASSERT_TRUE (TestWav::write (file, filled (8, 48000, 0.25f), 384000.0, 16));
    ASSERT_TRUE (pads.loadPadSample (0, file.getFullPathName()));
    EXPECT_EQ (pads.slots[0].sample.getNumChannels(), 8);

    const auto cut = EncodedFixtures::truncated (file, file.getSize() / 2, folder.getChildFile ("cut.wav"));
    ASSERT_TRUE (pads.loadPadSample (1, cut.getFullPathName()));
    // A frame takes 8 channels times 2 bytes, 16 bytes in all. Half the file holds half of the
    // 48000 frames less a few, because the header takes its share of the bytes; the tolerance
    // covers that.
    EXPECT_NEAR (pads.slots[1].sample.getNumSamples(), 24000, 8);
}

// A FLAC written to a pipe states no length: the pad holds all its samples, as another decoder
// reads them, and nothing after them.
TEST_F (SamplePadEngineTest, AFlacThatStatesNoLengthLoadsWhole)
{
    const auto wav = folder.getChildFile ("horn.wav");
    ASSERT_TRUE (TestWav::write (wav, makeNoise (2, 70000, 0.3f, 11), 44100.0, 16));
    const auto piped = EncodedFixtures::flacWrittenToAPipe (wav, folder.getChildFile ("horn.flac"));
    const auto reference = EncodedFixtures::decodedByFfmpeg (piped);
    // The reference is checked by itself first, so that a short decode there cannot agree with an
    // equally short pad.
    ASSERT_EQ (reference.getNumSamples(), 70000);

    ASSERT_TRUE (pads.loadPadSample (0, piped.getFullPathName()));
    const auto& sample = pads.slots[0].sample;
    ASSERT_EQ (sample.getNumSamples(), reference.getNumSamples());
    // The last frame of the second channel shows that the end of the file holds real audio, not
    // just the right number of frames.
    EXPECT_EQ (sample.getSample (1, 69999), reference.getSample (1, 69999));

    // Past what is counted while the file opens, and stating half of what it holds: the pad
    // still waits for the length its frames give.
    const auto longWav = folder.getChildFile ("dub siren.wav");
    ASSERT_TRUE (TestWav::write (longWav, makeNoise (2, 20 * 44100, 0.3f, 12), 44100.0, 16));
    const auto longPiped = EncodedFixtures::flacWrittenToAPipe (longWav, folder.getChildFile ("dub siren piped.flac"));
    // Guards the fixture: a smaller file might be counted in full while it opens and would not
    // reach the case meant here.
    ASSERT_GT (longPiped.getSize(), (juce::int64) 1 << 20);
    // States 441000 samples while the frames hold 882000; the pad must end up with the larger
    // number.
    const auto halved = EncodedFixtures::withStatedFlacSamples (longPiped, 10 * 44100, folder.getChildFile ("dub siren half.flac"));

    for (const auto& flac : { longPiped, halved })
    {
        SCOPED_TRACE (flac.getFileName());
        ASSERT_TRUE (pads.loadPadSample (1, flac.getFullPathName()));
        EXPECT_EQ (pads.slots[1].sample.getNumSamples(), 20 * 44100);
    }
}

TEST_F (SamplePadEngineTest, ReadPositionStaysExactInLongSamples)
{
    // Seven minutes at 48 kHz: beyond the 2^24 samples a float counts exactly.
    const int length = 7 * 60 * 48000;
    // The slot is filled by hand, which spares the test writing and decoding a file of 20,160,000
    // frames.
    auto& pad = pads.slots[0];
    pad.sample.setSize (1, length);
    auto* data = pad.sample.getWritePointer (0);
    // Neighbouring frames differ, so a read position that is off by one shows.
    for (int n = 0; n < length; ++n)
        data[n] = (float) (n % 997) / 997.0f;
    pad.loaded = true;

    pads.triggerPad (0);
    // One frame is rendered before the position is set, so that a restart still pending from the
    // trigger is taken here and cannot put the position back to 0 afterwards.
    auto skip = filled (1, 1, 0.0f);
    render (pads, skip);
    // Odd on purpose: above 2^24 = 16,777,216 a float holds only even whole numbers, so a position
    // kept as a float could not be 20000001.
    const int start = 20000001;
    pad.position = start;

    auto out = filled (1, 512, 0.0f);
    render (pads, out);
    for (int t = 0; t < 512; ++t)
        ASSERT_EQ (out.getSample (0, t), data[start + t] * defaultGain) << "t " << t;
}

TEST_F (SamplePadEngineTest, LoaderNeverReplacesABufferTheAudioThreadHolds)
{
    ASSERT_TRUE (pads.loadPadSample (0, writeRamp ("old.wav", 1, 800)));
    auto& pad = pads.slots[0];
    // The address is kept to show that the buffer is the same one, not an equal copy put in its
    // place.
    const auto* oldData = pad.sample.getReadPointer (0);

    // The audio thread stalls inside the pad for longer than the loader waits.
    pad.inUse = true;
    // Setting the flag by hand plays the part of a renderer inside the pad. The loader must give
    // up and return false with buffer, name and loaded flag untouched.
    EXPECT_FALSE (pads.loadPadSample (0, writeRamp ("new.wav", 2, 1600)));
    EXPECT_EQ (pad.sample.getReadPointer (0), oldData);
    EXPECT_EQ (pad.sample.getNumSamples(), 800);
    EXPECT_EQ (pad.name, "old");
    EXPECT_TRUE (pad.loaded);

    pad.inUse = false;
    // Once the flag is down the same load goes through, so the earlier refusal leaves nothing
    // locked.
    EXPECT_TRUE (pads.loadPadSample (0, writeRamp ("new.wav", 2, 1600)));
    EXPECT_EQ (pad.sample.getNumSamples(), 1600);
    EXPECT_EQ (pad.name, "new");
}

TEST_F (SamplePadEngineTest, RendersEightPadsWithoutAllocating)
{
    for (int p = 0; p < SamplePadEngine::numPads; ++p)
    {
        ASSERT_TRUE (pads.loadPadSample (p, writeRamp ("pad" + juce::String (p) + ".wav", 1 + p % 2, 3000)));
        pads.setPadLoop (p, p % 2 == 0);
        // The rates run from 0.5 for pad 0 to 3.3 for pad 7, all within the setter's limits, so
        // the guarded render covers rates below and above 1, with and without looping.
        pads.setPadRate (p, 0.5f + 0.4f * (float) p);
        pads.triggerPad (p);
    }

    auto out = filled (2, 512, 0.0f);
    juce::dsp::AudioBlock<float> block (out);
    // Created after the files, buffers and triggers are done, so that their allocations fall
    // outside its scope.
    AllocationGuard guard;
    // 20 blocks are 10240 frames, more than three times the sample length, so looping pads wrap
    // and the others end while the guard is active.
    for (int i = 0; i < 20; ++i)
        pads.renderPads (block);
}

// Triggers, clears and loads from one thread while another renders. Pad 0 only ever loops and is
// triggered: after each trigger its position must show a fresh start, never the old run going on.
TEST_F (SamplePadEngineTest, TriggersSurviveRenderingOnAnotherThread)
{
    constexpr int blockSize = 512;
    // Longer than any run between two restarts, and no whole number of blocks, so that only a
    // restart ends a block at one block's length.
    ASSERT_TRUE (pads.loadPadSample (0, writeRamp ("long.wav", 1, 20 * 48000 + 100)));
    // Looping keeps pad 0 running between triggers. Its 960100 frames are 1875 blocks and 100
    // frames, so a block that first wraps by itself ends at position 412, not at the 512 that
    // marks a restart.
    pads.setPadLoop (0, true);
    const juce::String shortFiles[] { writeRamp ("a.wav", 1, 300), writeRamp ("b.wav", 2, 5000), writeRamp ("c.wav", 4, 900) };

    std::atomic<bool> running { true };
    std::atomic<juce::int64> blocksRendered { 0 };
    std::atomic<juce::int64> lastRestartBlock { -1 };

    // The audio thread itself records the block in which pad 0 started again from its beginning:
    // a count read on this thread after the trigger can come any number of blocks late.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, blockSize);
        juce::dsp::AudioBlock<float> block (out);
        while (running)
        {
            out.clear();
            pads.renderPads (block);
            // A position of exactly one block length after a block means that the block began at
            // frame 0. The index is stored before the count goes up, so whoever sees the new count
            // also sees a restart in that block.
            if (pads.slots[0].position.load() == blockSize)
                lastRestartBlock = blocksRendered.load();
            ++blocksRendered;
            std::this_thread::yield();
        }
    });

    const auto waitForBlock = [&] (juce::int64 count)
    {
        while (blocksRendered < count)
            std::this_thread::yield();
    };

    // The fixed seed repeats the same operations and waits in every run; how they interleave with
    // the audio thread still varies.
    std::mt19937 random (7);
    int lostTriggers = 0, checkedTriggers = 0;

    for (int round = 0; round < 300; ++round)
    {
        // Gives 1 to 7: pad 0 is left out, because a load or clear there would disturb the
        // position being checked.
        const auto pad = 1 + (int) (random() % 7);
        switch (random() % 4)
        {
            case 0:  pads.loadPadSample (pad, shortFiles[random() % 3]); break;
            case 1:  pads.clearPad (pad); break;
            default: pads.setPadLoop (pad, random() % 2 == 0); pads.triggerPad (pad); break;
        }

        // Let pad 0 run on for a while, then restart it.
        waitForBlock (blocksRendered + 20 + (juce::int64) (random() % 20));

        // Blocks before the first count were done before the trigger began; the block after the
        // one under way at the second count began after it returned, so it cannot miss the trigger.
        const auto firstPossible = blocksRendered.load();
        // Say the count is 100 before the trigger and 101 after it: the restart may then fall in
        // block 100, 101 or 102, and waiting for a count of 103 makes sure block 102 is done.
        pads.triggerPad (0);
        const auto lastPossible = blocksRendered.load() + 1;
        waitForBlock (lastPossible + 1);

        const auto restart = lastRestartBlock.load();
        ++checkedTriggers;
        // A lost trigger leaves the index of an earlier round, which lies below the window because
        // at least 20 blocks have passed since.
        if (restart < firstPossible || restart > lastPossible)
            ++lostTriggers;
    }

    running = false;
    // The thread uses this test's locals and pads by reference, so it must have ended before they
    // go; destroying a std::thread that is still joinable would also end the program.
    audio.join();

    EXPECT_EQ (checkedTriggers, 300);
    EXPECT_EQ (lostTriggers, 0);
    EXPECT_TRUE (pads.slots[0].playing);
}
