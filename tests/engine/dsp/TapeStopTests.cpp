/*
 * Drives the tape stop through its public flags and speed, as its owner would, and checks what
 * comes out: an exact pass at normal speed, a falling pitch and fade during a brake, silence
 * afterwards, and a clean return by restart or reset. A brake or restart moves the speed a fixed
 * step per sample, so events are placed by counting samples, 43200 for a full brake. Two tests go
 * further and compare sample for sample, one against a plain reference written here, the other
 * against a second instance that is not allowed to rest.
 */
#include "engine/dsp/TapeStop.h"
#include "RestComparison.h"
#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    constexpr double rate = 48000.0;
    // Speed falls by this over 48000 each sample, about 2.315e-5. It lies slightly above 1 / 0.9,
    // so the speed has reached 0 after 43200 steps and not one later.
    constexpr double engineBrakeRate = 1.1111111405455043;  // 1 / 0.9 taken in single precision
    constexpr int brakeSamples = 43200;                     // 0.9 s at 48 kHz

    void prepare (TapeStop& tapeStop)
    {
        tapeStop.prepare ({ rate, 512, 2 });
        tapeStop.brakeRate = engineBrakeRate;
    }

    void brake (TapeStop& tapeStop)
    {
        tapeStop.stopping = true;
        tapeStop.starting = false;
        // The lower limit gives a brake on a stopped deck some speed to lose: 0.01 lasts about 432
        // samples. A running deck keeps the speed it has.
        tapeStop.speed = juce::jmax (0.01, tapeStop.speed.load());
    }

    /** Runs the whole buffer through in blocks of `blockSize`. */
    void run (TapeStop& tapeStop, juce::AudioBuffer<float>& audio, int blockSize = 512)
    {
        juce::dsp::AudioBlock<float> all (audio);
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            tapeStop.process (all.getSubBlock ((size_t) start,
                                               (size_t) juce::jmin (blockSize, audio.getNumSamples() - start)));
    }

    juce::AudioBuffer<float> render (TestWav::Shape shape, int samples, double frequency = 1000.0)
    {
        return TestWav::render ({ shape, frequency, 0.5f, 0 }, 2, samples, rate);
    }

}

