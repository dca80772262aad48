/*
 * Checks a high-pass filter with an adjustable cutoff by running generated tones and clicks
 * through it in place. The gain tests share gainDb, which resets the filter, feeds it one second
 * of sine and measures what is left. A new cutoff is taken up by later processing, so the order of
 * setFrequency, prepare and process matters and is varied between tests.
 */
#include "engine/dsp/MicHighPass.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    constexpr int blockSize = 512;

    /** Level in dB of a unit sine at `frequency` after the filter, measured once it has settled. */
    double gainDb (MicHighPass& filter, double frequency, double rate)
    {
        // Clears what the previous tone left behind. A cutoff set just before must survive this,
        // as the tests call setFrequency and then measure.
        filter.reset();
        auto tone = TestWav::render ({ TestWav::Shape::sine, frequency, 1.0f }, 1, (int) rate, rate);

        for (int start = 0; start < tone.getNumSamples(); start += blockSize)
            filter.process (tone.getWritePointer (0, start), juce::jmin (blockSize, tone.getNumSamples() - start));

        // Skips the first quarter second, 12000 samples at 48 kHz, so the onset does not count.
        const int settled = (int) rate / 4;
        return SignalMeter::decibels (SignalMeter::toneLevel (tone, 0, frequency, rate, settled));
    }
}

TEST (MicHighPass, LimitsTheCutoffTo40To400Hz)
{
    // Out-of-range values go to the nearer limit, infinity included, while NaN has no nearer limit
    // and gives the default.
    const struct { float requested, stored; } cases[] = {
        { 20.0f, 40.0f }, { 1000.0f, 400.0f }, { 40.0f, 40.0f }, { 120.0f, 120.0f }, { 400.0f, 400.0f },
        { -5.0f, 40.0f }, { std::numeric_limits<float>::infinity(), 400.0f },
        { std::numeric_limits<float>::quiet_NaN(), MicHighPass::defaultFrequency },
    };

    MicHighPass filter;
    filter.prepare (48000.0);

    for (auto c : cases)
    {
        filter.setFrequency (c.requested);
        EXPECT_EQ (filter.getFrequency(), c.stored) << c.requested;
    }
}

TEST (MicHighPass, At120HzCutsAnOctaveBelowBy12dBAndPassesTheVoice)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        MicHighPass filter;
        filter.setFrequency (120.0f);
        filter.prepare (rate);

        // The figures fit a second-order Butterworth curve: an octave below the cutoff the loss is
        // 10 * log10(1 + 2^4) = 12.3 dB, and at the cutoff 10 * log10(2) = 3 dB.
        EXPECT_NEAR (gainDb (filter, 60.0, rate), -12.3, 0.5) << rate;
        EXPECT_NEAR (gainDb (filter, 120.0, rate), -3.0, 0.3) << rate;
        EXPECT_NEAR (gainDb (filter, 1000.0, rate), 0.0, 0.1) << rate;
    }
}

TEST (MicHighPass, ANewCutoffReachesTheAudioThreadAtItsNextBlock)
{
    constexpr double rate = 48000.0;
    MicHighPass filter;
    filter.prepare (rate);   // 120 Hz, the default
    EXPECT_NEAR (gainDb (filter, 120.0, rate), -3.0, 0.3);

    filter.setFrequency (400.0f);
    EXPECT_NEAR (gainDb (filter, 400.0, rate), -3.0, 0.3);
    // On the same curve 120 Hz under a 400 Hz cutoff loses about 20.9 dB, so the old cutoff must
    // be gone.
    EXPECT_LT (gainDb (filter, 120.0, rate), -20.0);
}

TEST (MicHighPass, PrepareUsesTheCutoffSetBeforeAndDropsSetsForTheOldRate)
{
    MicHighPass filter;
    filter.setFrequency (300.0f);    // before any rate: only stored
    filter.prepare (44100.0);
    filter.setFrequency (200.0f);    // waits, designed for 44.1 kHz
    filter.prepare (96000.0);        // must not be undone by that waiting set

    // Coefficients designed for 44.1 kHz but run at 96 kHz would put the cutoff near 435 Hz, and
    // 200 Hz would then lose far more than 3 dB.
    EXPECT_NEAR (gainDb (filter, 200.0, 96000.0), -3.0, 0.3);
}

TEST (MicHighPass, ProcessNeverAllocatesAndStaysFinite)
{
    MicHighPass filter;
    filter.prepare (48000.0);
    auto noise = TestWav::render ({ TestWav::Shape::impulseTrain, 0.0, 1.0f, 64 }, 1, blockSize, 48000.0);

    for (float hz : { 40.0f, 400.0f, 120.0f })
    {
        filter.setFrequency (hz);
        // Starts after setFrequency, so it covers process picking up the new cutoff but not the
        // setter.
        AllocationGuard guard;
        filter.process (noise.getWritePointer (0), blockSize);
    }

    EXPECT_TRUE (SignalMeter::allFinite (noise));
}

TEST (MicHighPass, StateIsSnappedToZeroSoSilenceComesOutExactlySilent)
{
    constexpr double rate = 48000.0;
    MicHighPass filter;
    filter.setFrequency (40.0f);   // the slowest decay
    filter.prepare (rate);

    juce::AudioBuffer<float> block (1, blockSize);
    block.clear();
    block.setSample (0, 0, 1.0f);
    filter.process (block.getWritePointer (0), blockSize);

    // A quarter of a second after a click the state is far below 1e-8 but still a normal float.
    for (int i = 0; i < (int) rate / 4 / blockSize; ++i)
    {
        // Filtering is in place, so the buffer holds the last output and must be silenced before
        // it serves as input again.
        block.clear();
        filter.process (block.getWritePointer (0), blockSize);
    }

    block.clear();
    filter.process (block.getWritePointer (0), blockSize);
    EXPECT_EQ (block.getMagnitude (0, 0, blockSize), 0.0f);
}
