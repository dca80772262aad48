/*
 * Feeds a deck signal through SpinBack block by block and checks the rewind against its speed law:
 * it starts at 8 times backwards, decays exponentially and ends below 0.008. Constant input
 * exposes the length, since the output stays non-zero until the end, and a ramp exposes the
 * position, since each value names its place in the history. Other tests compare two instances fed
 * alike, where one gets an extra start or may rest over silence. Each block goes into the history
 * before the spin-back plays over it.
 */
#include "engine/dsp/SpinBack.h"
#include "RestComparison.h"
#include "support/AllocationGuard.h"
#include "support/NoiseSignal.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    constexpr double rate = 48000.0;

    void prepare (SpinBack& spinBack)  { spinBack.prepare ({ rate, 512, 2 }); }

    /** One deck block: the history is written, then the spin-back plays over it. */
    void runBlock (SpinBack& spinBack, juce::dsp::AudioBlock<float> block)
    {
        // Process works in place, so the opposite order would record the spin-back's own output
        // instead of the deck's signal.
        spinBack.writeHistory (block);
        spinBack.process (block);
    }

    void run (SpinBack& spinBack, juce::AudioBuffer<float>& audio, int blockSize = 512)
    {
        juce::dsp::AudioBlock<float> all (audio);
        // The last block is cut to what remains, so a run ends exactly at the buffer's length and
        // a control set between two runs takes effect at that sample.
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            runBlock (spinBack, all.getSubBlock ((size_t) start, (size_t) juce::jmin (blockSize, audio.getNumSamples() - start)));
    }

    juce::AudioBuffer<float> dc (int samples)
    {
        return TestWav::render ({ TestWav::Shape::dc, 0.0, 0.5f, 0 }, 2, samples, rate);
    }

    /** Samples until the speed, starting at 8 and shrinking by exp(-1 / (rate × seconds)) each
        sample, falls below 0.008. */
    double impliedLength (double timeConstantSeconds)
    {
        // ln(1000) is about 6.908, which gives roughly 106,103 samples (2.2 s) at 0.32 s and
        // 26,526 (0.55 s) at 0.08 s.
        return std::log (8.0 / 0.008) * rate * timeConstantSeconds;
    }

    int firstZero (const juce::AudioBuffer<float>& audio)
    {
        // Only the first channel is searched, for an exact zero. This works on constant input,
        // where no zero crossing can be mistaken for the end.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) == 0.0f)
                return i;
        return -1;
    }
}

