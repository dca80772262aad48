/*
 * Drives a feedback suppressor with generated tones, silence, noise and bad values, then checks
 * both the samples it returns and the state it exposes. The helpers prepare and enable a killer,
 * pass it audio in blocks that it changes in place, and count its notches. State carries over
 * between calls: the killer keeps its counters and notches, and a tone keeps its phase, so a
 * test's sequence of renders forms one continuous signal. Sample counts are therefore chosen
 * against the 256-sample analysis step, the 1,024-sample ring and the 61,440-sample hold.
 */
#include "engine/dsp/FeedbackKiller.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    // 46.875 Hz at this rate. A tone at a whole multiple completes whole cycles in 1,024 samples,
    // so its peak sits on one bin and the expected frequency is exact.
    constexpr double binWidth = rate / 1024.0;

    /** A sine that keeps its phase from one call to the next, as feedback would. */
    struct Tone
    {
        double frequency;
        float amplitude = 0.5f;
        double phase = 0.0;

        std::vector<float> next (int numSamples)
        {
            std::vector<float> samples ((size_t) numSamples);
            const auto step = juce::MathConstants<double>::twoPi * frequency / rate;

            for (auto& s : samples)
            {
                s = (float) (amplitude * std::sin (phase));
                phase += step;
            }

            return samples;
        }
    };

    void render (FeedbackKiller& killer, std::vector<float>& samples, int blockSize = 256)
    {
        // The last block may be short: 70,000 samples in blocks of 512 make 136 full blocks and
        // one of 368.
        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
            killer.process (samples.data() + start, (int) std::min ((size_t) blockSize, samples.size() - start));
    }

    std::vector<float> renderTone (FeedbackKiller& killer, Tone& tone, int numSamples)
    {
        auto samples = tone.next (numSamples);
        render (killer, samples);
        return samples;
    }

    // Blocks of 512 span two analysis steps, so a single process call has to cope with more than
    // one.
    void renderSilence (FeedbackKiller& killer, int numSamples)
    {
        std::vector<float> silence ((size_t) numSamples, 0.0f);
        render (killer, silence, 512);
    }

    void prepareEnabled (FeedbackKiller& killer, int sensitivity = 1)
    {
        killer.prepare (rate);
        killer.enabled = true;
        killer.sensitivity = sensitivity;
    }

    // Counts by depth rather than by the active flag, so a released notch still counts until it
    // has faded below 0.001.
    int notchesInUse (const FeedbackKiller& killer)
    {
        int count = 0;
        for (int i = 0; i < FeedbackKiller::numNotches; ++i)
            count += killer.getNotch (i).depth >= 0.001f ? 1 : 0;
        return count;
    }
}

TEST (FeedbackKiller, SteadySineIsNotchedAtTheFourthAnalysisAndSuppressed)
{
    FeedbackKiller killer;
    prepareEnabled (killer);
    Tone tone { 21 * binWidth };

    renderTone (killer, tone, 3 * 256);
    EXPECT_EQ (notchesInUse (killer), 0) << "three analyses are not enough";
    EXPECT_EQ (killer.getPeakCounter (21), 3);

    renderTone (killer, tone, 256);
    ASSERT_EQ (notchesInUse (killer), 1);
    EXPECT_FLOAT_EQ (killer.getNotch (0).frequency, 984.375f);
    EXPECT_FLOAT_EQ (killer.lastDetectedFrequency.load(), 984.375f);
    EXPECT_EQ (killer.getNotch (0).active, 1.0f);

    // The first 3,000 samples let the notch settle. The 4,096 measured after them hold exactly 84
    // cycles of the tone, and -40 dB against its amplitude of 0.5 means a level under 0.005.
    const auto output = renderTone (killer, tone, 3000 + 4096);
    const auto after3000 = SignalMeter::toneLevel (output.data() + 3000, 4096, tone.frequency, rate);
    EXPECT_LT (SignalMeter::decibels (after3000, 0.5), -40.0);
    EXPECT_GT (killer.getNotch (0).depth, 0.999f);
    EXPECT_EQ (notchesInUse (killer), 1) << "the same peak keeps its one notch";
}

