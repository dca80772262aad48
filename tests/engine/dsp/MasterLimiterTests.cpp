/*
 * Runs synthetic signals through a look-ahead peak limiter and checks its delay, ceiling, gain
 * ramp, release, meters and resting state. A typical test prepares a limiter for one sample rate,
 * sets its public controls and passes a buffer through render, which overwrites it in place block
 * by block. The audio comes out getLookAheadSamples() later than it went in, so expectations are
 * shifted by that delay, while the gain already starts to fall when a loud sample goes in. Two
 * tests run a second limiter in step, a reference or one that may not rest, and compare both after
 * each block.
 */
#include "engine/dsp/MasterLimiter.h"
#include "ReferenceMasterLimiter.h"
#include "RestComparison.h"
#include "support/AllocationGuard.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    struct Stereo
    {
        // The length of left drives render, so right is either empty or at least as long.
        std::vector<float> left, right;
    };

    /** Runs the limiter over whole signals in blocks of `blockSize`; right may be empty for mono. */
    void render (MasterLimiter& limiter, Stereo& signal, int blockSize)
    {
        const auto total = (int) signal.left.size();

        // The block size must be positive or the loop would not advance. The last block is cut to
        // what remains: 9600 samples in blocks of 512 end with one of 384.
        for (int start = 0; start < total; start += blockSize)
        {
            const auto n = std::min (blockSize, total - start);
            limiter.process (signal.left.data() + start,
                             signal.right.empty() ? nullptr : signal.right.data() + start, n);
        }
    }

    /** Noise with spikes of up to 100 sprinkled over it, different on each side. */
    Stereo noiseWithSpikes (int numSamples, float noiseLevel, juce::int64 seed)
    {
        // The seed fixes the whole signal, so a failing case can be repeated exactly.
        juce::Random random (seed);
        Stereo signal { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };

        // One generator fills left and then right, which is what makes the two sides differ.
        for (auto* channel : { &signal.left, &signal.right })
            for (auto& sample : *channel)
            {
                sample = (random.nextFloat() * 2.0f - 1.0f) * noiseLevel;

                // About one sample in 97 becomes a spike, roughly 41 per channel in 4000 samples.
                // Its magnitude starts at 1, so it is independent of noiseLevel.
                if (random.nextInt (97) == 0)
                    sample = (random.nextBool() ? 1.0f : -1.0f) * (1.0f + random.nextFloat() * 99.0f);
            }

        return signal;
    }

    std::vector<float> constant (int numSamples, float value)
    {
        return std::vector<float> ((size_t) numSamples, value);
    }

    /** Index of the first sample where the two differ bit for bit, or -1. */
    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (int) i;

        return a.size() == b.size() ? -1 : (int) a.size();
    }

    // Stricter than ==, because 0.0f and -0.0f count as different, and it accepts two NaNs with
    // the same bit pattern, which == would not.
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    float largestMagnitude (const std::vector<float>& samples)
    {
        // Starting from zero gives an empty channel a magnitude of 0, so ceiling checks on the
        // missing right side of a mono signal hold.
        float largest = 0.0f;
        for (auto s : samples)
            largest = std::max (largest, std::abs (s));
        return largest;
    }
}

TEST (MasterLimiter, LookAheadFollowsTheSampleRate)
{
    // The expected lengths are 3 ms rounded up: 44100 * 0.003 = 132.3 gives 133. At 1 kHz that
    // would be 3 samples, so the expected 8 pins a lower bound.
    for (auto [rate, expected] : { std::pair { 44100.0, 133 }, { 48000.0, 144 }, { 96000.0, 288 }, { 1000.0, 8 } })
    {
        MasterLimiter limiter;
        EXPECT_EQ (limiter.getLookAheadSamples(), 0);
        limiter.prepare (rate);
        EXPECT_EQ (limiter.getLookAheadSamples(), expected) << rate;
    }
}