TEST (TapeStop, AtNormalSpeedTheDeckPassesBitForBit)
{
    // The lengths include single samples and blocks that don't divide the signal evenly, so the
    // last block is often shorter. Five seconds also outlast a history of four, the size the
    // reference below uses, so the ring has to wrap.
    for (const auto blockSize : { 1, 37, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        TapeStop tapeStop;
        prepare (tapeStop);
        const auto input = render (TestWav::Shape::sine, 5 * (int) rate, 997.0);
        auto audio = input;
        run (tapeStop, audio, blockSize);
        EXPECT_TRUE (bitIdentical (audio, input));
    }

    TapeStop disabled;
    prepare (disabled);
    brake (disabled);
    disabled.enabled = false;
    const auto input = render (TestWav::Shape::sine, 4800);
    auto audio = input;
    run (disabled, audio);
    EXPECT_TRUE (bitIdentical (audio, input)) << "switched off, even a brake passes the deck untouched";
}

TEST (TapeStop, ABrakeFromFullSpeedStopsAfterPointNineSecondsAndStaysSilent)
{
    TapeStop tapeStop;
    prepare (tapeStop);
    // The warm-up fills the history with the same steady level, so the slowing head never reads
    // the zeros from before the signal, which would look like an early fade.
    auto warmUp = render (TestWav::Shape::dc, 4800);
    run (tapeStop, warmUp);

    brake (tapeStop);
    auto audio = render (TestWav::Shape::dc, brakeSamples + 9600);
    run (tapeStop, audio);

    // A steady input shows the level directly: full until the speed falls below 0.15, then the fade.
    const auto* left = audio.getReadPointer (0);
    // Only an exact zero counts as silence. The search gives an index, so for a count of samples
    // one is added below.
    int firstSilent = -1;
    for (int i = 0; i < audio.getNumSamples() && firstSilent < 0; ++i)
        if (left[i] == 0.0f)
            firstSilent = i;

    EXPECT_NEAR (firstSilent + 1, brakeSamples, 1) << "silent from the sample the speed reaches 0";
    EXPECT_EQ (SignalMeter::peak (left + firstSilent, audio.getNumSamples() - firstSilent), 0.0);
    EXPECT_TRUE (tapeStop.done.load());
    EXPECT_FALSE (tapeStop.stopping.load());
    EXPECT_EQ (tapeStop.speed.load(), 0.0);

    // The speed falls to 0.15 after 85 % of the brake, at about sample 36720. The checks keep 10
    // samples away from that point on both sides.
    const auto fadeStart = (int) (brakeSamples * 0.85);
    EXPECT_NEAR (SignalMeter::peak (left, fadeStart - 10), 0.5, 1.0e-6);
    EXPECT_NEAR (*std::min_element (left, left + fadeStart - 10), 0.5f, 1.0e-6f);
    EXPECT_LT (left[fadeStart + 10], 0.5f);
    // The index is 43199 - 3240 = 39959, the 39960th step, where the speed is 1 - 0.925 = 0.075.
    // That is half of 0.15, so the raised cosine gives 0.5 and the level is 0.25.
    EXPECT_NEAR (left[brakeSamples - 1 - (brakeSamples - fadeStart) / 2], 0.5f * 0.5f, 0.01f)
        << "halfway down the raised cosine at speed 0.075";
}

TEST (TapeStop, DuringTheBrakeATonesPitchFallsWithTheSpeed)
{
    TapeStop tapeStop;
    prepare (tapeStop);
    // The 4800 samples hold exactly 100 periods of 1 kHz, so the tone that follows joins on
    // without a jump in phase.
    auto warmUp = render (TestWav::Shape::sine, 4800);
    run (tapeStop, warmUp);

    brake (tapeStop);
    // The history holds the tone that kept arriving, so every read is the same 1 kHz played slower.
    auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f, 0 }, 2, brakeSamples, rate);
    run (tapeStop, audio);

    for (const auto speed : { 0.9, 0.75, 0.5, 0.3 })
    {
        SCOPED_TRACE (speed);
        // The speed falls evenly, so the window's mean speed is the one at its centre: 0.75 is
        // reached at sample 10800. In 1920 samples it changes by about 0.044, and even around 0.3
        // it stays clear of the fade.
        const auto centre = (int) ((1.0 - speed) * brakeSamples);
        const int window = 1920;
        const auto frequency = SignalMeter::zeroCrossingFrequency (audio.getReadPointer (0, centre - window / 2),
                                                                    window, rate);
        EXPECT_NEAR (frequency, 1000.0 * speed, 1000.0 * speed * 0.02);
    }
}

TEST (TapeStop, SpeedingUpAndResetReturnToNormalRunning)
{
    TapeStop tapeStop;
    prepare (tapeStop);
    brake (tapeStop);
    auto audio = render (TestWav::Shape::sine, brakeSamples + 480);
    run (tapeStop, audio);
    ASSERT_TRUE (tapeStop.done.load());

    // Setting this flag is enough, because the finished brake has already cleared stopping. From 0
    // the climb takes as long as the brake did, and the 480 extra samples leave room for its end.
    tapeStop.starting = true;
    auto more = render (TestWav::Shape::sine, brakeSamples + 480);
    run (tapeStop, more);
    EXPECT_EQ (tapeStop.speed.load(), 1.0);
    EXPECT_FALSE (tapeStop.starting.load());
    EXPECT_FALSE (tapeStop.done.load()) << "a restart that reached full speed clears done";

    // After a brake, a reset (as when the deck starts again) reports at once and then passes the deck.
    brake (tapeStop);
    // The buffer still holds the output of the first brake. Only its length matters here, as it
    // has to outlast the second one.
    run (tapeStop, audio);
    ASSERT_TRUE (tapeStop.done.load());
    tapeStop.reset();
    // The flags are read before another block is processed, so the reset itself must have cleared
    // them.
    EXPECT_FALSE (tapeStop.done.load());
    EXPECT_FALSE (tapeStop.stopping.load());

    const auto input = render (TestWav::Shape::sine, 4800, 440.0);
    auto passed = input;
    run (tapeStop, passed);
    EXPECT_TRUE (bitIdentical (passed, input));
    EXPECT_EQ (tapeStop.speed.load(), 1.0);
}