TEST (FeedbackKiller, TonesOutsideTheSearchRangeAreNeverNotched)
{
    // 140.625 Hz (bin 3) to 7875 Hz (bin 168) is searched at 48 kHz.
    for (auto frequency : { 100.0, 2 * binWidth, 169 * binWidth, 9000.0 })
    {
        FeedbackKiller killer;
        // Sensitivity 2 has the lowest threshold and the lowest ceiling, 0.75. The tone peaks at
        // 0.5, so neither a notch nor the ceiling has cause to alter a sample and the output can
        // be compared exactly.
        prepareEnabled (killer, 2);
        Tone tone { frequency };
        auto input = tone.next (48000);
        auto output = input;
        render (killer, output);

        EXPECT_EQ (notchesInUse (killer), 0) << frequency;
        EXPECT_EQ (killer.lastDetectedFrequency.load(), 0.0f) << frequency;
        EXPECT_EQ (output, input) << "nothing to do below the ceiling, " << frequency;
    }
}

TEST (FeedbackKiller, TonesJustInsideTheSearchRangeAreNotched)
{
    for (int bin : { 3, 168 })
    {
        FeedbackKiller killer;
        prepareEnabled (killer);
        Tone tone { bin * binWidth };
        renderTone (killer, tone, 8192);
        EXPECT_EQ (notchesInUse (killer), 1) << bin;
        EXPECT_FLOAT_EQ (killer.lastDetectedFrequency.load(), (float) (bin * binWidth));
    }
}

TEST (FeedbackKiller, SeventhFrequencyStealsTheShallowestNotch)
{
    FeedbackKiller killer;
    prepareEnabled (killer);
    const int bins[] = { 10, 16, 24, 36, 54, 80, 120 };

    // The first feedback goes away long enough for its notch to be released and start fading;
    // five more then take the other notches, which stay held at full depth.
    Tone first { bins[0] * binWidth };
    renderTone (killer, first, 2048);
    // The hold ends at most 1,024 + 61,440 = 62,464 samples into the silence, which leaves at
    // least 7,536 samples of fading.
    renderSilence (killer, 70000);

    // Together these tones last 10,240 samples, well within the hold, so none of their notches
    // starts to fade. Notch 0 is still deep enough to count as in use, so they fill notches 1 to 5
    // in order.
    for (int i = 1; i < 6; ++i)
    {
        Tone tone { bins[i] * binWidth };
        renderTone (killer, tone, 2048);
    }

    ASSERT_EQ (notchesInUse (killer), 6);
    ASSERT_EQ (killer.getNotch (0).active, 0.0f);

    std::vector<float> frequencies;
    for (int i = 0; i < FeedbackKiller::numNotches; ++i)
    {
        frequencies.push_back (killer.getNotch (i).frequency);
        EXPECT_FLOAT_EQ (frequencies.back(), (float) (bins[i] * binWidth));
        if (i > 0)
            ASSERT_LT (killer.getNotch (0).depth, killer.getNotch (i).depth);
    }

    Tone seventh { bins[6] * binWidth };
    renderTone (killer, seventh, 2048);

    for (int i = 0; i < FeedbackKiller::numNotches; ++i)
    {
        const auto expected = i == 0 ? (float) (bins[6] * binWidth) : frequencies[(size_t) i];
        EXPECT_FLOAT_EQ (killer.getNotch (i).frequency, expected) << "notch " << i;
    }

    EXPECT_EQ (killer.getNotch (0).active, 1.0f);
    EXPECT_FLOAT_EQ (killer.lastDetectedFrequency.load(), (float) (bins[6] * binWidth));
}

TEST (FeedbackKiller, SilenceChangesNoCounter)
{
    FeedbackKiller killer;
    prepareEnabled (killer);
    Tone tone { 30 * binWidth };
    // Two analyses raise the counter without reaching the four that would place a notch.
    renderTone (killer, tone, 2 * 256);
    renderSilence (killer, 1024);   // the ring now holds nothing but zeros

    std::vector<int> before;
    for (int bin = 0; bin <= 512; ++bin)
        before.push_back (killer.getPeakCounter (bin));
    // Without a counter above zero, the comparison below would also pass if silence cleared them
    // all.
    ASSERT_GT (*std::max_element (before.begin(), before.end()), 0);

    renderSilence (killer, 20 * 256);

    for (int bin = 0; bin <= 512; ++bin)
        EXPECT_EQ (killer.getPeakCounter (bin), before[(size_t) bin]) << bin;
}

