/*
 * Taps a tempo estimator on a hand-stepped clock and checks the tempo and the number of intervals
 * it holds. Each case builds a FakeClock first and a fresh TapTempo after it, so no state carries
 * over. tapAfter then moves the shared fakeNow forward and taps, which lets gaps of seconds pass
 * without waiting.
 */
#include "engine/TapTempo.h"
#include "platform/MillisecondClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    std::uint32_t fakeNow = 0;
    std::uint32_t readFakeClock() { return fakeNow; }

    /** Installs the hand-stepped clock for one test. */
    struct FakeClock
    {
        // Sets the time back to 10000, so a test does not depend on how far an earlier one moved
        // it.
        FakeClock()  { fakeNow = 10000; MillisecondClock::setSource (&readFakeClock); }
        ~FakeClock() { MillisecondClock::setSource (nullptr); }
    };

    /** Taps once after each gap (the first gap is before the first tap) and returns the tempo after each. */
    std::vector<double> tapAfter (TapTempo& tempo, const std::vector<std::uint32_t>& gaps)
    {
        std::vector<double> tempos;

        for (auto gap : gaps)
        {
            fakeNow += gap;
            tempo.tap();
            tempos.push_back (tempo.bpm);
        }

        return tempos;
    }
}

TEST (TapTempo, TableOfTapSeries)
{
    struct Case { const char* name; std::vector<std::uint32_t> gaps; double expectedBpm; size_t intervals; };

    // The tempo is 60000 divided by the mean gap: 500 and 1000 average 750, which gives 80. A gap
    // of 3000 empties the intervals but leaves the tempo, hence 120 with 0 intervals.
    const Case cases[] = {
        { "one tap gives no tempo",                 { 0 },                          0.0,   0 },
        { "120 BPM after the second tap",           { 0, 500 },                     120.0, 1 },
        { "mean of two intervals",                  { 0, 500, 1000 },               80.0,  2 },
        { "mean of the last four only",             { 0, 2000, 500, 500, 500, 500 }, 120.0, 4 },
        { "a pause of 3 s keeps the old tempo",     { 0, 500, 3000 },               120.0, 0 },
        { "just under 3 s still counts",            { 0, 2999 },                    60000.0 / 2999.0, 1 },
        { "a new series after the pause",           { 0, 500, 3500, 250 },          240.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        TapTempo tempo;
        const auto tempos = tapAfter (tempo, c.gaps);
        EXPECT_NEAR (tempos.back(), c.expectedBpm, 1.0e-9);
        EXPECT_EQ (tempo.intervals.size(), c.intervals);
    }
}

TEST (TapTempo, FifthIntervalReplacesTheOldest)
{
    FakeClock clock;
    TapTempo tempo;
    // Of the five intervals 400 drops out, and (500 + 600 + 700 + 800) / 4 = 650.
    tapAfter (tempo, { 0, 400, 500, 600, 700, 800 });

    ASSERT_EQ (tempo.intervals.size(), 4u);
    EXPECT_DOUBLE_EQ (tempo.intervals.front(), 500.0);
    EXPECT_DOUBLE_EQ (tempo.intervals.back(), 800.0);
    EXPECT_NEAR (tempo.bpm, 60000.0 / 650.0, 1.0e-9);
}