TEST (TapeStop, WildWordsNeverLeaveTheOutputNonFinite)
{
    const double cases[][2] = { { std::numeric_limits<double>::quiet_NaN(), 1.0 },
                                { 1.0, std::numeric_limits<double>::infinity() },
                                { -3.0, 1.0e300 },
                                { 1.0e300, -1.0 } };
    for (const auto& c : cases)
    {
        TapeStop tapeStop;
        prepare (tapeStop);
        // These are written directly instead of through brake(), which would raise a speed of -3
        // to 0.01 and so hide the case. The set covers NaN, an infinite rate, a huge one, and a
        // negative one that makes the brake speed up.
        tapeStop.speed = c[0];
        tapeStop.brakeRate = c[1];
        tapeStop.stopping = true;
        auto audio = render (TestWav::Shape::sine, 9600);
        run (tapeStop, audio);
        EXPECT_TRUE (SignalMeter::allFinite (audio));
    }
}

TEST (TapeStop, BrakingNeverAllocates)
{
    TapeStop tapeStop;
    prepare (tapeStop);
    auto audio = render (TestWav::Shape::sine, 512);

    // Preparing and rendering may allocate, so both come before the guard. The 100 blocks make
    // 51200 samples and take in the whole brake and the silence after it; the last block covers
    // normal running after a reset.
    AllocationGuard guard;
    brake (tapeStop);
    for (int i = 0; i < 100; ++i)
        tapeStop.process (juce::dsp::AudioBlock<float> (audio));
    tapeStop.reset();
    tapeStop.process (juce::dsp::AudioBlock<float> (audio));
}

namespace
{
    /** The brake as it was computed, sample by sample: the reference for the block-wise pass at
        normal speed. */
    struct SampleBySampleTapeStop
    {
        explicit SampleBySampleTapeStop (int length) : history (2, length) { history.clear(); }

        void process (juce::AudioBuffer<float>& audio, int start, int count)
        {
            const auto length = history.getNumSamples();
            const auto step = brakeRate / rate;

            for (int i = start; i < start + count; ++i)
            {
                // Writing comes before reading: at normal speed both positions are equal at this
                // point, so the head picks up the sample just stored and the deck passes without
                // delay.
                for (int ch = 0; ch < 2; ++ch)
                    history.setSample (ch, writeIndex, audio.getSample (ch, i));
                writeIndex = writeIndex + 1 >= length ? 0 : writeIndex + 1;

                // The speed moves before the sample is read, so the sample on which it reaches 0
                // is already silent. Clamping to exactly 0 or 1 removes the last step's overshoot
                // and ends the movement.
                if (stopping)
                {
                    speed -= step;
                    if (speed <= 0.0) { speed = 0.0; stopping = false; }
                }
                else if (starting)
                {
                    speed += step;
                    if (speed >= 1.0) { speed = 1.0; starting = false; }
                }

                const auto whole = std::floor (readPosition);
                auto index = (int) std::fmod (whole, (double) length);
                if (index < 0)
                    index += length;
                const auto next = index + 1 >= length ? 0 : index + 1;
                const auto fraction = (float) (readPosition - whole);
                const auto s = std::abs (speed);
                // Full level down to a speed of 0.15, then a raised cosine: 0.5 at 0.075 and 0 at
                // a standstill, where the head would otherwise hold one sample as a constant
                // level.
                const auto level = s >= 0.15 ? 1.0f : (float) ((1.0 - std::cos (3.1415927 * s / 0.15)) * 0.5);

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto* h = history.getReadPointer (ch);
                    // On a whole position the stored sample is returned as it is, with no
                    // arithmetic on its neighbour, which keeps normal running exact.
                    const auto value = fraction == 0.0f ? h[index] : h[next] * fraction + h[index] * (1.0f - fraction);
                    audio.setSample (ch, i, value * level);
                }

                // The head advances by the current speed, so it falls behind the writer during a
                // brake and keeps that distance once the speed is back at 1.
                readPosition = std::fmod (readPosition + speed, (double) length);
                if (readPosition < 0.0)
                    readPosition += length;
            }
        }

        juce::AudioBuffer<float> history;
        int writeIndex = 0;
        double readPosition = 0.0, speed = 1.0, brakeRate = engineBrakeRate;
        bool stopping = false, starting = false;
    };
}

