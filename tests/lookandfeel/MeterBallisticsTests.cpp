/*
 * Checks the arithmetic behind the level meters: the fall of a level, the holding and fall of its
 * peak, and the mapping from a level to lit segments. The update functions change the caller's
 * floats in place and return whether the move was large enough to matter, so the tests keep their
 * state in locals and step it with a fixed time.
 */
#include "lookandfeel/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Seconds per update, roughly 60 updates a second.
    constexpr float tick = 0.016f;
}

TEST (MeterBallistics, ReleaseFollowsTheTimeConstantAndAttackIsInstant)
{
    float level = 1.0f, peak = 1.0f, hold = 0.5f;
    EXPECT_TRUE (updateMeterBallistics (level, peak, hold, 0.0f, tick));
    // One tick of release multiplies the level by exp(-0.016 / 0.13), about 0.884.
    EXPECT_NEAR (level, std::exp (-0.016f / 0.13f), 1.0e-6f);

    float alone = 1.0f;
    EXPECT_TRUE (updateLevelBallistics (alone, 0.0f, tick));
    EXPECT_FLOAT_EQ (alone, level);

    // A rise is not smoothed: the level lands on 0.9 exactly.
    EXPECT_TRUE (updateLevelBallistics (alone, 0.9f, tick));
    EXPECT_EQ (alone, 0.9f);
}

TEST (MeterBallistics, PeakHoldsHalfASecondThenFalls)
{
    float level = 0.0f, peak = 0.0f, hold = 0.0f;
    updateMeterBallistics (level, peak, hold, 1.0f, tick);
    ASSERT_EQ (peak, 1.0f);

    float t = 0.0f;
    // The limit of 2 s ends the loop if the peak never falls. Half a second is 31.25 ticks, so the
    // end can be off by up to a tick.
    while (peak == 1.0f && t < 2.0f)
    {
        updateMeterBallistics (level, peak, hold, 0.0f, tick);
        t += tick;
    }

    EXPECT_NEAR (t, 0.5f, tick + 1.0e-4f) << "held for";

    // From the moment the hold ran out, the peak falls with a 0.4 s time constant.
    const auto holdEnded = t - tick;
    for (int i = 0; i < 40; ++i)
    {
        updateMeterBallistics (level, peak, hold, 0.0f, tick);
        t += tick;
    }

    // This is 41 ticks, or 0.656 s, so the peak should be near exp(-1.64), about 0.194. The bounds
    // allow one tick either way because the hold runs out between two updates.
    const auto fallen = t - holdEnded;
    EXPECT_LE (peak, std::exp (-(fallen - tick) / 0.4f) * 1.001f);
    EXPECT_GE (peak, std::exp (-(fallen + tick) / 0.4f) * 0.999f);
}

TEST (MeterBallistics, HigherInputDuringTheHoldRestartsIt)
{
    float level = 0.0f, peak = 0.0f, hold = 0.0f;
    updateMeterBallistics (level, peak, hold, 0.5f, tick);

    // Uses up 0.32 s of the hold, so a full 0.5 s afterwards can only come from a restart.
    for (int i = 0; i < 20; ++i)
        updateMeterBallistics (level, peak, hold, 0.0f, tick);

    updateMeterBallistics (level, peak, hold, 0.8f, tick);
    EXPECT_EQ (peak, 0.8f);
    EXPECT_FLOAT_EQ (hold, 0.5f);
}

TEST (MeterBallistics, TinyLevelsBecomeZeroAndTinyMovesDoNotRepaint)
{
    float level = 0.0f, peak = 0.0f, hold = 0.0f;
    updateMeterBallistics (level, peak, hold, 5.0e-5f, tick);
    EXPECT_EQ (level, 0.0f);

    // With no hold left, 0.1 s of fall takes 1.01e-4 to about 7.9e-5, which is snapped to zero.
    float peakOnly = 1.0e-4f * 1.01f, holdOver = 0.0f, quiet = 0.0f;
    updateMeterBallistics (quiet, peakOnly, holdOver, 0.0f, 0.1f);
    EXPECT_EQ (peakOnly, 0.0f) << "a falling peak below the floor";

    float steady = 0.5f, steadyPeak = 0.5f, steadyHold = 0.3f;
    EXPECT_FALSE (updateMeterBallistics (steady, steadyPeak, steadyHold, 0.4999f, tick));

    float small = 0.3f;
    EXPECT_FALSE (updateLevelBallistics (small, 0.3003f, tick));
}

// The expected value is segments * (dB + 48) / 54, limited to the range from 0 to all segments.
// Level 0.5 is -6.02 dB and gives about 31.1 of 40; zero and negative levels, which have no
// logarithm, give 0.
TEST (MeterBallistics, SegmentMappingSpansMinus48ToPlus6Decibels)
{
    struct Case { float level; int segments; float expected; };

    const Case cases[] {
        { 1.0f,     40, 40.0f * 48.0f / 54.0f },     // 0 dB: 35.6 of 40
        { 2.0f,     40, 40.0f * 54.0f / 54.0f },     // +6 dB: all
        { 100.0f,   40, 40.0f },
        { 0.5f,     40, 40.0f * (48.0f - 6.0206f) / 54.0f },
        { 0.001f,   40, 0.0f },                      // -60 dB
        { 3.9e-5f,  40, 0.0f },
        { 0.0f,     40, 0.0f },
        { -1.0f,    40, 0.0f },
        { 1.0f,     4,  4.0f * 48.0f / 54.0f },
    };

    for (auto& c : cases)
        EXPECT_NEAR (meterSegmentsFor (c.level, c.segments), c.expected, 1.0e-3f) << c.level;

    EXPECT_EQ ((int) std::ceil (meterSegmentsFor (1.0f, 40)), 36);
}