// Being switched off must not change the latency, so the expected output is the input shifted by
// the look-ahead, whatever the block size.
TEST (MasterLimiter, DisabledIsAPureDelayAtEveryRate)
{
    for (auto rate : { 44100.0, 48000.0 })
    {
        for (auto blockSize : { 1, 64, 512 })
        {
            MasterLimiter limiter;
            limiter.prepare (rate);
            limiter.enabled = false;
            const auto delay = limiter.getLookAheadSamples();

            const auto input = noiseWithSpikes (4000, 1.5f, 7);
            auto output = input;
            render (limiter, output, blockSize);

            for (size_t n = 0; n < input.left.size(); ++n)
            {
                // The first samples out are the zeros the delay line starts with. The comparison
                // is exact, since a disabled limiter must not alter a sample even by rounding.
                const auto expectedLeft = n < (size_t) delay ? 0.0f : input.left[n - (size_t) delay];
                const auto expectedRight = n < (size_t) delay ? 0.0f : input.right[n - (size_t) delay];
                ASSERT_EQ (output.left[n], expectedLeft) << "rate " << rate << " block " << blockSize << " n " << n;
                ASSERT_EQ (output.right[n], expectedRight) << "rate " << rate << " block " << blockSize << " n " << n;
            }

            EXPECT_EQ (limiter.gainReduction.load(), 0.0f);
            EXPECT_GT (largestMagnitude (output.left), 1.0f) << "spikes pass unlimited";
        }
    }
}

TEST (MasterLimiter, SwitchingOffAfterReductionGivesUnityGainAtOnce)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);

    // Holding 2.0 under the 0.977 ceiling takes a gain of 0.4885, a reduction of 0.5115, which is
    // why the check below can ask for more than 0.5.
    Stereo loud { constant (2000, 2.0f), constant (2000, -2.0f) };
    render (limiter, loud, 500);
    ASSERT_GT (limiter.gainReduction.load(), 0.5f);

    limiter.enabled = false;
    Stereo quiet { constant (1000, 0.25f), constant (1000, 0.25f) };
    render (limiter, quiet, 500);

    const auto delay = (size_t) limiter.getLookAheadSamples();
    // Before this index the loud tail is still leaving the delay line. This is the first quiet
    // sample to come out, and an exact 0.25 means no release tail is left on the gain.
    EXPECT_EQ (quiet.left[delay], 0.25f);
    EXPECT_EQ (quiet.right[999], 0.25f);
    EXPECT_EQ (limiter.gainReduction.load(), 0.0f);
}

TEST (MasterLimiter, SquareWaveSettlesUnderTheCeiling)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);

    Stereo square { std::vector<float> (9600), std::vector<float> (9600) };
    // The sign flips every 240 samples but the magnitude stays at 2, so the required gain is
    // constant and the release has no chance to start between half waves.
    for (size_t n = 0; n < square.left.size(); ++n)
        square.left[n] = square.right[n] = (n / 240) % 2 == 0 ? 2.0f : -2.0f;

    render (limiter, square, 480);

    // The limit covers the whole signal including its onset, where the gain has to be down before
    // the first loud sample leaves the delay.
    EXPECT_LE (largestMagnitude (square.left), 0.977f);
    EXPECT_LE (largestMagnitude (square.right), 0.977f);

    // The first 1000 samples are skipped to leave out the 144 samples of delay. After that the
    // gain must sit at 0.977 / 2 = 0.4885.
    for (size_t n = 1000; n < square.left.size(); ++n)
        ASSERT_NEAR (std::abs (square.left[n]) / 2.0f, 0.4885f, 1.0e-5f) << n;

    EXPECT_NEAR (limiter.gainReduction.load(), 1.0f - 0.4885f, 1.0e-5f);
    EXPECT_EQ (limiter.inputPeak.load(), 2.0f);
    EXPECT_NEAR (limiter.outputPeak.load(), 0.977f, 1.0e-5f);

    // Meters describe the last block only.
    Stereo silence { constant (480, 0.0f), constant (480, 0.0f) };
    // The delay line still empties loud samples during this block, so the input peak is the one
    // that has to read zero.
    render (limiter, silence, 480);
    EXPECT_EQ (limiter.inputPeak.load(), 0.0f);
}