TEST (TapeStop, BlocksAtNormalSpeedGiveTheSampleBySampleValues)
{
    // Normal running, a brake, a restart (after which the head trails the deck on a fractional
    // position), then a reset and normal running again, in blocks of several lengths.
    TapeStop tapeStop;
    prepare (tapeStop);
    // The history holds 192000 samples, more than the 150000 processed, so the writer never comes
    // round to what the trailing head still has to read.
    SampleBySampleTapeStop reference ((int) (rate * 4.0));

    constexpr int total = 150000;
    auto actual = makeNoise (2, total, 0.8f, 17);
    auto expected = actual;
    const int blocks[] = { 64, 37, 1, 512, 300 };

    for (int start = 0, b = 0; start < total; ++b)
    {
        const auto count = juce::jmin (blocks[b % 5], total - start);

        if (start >= 20000 && start < 20000 + count)
        {
            brake (tapeStop);
            // The reference gets the same flag and the same lower limit on speed as brake() sets,
            // at the start of the same block. The brake is over well before sample 70000, so the
            // restart climbs from a standstill.
            reference.stopping = true;
            reference.speed = juce::jmax (0.01, reference.speed);
        }
        else if (start >= 70000 && start < 70000 + count)
        {
            tapeStop.starting = true;
            reference.starting = true;
        }
        else if (start >= 120000 && start < 120000 + count)
        {
            tapeStop.reset();
            reference = SampleBySampleTapeStop ((int) (rate * 4.0));
        }

        tapeStop.process (juce::dsp::AudioBlock<float> (actual).getSubBlock ((size_t) start, (size_t) count));
        reference.process (expected, start, count);
        start += count;
    }

    // Equality is exact here, with no tolerance, so the block pass must do the same arithmetic in
    // the same order wherever it isn't a plain copy.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (expected.getSample (ch, i), actual.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (TapeStop, RestsOverSilenceAndMatchesTheFullPathSampleForSample)
{
    // Silence past the history's length, a brake and a reset inside it, more silence, then sound
    // (its first sample ending a block) and a second brake.
    constexpr int signalEnd = 9600, brakeAt = 210000, resetAt = 260000;
    constexpr int signalAgain = 300000, brakeAgainAt = 302000, total = 360000;

    for (const int blockSize : { 512, 37 })
    {
        SCOPED_TRACE (blockSize);
        TapeStop resting, full;
        full.setRestAllowed (false);
        prepare (resting);
        prepare (full);

        auto input = makeNoise (2, total, 0.8f, 23);
        // Silence from 9600 fills a history of 192000 samples by 201600, which leaves 8400 samples
        // before the brake in which the instance can come to rest.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clear (input.getWritePointer (ch, signalEnd), signalAgain - signalEnd);

        // Each instance works in place on its own copy, chosen by k, so neither sees the other's
        // output.
        juce::AudioBuffer<float> outputs[] { input, input };
        bool restedBeforeTheBrake = false, restedBeforeTheSound = false;

        ASSERT_NO_FATAL_FAILURE (restedBeforeTheSound = compareRestWithFullPath (
            resting, full, { { blockSize }, signalAgain, total },
            [&] (int start, int n)
            {
                for (auto* tapeStop : { &resting, &full })
                {
                    // Both instances get the event at the start of the block that contains its
                    // sample, so it falls on the same sample for both. The first brake ends near
                    // 253200, before the reset at 260000.
                    if ((start <= brakeAt && brakeAt < start + n) || (start <= brakeAgainAt && brakeAgainAt < start + n))
                        brake (*tapeStop);

                    if (start <= resetAt && resetAt < start + n)
                        tapeStop->reset();
                }
            },
            [&] (TapeStop& tapeStop, int k, int start, int n)
            {
                tapeStop.process (juce::dsp::AudioBlock<float> (outputs[k]).getSubBlock ((size_t) start, (size_t) n));
            },
            [&] (int start, int n)
            {
                // Each block that ends by the brake overwrites this, so what remains is the state
                // after the last one before it. A rest that began and was lost again would not
                // count.
                if (start + n <= brakeAt)
                    restedBeforeTheBrake = resting.isResting();
            }));

        EXPECT_TRUE (restedBeforeTheBrake);
        EXPECT_TRUE (restedBeforeTheSound) << "again after the reset";
        // The second brake starts at about 302000 and needs 43200 samples, so it ends near 345200,
        // inside the 360000 of the run.
        EXPECT_TRUE (resting.done.load()) << "the second brake ran to its end";

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
