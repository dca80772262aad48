/*
 * Measures the fast tanh against std::tanh and its four-lane form against the scalar one, then
 * runs the two-lane spring tank beside two single springs that serve as the reference. In the tank
 * tests each single spring shares its lane's rate, delay and seed, and both sides must get the
 * same input, controls and strike at the same sample, because the feedback loop carries any
 * difference forward. Those tests keep the worst difference and the loudest reference sample, so
 * that two silent outputs can't pass as agreement.
 */
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SpringTankPair.h"

#include "support/NoiseSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

TEST (FastTanh, StaysWithinAMillionthOfTanhEverywhereAndKeepsItsLimits)
{
    // An absolute limit alone says little about small values: at 0.001 an error of 1e-6 is already
    // 0.1 %. The second figure therefore divides by tanh itself below 0.2, leaving out zero, where
    // the quotient would be 0 / 0.
    double worst = 0.0, worstRelativeWhenSmall = 0.0;

    for (double x = -25.0; x <= 25.0; x += 1.0e-4)
    {
        const auto value = (float) x;
        const auto error = std::abs ((double) fastTanh (value) - (double) std::tanh (value));
        worst = std::max (worst, error);

        if (std::abs (value) < 0.2f && value != 0.0f)
            worstRelativeWhenSmall = std::max (worstRelativeWhenSmall, error / std::abs ((double) std::tanh (value)));
    }

    EXPECT_LT (worst, 1.0e-6);
    EXPECT_LT (worstRelativeWhenSmall, 2.0e-6) << "quiet signals keep their shape";

    const auto infinity = std::numeric_limits<float>::infinity();
    struct Case { float x, expected; };

    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 1.0e-30f, 1.0e-30f }, Case { infinity, 1.0f },
                           Case { -infinity, -1.0f }, Case { 1.0e30f, 1.0f }, Case { -88.0f, -1.0f } })
        EXPECT_EQ (fastTanh (c.x), c.expected) << c.x;

    // These two can't join the table above: -0.0 compares equal to 0.0, so the sign needs its own
    // check, and NaN compares equal to nothing, itself included.
    EXPECT_TRUE (std::signbit (fastTanh (-0.0f)));
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastTanh, EachLaneGivesTheScalarResultToTheBit)
{
    // The phaser, the deck filter and the reverb's output take two sides' tanh at once.
    const auto infinity = std::numeric_limits<float>::infinity();
    // Signed zeros, a denormal, neighbours on and just under 0.1 and 9, infinities and NaN come
    // first. With these 14 and the noise there are 400014 values, so the loop over groups of four
    // leaves out the last two, which are noise.
    std::vector<float> values { 0.0f, -0.0f, 1.0e-30f, -1.0e-40f, 0.0999999f, 0.1f, -0.1f, 8.9999f, 9.0f, -9.0f,
                                1.0e30f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN() };
    auto noise = makeNoise (1, 400000, 1.0f, 3);

    // The four scales take turns, so the noise covers the nearly straight part of the curve, its
    // bend and its flat ends.
    for (int i = 0; i < noise.getNumSamples(); ++i)
        values.push_back (noise.getSample (0, i) * (i % 4 == 0 ? 0.2f : (i % 4 == 1 ? 3.0f : (i % 4 == 2 ? 12.0f : 1.0f))));

    for (size_t i = 0; i + 4 <= values.size(); i += 4)
    {
        const auto lanes = fastTanh (FloatLanes { values[i], values[i + 1], values[i + 2], values[i + 3] });

        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto scalar = fastTanh (values[i + lane]);
            const auto vector = lanes[lane];

            // Two NaNs may differ in their bits, so it is enough that both are NaN. Everything
            // else goes through memcmp, which unlike == also tells -0.0 from 0.0.
            if (std::isnan (scalar))
                ASSERT_TRUE (std::isnan (vector)) << values[i + lane];
            else
                ASSERT_EQ (std::memcmp (&scalar, &vector, sizeof (float)), 0) << values[i + lane] << ": " << scalar << " against " << vector;
        }
    }
}