TEST (MasterLimiter, NoOutputSampleEverExceedsTheCeiling)
{
    // The cases mix attacks shorter and longer than the look-ahead, both ends of the release range
    // and block sizes down to one sample.
    struct Case { float attackMs, releaseMs, ceiling; int blockSize; bool mono; };
    const Case cases[] = {
        { 0.1f, 10.0f, 0.977f, 512, false },  { 0.5f, 10.0f, 0.977f, 64, false },
        { 0.5f, 100.0f, 0.977f, 1, true },    { 3.0f, 1000.0f, 0.5f, 333, false },
        { 50.0f, 10.0f, 0.977f, 512, true },  { 50.0f, 1000.0f, 0.1f, 17, false },
        { 1.0f, 250.0f, 1.0f, 256, false },   { 0.1f, 1000.0f, 0.977f, 128, false },
    };

    for (auto rate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            MasterLimiter limiter;
            limiter.prepare (rate);
            limiter.attackMs = c.attackMs;
            limiter.setReleaseMs (c.releaseMs);
            limiter.ceiling = c.ceiling;

            // The seed comes from the case, for example 0.5 * 100 + 10 = 60, so settings get
            // different noise while both sample rates get the same.
            auto signal = noiseWithSpikes (48000, 1.2f, (juce::int64) (c.attackMs * 100 + c.releaseMs));
            if (c.mono)
                signal.right.clear();

            render (limiter, signal, c.blockSize);

            // No tolerance is given: a sample one rounding step above the ceiling already fails.
            EXPECT_LE (largestMagnitude (signal.left), c.ceiling)
                << "attack " << c.attackMs << " release " << c.releaseMs << " rate " << rate;
            EXPECT_LE (largestMagnitude (signal.right), c.ceiling)
                << "attack " << c.attackMs << " release " << c.releaseMs << " rate " << rate;
            EXPECT_LE (limiter.outputPeak.load(), c.ceiling);
        }
    }
}

// A single spike on a quiet constant makes the gain curve readable from the output. The gain falls
// in a straight line over the averaging window, then stays down until the spike itself comes out.
TEST (MasterLimiter, LoneSpikeLeavesAtFullReductionAfterALinearRamp)
{
    // attack ms and the moving-average length it gives at 48 kHz; 50 ms is held to the look-ahead.
    for (auto [attackMs, window] : { std::pair { 0.5f, 24 }, { 1.0f, 48 }, { 50.0f, 144 } })
    {
        MasterLimiter limiter;
        limiter.prepare (48000.0);
        limiter.attackMs = attackMs;
        const auto lookAhead = limiter.getLookAheadSamples();

        // The constant 0.5 lies below the ceiling, so it needs no reduction of its own and output
        // divided by 0.5 is the gain.
        constexpr int spikeAt = 2000;
        Stereo signal { constant (4000, 0.5f), constant (4000, 0.5f) };
        signal.left[spikeAt] = 2.0f;
        render (limiter, signal, 256);

        const auto reduction = 1.0f - 0.977f / 2.0f;

        // The gain must still be exactly one on the sample before the spike enters, so the ramp
        // cannot start early.
        EXPECT_EQ (signal.left[spikeAt - 1], 0.5f) << attackMs;
        for (int j : { 0, window / 2, window - 1, lookAhead - 1 })
        {
            // Step j has j + 1 reduced gains in the average. With a window of 48 and j = 24 that
            // is 25 / 48 of 0.5115, a gain of about 0.7336. The min keeps full reduction once the
            // window is full.
            const auto expectedGain = 1.0f - reduction * (float) std::min (j + 1, window) / (float) window;
            EXPECT_NEAR (signal.left[(size_t) (spikeAt + j)] / 0.5f, expectedGain, 2.0e-5f)
                << "attack " << attackMs << " step " << j;
            // The spike is on the left only, yet both sides must get the same gain, or the stereo
            // image would shift.
            EXPECT_EQ (signal.left[(size_t) (spikeAt + j)], signal.right[(size_t) (spikeAt + j)]);
        }

        const auto spikeOut = signal.left[(size_t) (spikeAt + lookAhead)];
        EXPECT_LE (spikeOut, 0.977f) << attackMs;
        // The lower bound catches a limiter that ducks the spike further than the ceiling asks.
        EXPECT_GT (spikeOut, 0.9769f) << attackMs;
    }
}

