/*
 * Pins the sizes that preparing a single spring tank derives from sample rate and loop time, and
 * then measures the loop delay by ear of an impulse.
 */
#include "engine/dsp/SpringTank.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SpringTank, PrepareSizesTheLoopForTheRate)
{
    struct Case { double rate; double seconds; int allpassDelay; };

    for (auto c : { Case { 44100.0, 0.056 * 0.97, 8 }, Case { 48000.0, 0.056 * 1.03, 9 },
                    Case { 96000.0, 0.056, 17 }, Case { 192000.0, 0.056, 24 }, Case { 8000.0, 0.056, 1 } })
    {
        SpringTank tank;
        tank.prepare (c.rate, c.seconds, 80, 0x9E3779B9u);

        SCOPED_TRACE (c.rate);
        EXPECT_EQ (tank.getNumStages(), 80);
        EXPECT_EQ (tank.getAllpassDelay(), c.allpassDelay);
        EXPECT_NEAR (tank.getBaseDelay(), c.rate * c.seconds, 0.01);
        // For 96 kHz and 0.056 s this is 115.2 + 5376 = 5491.2, rounded up to 5492, plus 8: a line
        // of 5500 samples.
        EXPECT_EQ (tank.getLineLength(), (int) std::ceil (4.0 * c.rate * 0.0003 + c.rate * c.seconds) + 8);
    }
}

TEST (SpringTank, ImpulseReturnsAfterTheLoopDelay)
{
    SpringTank tank;
    // A loop of 0.05 s at 48 kHz is 2400 samples. One all-pass stage instead of 80 keeps the
    // impulse from being smeared. If nothing is heard, firstSound stays at -1 and the check fails.
    tank.prepare (48000.0, 0.05, 1, 1u);
    SpringTank::Controls controls;
    controls.dampingCoefficient = 1.0f;

    // Nothing comes out before the delay line has carried the impulse round once.
    int firstSound = -1;
    for (int i = 0; i < 4000 && firstSound < 0; ++i)
        if (std::abs (tank.processSample (i == 0 ? 1.0f : 0.0f, controls)) > 1.0e-3f)
            firstSound = i;

    EXPECT_NEAR (firstSound, 2400, 20);
}