TEST (FeedbackKiller, NotchIsHeldWhileConfirmedThenFadesAndFrees)
{
    FeedbackKiller killer;
    prepareEnabled (killer);
    Tone tone { 40 * binWidth };
    renderTone (killer, tone, 4096);
    ASSERT_EQ (notchesInUse (killer), 1);

    // The last confirmation comes while the ring still holds some of the tone, within 1,024
    // samples of its end; the hold runs out 61,440 samples later.
    renderSilence (killer, 61440 - 256);
    EXPECT_EQ (killer.getNotch (0).active, 1.0f);

    // The silence now totals 62,720 samples, past the latest possible end of the hold at 62,464.
    // At most 1,280 of them can have been spent fading, a loss of about 0.004, hence a depth still
    // above 0.99.
    renderSilence (killer, 1024 + 512);
    EXPECT_EQ (killer.getNotch (0).active, 0.0f);
    EXPECT_GT (killer.getNotch (0).depth, 0.99f);

    // Falling by 0.000003 a sample, a full notch needs about 333,000 samples to free itself.
    renderSilence (killer, 320000);
    EXPECT_EQ (notchesInUse (killer), 1);
    renderSilence (killer, 16000);
    EXPECT_EQ (notchesInUse (killer), 0);
}

TEST (FeedbackKiller, OutputNeverExceedsTheCeilingOfItsSensitivity)
{
    // The last pair shows that an unknown sensitivity gets the ceiling of 1.
    for (auto [sensitivity, ceiling] : { std::pair { 0, 0.95f }, { 1, 0.85f }, { 2, 0.75f }, { 7, 0.85f } })
    {
        EXPECT_EQ (FeedbackKiller::ceilingFor (sensitivity), ceiling);

        FeedbackKiller killer;
        prepareEnabled (killer, sensitivity);
        // Seeding with the sensitivity makes each case repeatable.
        juce::Random random (sensitivity);
        Tone howl { 50 * binWidth, 1.5f };
        auto samples = howl.next (96000);

        for (auto& s : samples)
        {
            // Tone and noise together reach about 2.3, and roughly one sample in 200 becomes a
            // spike of up to 100, so sustained and sudden overshoots are both covered.
            s += (random.nextFloat() * 2.0f - 1.0f) * 0.8f;
            if (random.nextInt (200) == 0)
                s = (random.nextBool() ? 1.0f : -1.0f) * random.nextFloat() * 100.0f;
        }

        render (killer, samples, 480);

        float largest = 0.0f;
        for (auto s : samples)
            largest = std::max (largest, std::abs (s));
        EXPECT_LE (largest, ceiling) << "sensitivity " << sensitivity;
    }
}

TEST (FeedbackKiller, SensitivityPicksTheDetectionThreshold)
{
    for (auto [sensitivity, threshold] : { std::pair { 0, 14.0f }, { 1, 9.0f }, { 2, 6.0f }, { -3, 9.0f } })
        EXPECT_EQ (FeedbackKiller::thresholdFor (sensitivity), threshold) << sensitivity;
}

TEST (FeedbackKiller, DisabledOrUnpreparedPassesTheInputUntouched)
{
    // An amplitude of 2 lies above every ceiling, so any limiting would show up in the comparison.
    Tone tone { 21 * binWidth, 2.0f };
    const auto input = tone.next (8192);

    FeedbackKiller unprepared;
    unprepared.enabled = true;
    auto output = input;
    render (unprepared, output);
    EXPECT_EQ (output, input);

    FeedbackKiller disabled;
    disabled.prepare (rate);
    output = input;
    render (disabled, output);
    EXPECT_EQ (output, input);
    EXPECT_EQ (notchesInUse (disabled), 0);
}

TEST (FeedbackKiller, OutputStaysFiniteForAnyInput)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (int sensitivity : { 0, 1, 2 })
    {
        FeedbackKiller killer;
        prepareEnabled (killer, sensitivity);
        Tone tone { 33 * binWidth };
        renderTone (killer, tone, 2048);
        auto samples = tone.next (20000);

        // Cycles through the three bad values: NaN at 0, infinity at 97, the largest negative
        // float at 194, NaN again at 291. With a spacing of 97, each 256-sample step contains two
        // or three of them.
        for (size_t n = 0; n < samples.size(); n += 97)
            samples[n] = (n / 97) % 3 == 0 ? nan : ((n / 97) % 3 == 1 ? inf : -std::numeric_limits<float>::max());

        render (killer, samples);

        for (auto s : samples)
            ASSERT_TRUE (std::isfinite (s));

        EXPECT_GT (notchesInUse (killer), 0) << "the notch ran through the bad samples";
    }
}

TEST (FeedbackKiller, ProcessNeverAllocates)
{
    FeedbackKiller killer;
    prepareEnabled (killer, 2);
    Tone tone { 21 * binWidth };
    auto samples = tone.next (8192);

    // Declared after the input is built, because filling that vector allocates. The render covers
    // 32 analysis steps, so detection and notch placement run under the guard as well as plain
    // filtering.
    AllocationGuard guard;
    render (killer, samples, 512);
}