TEST (MasterLimiter, GainHoldsUntilTheSpikeHasLeftTheDelayLine)
{
    // With a short release and a five-sample average, a window one gain short lets the release
    // start while the spike is still leaving, which shows on the sample right after it.
    MasterLimiter limiter;
    limiter.prepare (48000.0);
    limiter.attackMs = 0.1f;
    limiter.setReleaseMs (10.0f);
    const auto lookAhead = limiter.getLookAheadSamples();
    const auto release = limiter.releaseCoefficient.load();

    // An attack of 0.1 ms is 4.8 samples at 48 kHz, which makes a window of 5.
    constexpr int spikeAt = 1000, window = 5;
    Stereo signal { constant (2000, 0.5f), {} };
    signal.left[spikeAt] = 2.0f;
    render (limiter, signal, 128);

    const auto reduced = 0.977f / 2.0f;
    // One release step moves the held gain towards unity. With 10 ms, or 480 samples, the
    // coefficient is about 0.99792, which takes 0.4885 to about 0.48956.
    const auto firstReleased = (1.0f - release) + release * reduced;
    // Four held gains and one released gain average to about 0.48871. A release starting one
    // sample sooner would add about 0.0004 more, far outside the tolerance below.
    const auto expectedAfter = ((window - 1) * reduced + firstReleased) / window;

    EXPECT_LE (signal.left[(size_t) (spikeAt + lookAhead)], 0.977f);
    EXPECT_GT (signal.left[(size_t) (spikeAt + lookAhead)], 0.9769f);
    EXPECT_NEAR (signal.left[(size_t) (spikeAt + lookAhead + 1)] / 0.5f, expectedAfter, 2.0e-5f);
}

TEST (MasterLimiter, ReleaseRecoversWithItsTimeConstant)
{
    for (auto releaseMs : { 20.0f, 100.0f, 400.0f })
    {
        MasterLimiter limiter;
        limiter.prepare (48000.0);
        limiter.setReleaseMs (releaseMs);

        // At 48 samples per millisecond, 100 ms is 4800 samples. The buffer holds four time
        // constants of quiet signal plus a margin, so the third measuring point stays inside it.
        const auto releaseSamples = (int) std::lround (releaseMs * 48.0f);
        constexpr int loudSamples = 4800;
        Stereo signal { constant (loudSamples + 4 * releaseSamples + 1000, 0.1f), {} };
        std::fill (signal.left.begin(), signal.left.begin() + loudSamples, 2.0f);
        render (limiter, signal, 512);

        // The window lets go L + 1 samples after the loud part ends; from there the distance to
        // unity gain shrinks by e once per time constant.
        const auto releaseStart = (size_t) (loudSamples + limiter.getLookAheadSamples() + 1);
        // The quiet input is a constant 0.1, so output divided by 0.1 is the gain and the result
        // is how far it still is from unity.
        const auto distanceAt = [&] (size_t n) { return 1.0 - signal.left[n] / 0.1; };
        const auto startDistance = 1.0 - 0.977 / 2.0;

        for (int constants : { 1, 2, 3 })
        {
            // The distance starts at 0.5115, so after one time constant about 0.188 should remain.
            // The tolerance is 1% of the starting distance.
            const auto expected = startDistance * std::exp (-(double) constants);
            EXPECT_NEAR (distanceAt (releaseStart + (size_t) (constants * releaseSamples)), expected, 0.01 * startDistance)
                << "release " << releaseMs << " after " << constants << " time constants";
        }
    }
}