TEST (SpringTankPair, BothLanesFollowTwoSingleSpringsFedTheSameSignal)
{
    // The single spring is the arithmetic the reverb ran before: two of them, one per side.
    constexpr double rate = 48000.0;
    constexpr std::uint32_t seeds[] { 0x9E3779B9u, 0x85EBCA6Bu };
    const double delays[] { 0.056 * 0.97, 0.056 * 1.03 };

    for (const float dwell : { 0.0f, 0.25f, 1.0f })
    {
        SCOPED_TRACE (dwell);
        SpringTank single[2];
        SpringTankPair pair;

        for (int lane = 0; lane < 2; ++lane)
            single[lane].prepare (rate, delays[lane], 80, seeds[lane]);

        // Lane 0 has a loop of 0.056 * 0.97 * 48000 = 2607.36 samples and lane 1 one of 2768.64,
        // so swapped lanes or a shared delay would show up as a large difference.
        pair.prepare (rate, { delays[0], delays[1] }, 80, { seeds[0], seeds[1] });

        const auto input = makeNoise (1, 96000, 0.6f, 17);
        SpringTank::Controls controls;
        // The three dwell settings give drives of 1, 5.75 and 20, from the gentlest use of the
        // saturator to the hardest.
        controls.drive = 1.0f + 19.0f * dwell;
        controls.feedbackGain = 0.8f;
        double worst = 0.0, loudest = 0.0;

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            if (i == 30000)
            {
                // All three are struck before any of them processes sample 30000; a strike one
                // sample late on one side would shift its whole tail against the other.
                single[0].strike (0.7f);
                single[1].strike (0.7f);
                pair.strike (0.7f);
            }

            // The controls glide as the reverb's ramps make them.
            controls.allpassGain = 0.22f + 0.46f * (float) i / (float) input.getNumSamples();
            // The phase reaches 9.6 radians by the end, so the damping passes through its whole
            // range from 0.1 to 0.5.
            controls.dampingCoefficient = 0.3f + 0.2f * std::sin ((float) i * 1.0e-4f);
            // From sample 60000 on the input is silent, and the last 36000 samples compare only
            // what still circulates in the loops.
            const auto x = i < 60000 ? input.getSample (0, i) : 0.0f;

            float lanes[2];
            pair.processSample (x, controls, lanes);

            for (int lane = 0; lane < 2; ++lane)
            {
                const auto expected = single[lane].processSample (x, controls);
                worst = std::max (worst, (double) std::abs (lanes[lane] - expected));
                loudest = std::max (loudest, (double) std::abs (expected));
            }
        }

        EXPECT_GT (loudest, 0.05);
        EXPECT_LT (worst, 2.0e-5) << "only the saturator's tanh differs";
    }
}

TEST (SpringTankPair, BlocksOfAnyLengthGiveTheSingleSpringsOutput)
{
    // Blocks run the all-pass chains through time in pieces; every sample must still come out
    // as the single springs make it, whatever the block lengths and however they fall on the
    // stages' ring, at both rates (stages of 9 and 8 samples) and with the controls gliding.
    constexpr std::uint32_t seeds[] { 0x9E3779B9u, 0x85EBCA6Bu };
    const double delays[] { 0.056 * 0.97, 0.056 * 1.03 };
    struct Case { double rate; std::vector<int> blockLengths; };

    for (const auto& c : { Case { 48000.0, { 64 } }, Case { 48000.0, { 1, 7, 9, 130, 3, 512 } },
                           Case { 44100.0, { 128, 5, 8, 17 } } })
    {
        SCOPED_TRACE (c.rate);
        SpringTank single[2];
        SpringTankPair pair;

        for (int lane = 0; lane < 2; ++lane)
            single[lane].prepare (c.rate, delays[lane], 80, seeds[lane]);

        pair.prepare (c.rate, { delays[0], delays[1] }, 80, { seeds[0], seeds[1] });

        const auto total = 40000, crashAt = 12000;
        const auto input = makeNoise (1, total, 0.6f, 23);
        // There is one set of controls per sample, so a block that used its first entry throughout
        // would drift away from the single springs.
        std::vector<SpringTank::Controls> controls ((size_t) total);

        for (int i = 0; i < total; ++i)
        {
            auto& k = controls[(size_t) i];
            // The drive swings between 1 and 20 while the other three controls move at rates of
            // their own.
            k.drive = 1.0f + 19.0f * (0.5f + 0.5f * std::sin ((float) i * 3.0e-4f));
            k.feedbackGain = 0.75f + 0.1f * std::sin ((float) i * 2.0e-4f);
            k.allpassGain = 0.22f + 0.46f * (float) i / (float) total;
            k.dampingCoefficient = 0.3f + 0.2f * std::sin ((float) i * 1.0e-4f);
        }

        std::vector<float> left ((size_t) total), right ((size_t) total);
        double worst = 0.0, loudest = 0.0;

        for (int start = 0, b = 0; start < total; ++b)
        {
            auto length = std::min (c.blockLengths[(size_t) b % c.blockLengths.size()], total - start);

            // A strike takes effect between blocks, so the block that would run across it is cut
            // short. With blocks of 64, the one starting at 11968 gets 32 samples and the next
            // starts exactly at 12000. The cycle of lengths then goes on from a new position.
            if (start < crashAt && crashAt < start + length)
                length = crashAt - start;

            if (start == crashAt)
                pair.strike (0.7f);

            pair.processBlock (input.getReadPointer (0, start), controls.data() + start, length,
                               left.data() + start, right.data() + start);
            start += length;
        }

        for (int i = 0; i < total; ++i)
            for (int lane = 0; lane < 2; ++lane)
            {
                // Each single spring is struck just before its own sample 12000, which matches the
                // cut made in the block pass. The two share no state, so they can run after the
                // pair and in turn.
                if (i == crashAt)
                    single[lane].strike (0.7f);

                const auto expected = single[lane].processSample (input.getSample (0, i), controls[(size_t) i]);
                const auto got = (lane == 0 ? left : right)[(size_t) i];
                worst = std::max (worst, (double) std::abs (got - expected));
                loudest = std::max (loudest, (double) std::abs (expected));
            }

        EXPECT_GT (loudest, 0.05);
        EXPECT_LT (worst, 2.0e-5) << "only the saturator's tanh differs";
    }
}
