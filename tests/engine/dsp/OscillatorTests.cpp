#include "engine/dsp/SineRotor.h"
#include "engine/dsp/SineTable.h"
#include "engine/dsp/UnitTable.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

TEST (SineRotor, FollowsTheSineOfAnAccumulatedPhaseBlockAfterBlock)
{
    // How the echoes made their wow and flutter before: a wrapped phase and sin per sample.
    struct Case { double step; int block; };

    for (const auto& c : { Case { 3.0 / 44100.0, 64 }, Case { 15.0 / 48000.0, 512 }, Case { 0.1 / 48000.0, 4096 },
                           Case { 0.0, 128 }, Case { 15.0 / 8000.0, 333 } })
    {
        SCOPED_TRACE (c.step);
        double phase = 0.37, worst = 0.0;
        SineRotor rotor;

        for (int block = 0; block < 200; ++block)
        {
            rotor.start (phase, c.step);

            for (int i = 0; i < c.block; ++i)
            {
                phase += c.step;
                if (phase >= 1.0) phase -= 1.0;
                worst = std::max (worst, std::abs (rotor.next() - std::sin (6.283185307179586 * phase)));
            }
        }

        EXPECT_LT (worst, 1.0e-9);
    }
}

TEST (SineTable, MatchesTheFloatSineOverTheWholeTurn)
{
    // The phasers' sine: a float phase times their own two pi, through sinf.
    constexpr float phaserTwoPi = 6.2832f;
    const SineTable table { (double) phaserTwoPi };
    double worst = 0.0;

    for (int i = 0; i <= 2000000; ++i)
    {
        const auto phase = (float) i / 2000000.0f;
        worst = std::max (worst, (double) std::abs (table (phase) - std::sin (phaserTwoPi * phase)));
    }

    EXPECT_LT (worst, 1.0e-6);

    // The phase the phasers wrap may reach 1 exactly, or stray, without leaving the table.
    EXPECT_NEAR (table (1.0f), std::sin (phaserTwoPi), 1.0e-6);
    EXPECT_EQ (table (-0.5f), table (0.0f));
    EXPECT_EQ (table (7.0f), table (1.0f));
    EXPECT_EQ (table (std::nanf ("")), table (0.0f));
}

TEST (UnitTable, FollowsThePhaserSweepCoefficientAtEveryRate)
{
    // The phasers' all-pass coefficient as it was worked out for every sample, limit included.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto exact = [rate] (float lfo)
        {
            const auto frequency = juce::jlimit (20.0f, 18000.0f, 200.0f * std::exp2 (4.13f * lfo));
            const auto t = std::tan (3.1415927f * frequency / (float) rate);
            return (t - 1.0f) / (t + 1.0f);
        };

        UnitTable table;
        table.fill (exact);
        double worst = 0.0;

        for (int i = 0; i <= 1000000; ++i)
        {
            const auto lfo = (float) i / 1000000.0f;
            const auto expected = juce::jlimit (-0.95f, 0.95f, exact (lfo));
            worst = std::max (worst, (double) std::abs (juce::jlimit (-0.95f, 0.95f, table (lfo)) - expected));
        }

        EXPECT_LT (worst, 1.0e-6);
    }
}