TEST (MasterLimiter, ReleaseTimeIsClampedAndSetsItsCoefficient)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);

    // Each pair gives the requested time and the one that must be stored. The coefficient is then
    // checked against the stored value, so 1 ms must yield the coefficient for 10 ms.
    for (auto [asked, kept] : { std::pair { 1.0f, 10.0f }, { 10.0f, 10.0f }, { 250.0f, 250.0f },
                                { 1000.0f, 1000.0f }, { 5000.0f, 1000.0f } })
    {
        limiter.setReleaseMs (asked);
        EXPECT_EQ (limiter.releaseMs.load(), kept);
        EXPECT_NEAR (limiter.releaseCoefficient.load(), std::exp (-1.0 / (kept * 0.001 * 48000.0)), 1.0e-7);
    }

    // A NaN must not be stored: the time still reads the 1000 ms left by the last pass of the
    // loop.
    limiter.setReleaseMs (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (limiter.releaseMs.load(), 1000.0f);
}

// Without prepare the look-ahead is zero, so the signal must come back neither delayed nor
// limited, even at three times full scale.
TEST (MasterLimiter, UnpreparedLeavesTheSignalAlone)
{
    MasterLimiter limiter;
    Stereo signal { constant (64, 3.0f), constant (64, -3.0f) };
    render (limiter, signal, 64);
    EXPECT_EQ (signal.left, constant (64, 3.0f));
    EXPECT_EQ (signal.right, constant (64, -3.0f));
}

TEST (MasterLimiter, OutputStaysFiniteForAnyInputOrSetting)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Setting { float ceiling, attackMs, releaseCoefficient; };
    // The coefficient is written directly, past the clamp in setReleaseMs, so values such as 2 or
    // -1 that no release time would give reach process as well.
    const Setting settings[] = { { 0.977f, 0.5f, 0.999f }, { 0.0f, 0.0f, 0.0f }, { -1.0f, -5.0f, 1.0f },
                                 { nan, nan, nan }, { inf, inf, 2.0f }, { 1.0e-30f, 1.0e9f, -1.0f } };

    for (const auto& setting : settings)
    {
        MasterLimiter limiter;
        limiter.prepare (48000.0);
        limiter.ceiling = setting.ceiling;
        limiter.attackMs = setting.attackMs;
        limiter.releaseCoefficient = setting.releaseCoefficient;

        auto signal = noiseWithSpikes (6000, 1.0f, 3);
        // NaNs go on the left and infinities on the right, 50 samples apart so they do not
        // coincide. The odd step of 101 makes n alternate between even and odd, which alternates
        // the sign of the infinity.
        for (size_t n = 0; n + 50 < signal.left.size(); n += 101)
        {
            signal.left[n] = nan;
            signal.right[n + 50] = (n % 2 == 0) ? inf : -inf;
        }
        // The largest finite float is tried too, because arithmetic on it can overflow to
        // infinity.
        signal.left[3000] = std::numeric_limits<float>::max();

        render (limiter, signal, 512);

        for (auto* channel : { &signal.left, &signal.right })
            for (auto s : *channel)
                ASSERT_TRUE (std::isfinite (s)) << "ceiling " << setting.ceiling << " attack " << setting.attackMs;

        EXPECT_TRUE (std::isfinite (limiter.gainReduction.load()));
    }
}

TEST (MasterLimiter, ProcessNeverAllocates)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);
    auto signal = noiseWithSpikes (4096, 1.5f, 11);

    // Created after the test signal, whose vectors allocate. The calls below then cover normal
    // limiting, an attack changed while running and the switched-off path.
    AllocationGuard guard;
    render (limiter, signal, 512);
    limiter.attackMs = 20.0f;
    render (limiter, signal, 512);
    limiter.enabled = false;
    render (limiter, signal, 512);
}