TEST (SpinBack, EndsAfterTheImpliedLengthReleasedOrNot)
{
    struct Case { const char* what; bool released; double timeConstant; };
    const Case cases[] = { { "held", false, 0.32 }, { "released at once", true, 0.08 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SpinBack spinBack;
        prepare (spinBack);
        // The held rewind travels about 8 × 15,360 = 122,900 samples, some 2.6 s, so five seconds
        // of history keep it within the constant signal throughout.
        auto history = dc (5 * (int) rate);
        run (spinBack, history);

        spinBack.start();
        spinBack.released = c.released;
        EXPECT_EQ (spinBack.active.load(), 1);
        // The speed is published by start itself, before any block is processed; the minus sign
        // means backwards.
        EXPECT_EQ (spinBack.speed.load(), -8.0);

        // A steady history shows the level directly: it never reaches zero until the end.
        auto audio = dc (3 * (int) rate);
        run (spinBack, audio);
        const auto end = firstZero (audio);
        EXPECT_NEAR (end, impliedLength (c.timeConstant), 1.0);
        // Rounds up to the block boundary. An end at sample 106,103 lies in the block that stops
        // at 106,496, so 393 samples must be silent before the deck is heard again.
        const auto blockEnd = (end / 512 + 1) * 512;
        EXPECT_EQ (SignalMeter::peak (audio.getReadPointer (0, end), blockEnd - end), 0.0)
            << "silent from the ending sample to the end of its block";
        EXPECT_EQ (audio.getSample (0, blockEnd), 0.5f) << "then the deck passes again";
        EXPECT_EQ (spinBack.active.load(), 0);
        EXPECT_TRUE (spinBack.done.load());
        EXPECT_EQ (spinBack.speed.load(), 0.0);
    }
}

TEST (SpinBack, ReleasingMidwayShortensTheRest)
{
    SpinBack spinBack;
    prepare (spinBack);
    auto history = dc (5 * (int) rate);
    run (spinBack, history);
    spinBack.start();

    auto first = dc (24000);
    run (spinBack, first);
    ASSERT_EQ (spinBack.active.load(), 1);
    spinBack.released = true;

    auto rest = dc (2 * (int) rate);
    run (spinBack, rest);
    // Speed 8 decayed for 24,000 samples at 0.32 s, then the 80 ms constant takes it below 0.008.
    const auto speedAtRelease = 8.0 * std::exp (-24000.0 / (rate * 0.32));
    // After 0.5 s the speed has dropped to 8 × e^-1.5625 = 1.68, and from there the short constant
    // needs about 20,526 samples. Held on, the rewind would have taken some 82,100 more.
    EXPECT_NEAR (firstZero (rest), std::log (speedAtRelease / 0.008) * rate * 0.08, 1.0);
}

TEST (SpinBack, PlaysTheRecentPastBackwardsAtEightTimesSpeed)
{
    SpinBack spinBack;
    prepare (spinBack);

    // A rising ramp as history: reading backwards makes the values fall.
    const int length = 4 * (int) rate;
    juce::AudioBuffer<float> history (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            history.setSample (ch, i, (float) i / (float) length);
    // The whole ramp is written in one call and process is called without another write, so the
    // ramp's last sample is still the newest when the rewind begins. Going through runBlock would
    // first put the silent block on top of it.
    spinBack.writeHistory (juce::dsp::AudioBlock<const float> (history));
    spinBack.start();

    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    spinBack.process (juce::dsp::AudioBlock<float> (audio));

    // Two samples behind the newest one, then eight samples further back each sample.
    const auto decay = std::exp (-1.0 / (rate * 0.32));
    double position = length - 2, speed = -8.0;
    for (int i = 0; i < 256; ++i)
    {
        // The speed decays before the position moves, so the first sample is read almost exactly
        // 10 behind the end of the ramp: 2 for the starting point and 8 for the step.
        speed *= decay;
        position += speed;
        // Positions are fractional, but between two ramp samples the value is still position /
        // length. The tolerance equals about two samples of position.
        EXPECT_NEAR (audio.getSample (0, i), position / length, 1.0e-5) << i;
        EXPECT_EQ (audio.getSample (1, i), audio.getSample (0, i));
    }
}

TEST (SpinBack, StartWhileRunningChangesNothingAndIdleBlocksPass)
{
    // The twin gets the same input and a single start, so it shows what an undisturbed rewind
    // sounds like.
    SpinBack spinBack, twin;
    prepare (spinBack);
    prepare (twin);

    const auto input = TestWav::render ({ TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, (int) rate, rate);
    auto idle = input;
    run (spinBack, idle);
    EXPECT_EQ (std::memcmp (idle.getReadPointer (0), input.getReadPointer (0), sizeof (float) * (size_t) input.getNumSamples()), 0)
        << "an idle spin-back only listens";
    auto idleTwin = input;
    run (twin, idleTwin);

    spinBack.start();
    twin.start();
    // A quarter of a second in, the speed has fallen to about 3.7. A restart would throw it back
    // to 8 and show in the samples that follow.
    auto a = dc (12000), b = dc (12000);
    run (spinBack, a);
    run (twin, b);

    spinBack.start();  // ignored: one is already running
    auto a2 = dc (48000), b2 = dc (48000);
    run (spinBack, a2);
    run (twin, b2);
    EXPECT_EQ (std::memcmp (a2.getReadPointer (0), b2.getReadPointer (0), sizeof (float) * 48000), 0);
    // Only 60,000 of about 106,100 samples have passed, so both are still running and the speeds
    // compared aren't just two zeros.
    EXPECT_EQ (spinBack.speed.load(), twin.speed.load());
}

TEST (SpinBack, RewindingNeverAllocates)
{
    SpinBack spinBack;
    prepare (spinBack);
    auto audio = dc (512);

    AllocationGuard guard;
    spinBack.start();
    // 300 blocks are 153,600 samples, more than the full rewind, so the ending and the return to
    // idle run under the guard as well.
    for (int i = 0; i < 300; ++i)
        runBlock (spinBack, juce::dsp::AudioBlock<float> (audio));
    EXPECT_TRUE (spinBack.done.load());
}

TEST (SpinBack, HistoryWritesRestOverSilenceAndTheRewindPlaysWhatTheFullPathKept)
{
    // A low rate keeps the 30 s history short. Sound, silence past the history's length, sound
    // again (its first sample ending a block), then a spin-back that reads back over the new sound
    // into the rested stretch.
    constexpr double lowRate = 4000.0;
    // At 4 kHz the 30 s history holds 120,000 samples and the silence lasts 122,000, so none of
    // the first sound is left. The rewind starts 4,000 samples into the new sound and travels
    // about 10,200 back, well past its beginning into the silence.
    constexpr int signalEnd = 8000, signalAgain = 130000, startAt = 134000, total = 200000;

    for (const int blockSize : { 512, 37 })
    {
        SCOPED_TRACE (blockSize);
        SpinBack resting, full;
        // This instance writes the history in full throughout and serves as the yardstick for the
        // resting one.
        full.setRestAllowed (false);
        resting.prepare ({ lowRate, 512, 2 });
        full.prepare ({ lowRate, 512, 2 });

        auto input = makeNoise (2, total, 0.8f, 31);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clear (input.getWritePointer (ch, signalEnd), signalAgain - signalEnd);

        // Each instance needs its own copy, because blocks are processed in place.
        juce::AudioBuffer<float> outputs[] { input, input };
        bool restedBeforeTheSound = false;

        // A fatal assertion inside the helper returns from the helper alone; this wrapper makes it
        // end the test as well.
        ASSERT_NO_FATAL_FAILURE (restedBeforeTheSound = compareRestWithFullPath (
            resting, full, { { blockSize }, signalAgain, total },
            [&] (int start, int n)
            {
                for (auto* spinBack : { &resting, &full })
                    if (start <= startAt && startAt < start + n)
                        spinBack->start();
            },
            [&] (SpinBack& spinBack, int k, int start, int n)
            {
                runBlock (spinBack, juce::dsp::AudioBlock<float> (outputs[k]).getSubBlock ((size_t) start, (size_t) n));
            },
            noRestChecks(), "a block with sound in it is written"));

        // Without a rest before the new sound, both instances would have taken the same path and
        // their equality would prove nothing.
        EXPECT_TRUE (restedBeforeTheSound);
        EXPECT_TRUE (resting.done.load()) << "the spin-back ran to its end";

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