TEST (MasterLimiter, GivesTheEarlierArithmeticsValuesToTheBit)
{
    // Block lengths land on and around the look-ahead (133 samples at 44.1 kHz, 144 at 48 kHz), so
    // the ring and window folds fall at every place in a block. The controls change from block to
    // block: the ceiling glides, the attack runs from one sample to past the look-ahead, the release
    // from 10 ms to 1 s, and the limiter is switched off and back on once.
    struct Case { const char* name; double rate; std::vector<int> blocks; bool mono; };

    for (const auto& c : { Case { "64 at 48 kHz", 48000.0, { 64 }, false },
                           Case { "128 at 44.1 kHz", 44100.0, { 128 }, false },
                           Case { "512 at 48 kHz", 48000.0, { 512 }, false },
                           Case { "512 at 44.1 kHz, mono", 44100.0, { 512 }, true },
                           Case { "odd at 44.1 kHz", 44100.0, { 1, 7, 133, 333, 64, 2, 511, 134 }, false },
                           Case { "odd at 48 kHz, mono", 48000.0, { 13, 144, 145, 97, 1000, 1 }, true } })
    {
        SCOPED_TRACE (c.name);
        // The run has 16 segments of 3000 samples. The quiet passage spans segments 7 to 9, and
        // segment 9 is the one in which the limiter is off.
        constexpr int total = 48000, segment = 3000, quietFrom = 21000, quietTo = 30000;

        // Spikes up to 40 dB over the ceiling, then a quiet passage the gain has to recover in.
        auto input = noiseWithSpikes (total, 1.2f, 41);
        juce::Random quiet (43);
        for (auto* channel : { &input.left, &input.right })
            for (int n = quietFrom; n < quietTo; ++n)
                (*channel)[(size_t) n] = (quiet.nextFloat() * 2.0f - 1.0f) * 0.05f;
        if (c.mono)
            input.right.clear();

        MasterLimiter limiter;
        ReferenceLimiter::Limiter reference;
        limiter.prepare (c.rate);
        reference.prepare (c.rate);
        ASSERT_EQ (limiter.getLookAheadSamples(), reference.getLookAheadSamples());

        // The lists have 8 and 6 entries and are stepped together, so no attack and release pair
        // comes up twice within the 16 segments.
        const float attacks[] { 0.5f, 0.1f, 50.0f, 1.0f, 3.0f, 0.0f, 2.9f, 20.0f };
        const float releases[] { 100.0f, 10.0f, 1000.0f, 250.0f, 10.0f, 40.0f };

        auto output = input, expected = input;
        // The quiet minimum starts at 1 so that the final check fails if no block ever counted
        // towards it.
        float largestReduction = 0.0f, quietReduction = 1.0f;

        for (int start = 0, b = 0; start < total; ++b)
        {
            const auto length = std::min (c.blocks[(size_t) b % c.blocks.size()], total - start);
            const auto part = start / segment;
            // The ceiling swings between 0.95, near sample 15700, and 0.05, near sample 47100. It
            // stays above 0.5 in the quiet passage, whose samples are below 0.05, so nothing there
            // calls for reduction.
            const auto ceiling = 0.5f + 0.45f * std::sin ((float) start * 1.0e-4f);

            // Generic because the two limiters are different types. Both get the same computed
            // floats, so a difference in the output cannot come from the settings.
            const auto set = [&] (auto& each)
            {
                each.ceiling = ceiling;
                each.attackMs = attacks[(size_t) part % std::size (attacks)];
                each.setReleaseMs (releases[(size_t) part % std::size (releases)]);
                each.enabled = part != 9;
            };
            set (limiter);
            set (reference);

            const auto at = [start] (std::vector<float>& channel)
            {
                return channel.empty() ? nullptr : channel.data() + start;
            };
            limiter.process (at (output.left), at (output.right), length);
            reference.process (at (expected.left), at (expected.right), length);

            // Comparing meters after each block stops the test at the first block that differs and
            // reports where it starts.
            ASSERT_TRUE (sameBits (limiter.gainReduction.load(), reference.gainReduction.load())) << "block at " << start;
            ASSERT_TRUE (sameBits (limiter.inputPeak.load(), reference.inputPeak.load())) << "block at " << start;
            ASSERT_TRUE (sameBits (limiter.outputPeak.load(), reference.outputPeak.load())) << "block at " << start;

            largestReduction = std::max (largestReduction, limiter.gainReduction.load());
            // The quiet passage opens with a 10 ms release, so the gain is back at unity after its
            // first part.
            if (start >= quietFrom + segment && start + length <= quietTo && part != 9)
                quietReduction = std::min (quietReduction, limiter.gainReduction.load());

            start += length;
        }

        // The run limited hard and let go again in the quiet passage.
        EXPECT_GT (largestReduction, 0.9f);
        EXPECT_LT (quietReduction, 0.01f);
        EXPECT_EQ (firstDifference (output.left, expected.left), -1);
        EXPECT_EQ (firstDifference (output.right, expected.right), -1);
    }
}

TEST (MasterLimiter, RestsOnceSilenceHasSettledItAndMatchesTheFullPathSampleForSample)
{
    // Reduction, then silence over which the gain recovers and the release, attack, ceiling and
    // on/off change, then spikes again on a sample that ends a block.
    struct Case { const char* name; std::vector<int> blocks; bool mono; float lateRelease; };
    constexpr double rate = 48000.0;
    // Positions are in samples at 48 kHz: the release changes after 3 s, the limiter is off for
    // about 0.4 s, and the sound returns after 25 s.
    constexpr int signalEnd = 9600, releaseAt = 144000, attackAt = 150000, offAt = 200000, onAt = 220000;
    constexpr int signalAgain = 1200000, total = 1210000;

    for (const auto& c : { Case { "512", { 512 }, false, 1000.0f },
                           Case { "odd, mono", { 13, 144, 145, 97, 1000, 1 }, true, 10.0f } })
    {
        SCOPED_TRACE (c.name);
        auto input = noiseWithSpikes (total, 1.2f, 47);

        for (auto* channel : { &input.left, &input.right })
            std::fill (channel->begin() + signalEnd, channel->begin() + signalAgain, 0.0f);

        if (c.mono)
            input.right.clear();

        MasterLimiter resting, full;
        // This instance has to do the full work through the silence, which makes it the yardstick
        // for the one that may rest.
        full.setRestAllowed (false);
        resting.prepare (rate);
        full.prepare (rate);

        Stereo outputs[] { input, input };
        bool restedBeforeTheSound = false, restedBeforeOff = false;

        // A fatal assertion inside a lambda only leaves that lambda, so the wrapper is needed to
        // end the test. The three callbacks set the controls, process one block for one limiter
        // and compare the two.
        ASSERT_NO_FATAL_FAILURE (restedBeforeTheSound = compareRestWithFullPath (
            resting, full, { c.blocks, signalAgain, total },
            [&] (int start, int)
            {
                // Both limiters get identical settings before a block. Changes go by the block's
                // start, so one that falls inside a block waits for the next.
                for (auto* limiter : { &resting, &full })
                {
                    if (start >= releaseAt)
                        limiter->setReleaseMs (c.lateRelease);

                    if (start >= attackAt)
                    {
                        limiter->attackMs = 3.0f;
                        limiter->ceiling = 0.5f;
                    }

                    limiter->enabled = start < offAt || start >= onAt;
                }
            },
            [&] (MasterLimiter& limiter, int k, int start, int n)
            {
                auto& out = outputs[k];
                limiter.process (out.left.data() + start, out.right.empty() ? nullptr : out.right.data() + start, n);
            },
            [&] (int start, int n)
            {
                // Overwritten for each block that ends by offAt, so it ends up holding the state
                // just before the switch-off.
                if (start + n <= offAt)
                    restedBeforeOff = resting.isResting();

                ASSERT_EQ (resting.gainReduction.load(), full.gainReduction.load()) << start;
                ASSERT_EQ (resting.inputPeak.load(), full.inputPeak.load()) << start;
                ASSERT_EQ (resting.outputPeak.load(), full.outputPeak.load()) << start;
            }));

        EXPECT_TRUE (restedBeforeOff) << "the recovered gain settles";
        EXPECT_TRUE (restedBeforeTheSound) << "after the release and the switch back on";

        for (int k = 0; k < 2; ++k)
        {
            // Here k picks the channel and the index into outputs picks the limiter. In the mono
            // case both right sides are empty and the loop below does nothing.
            const auto& a = k == 0 ? outputs[0].left : outputs[0].right;
            const auto& b = k == 0 ? outputs[1].left : outputs[1].right;

            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "channel " << k << " sample " << i;
        }
    }
}
