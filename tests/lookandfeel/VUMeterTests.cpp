/*
 * Checks a two-channel level meter by its pixels and by its state. The drawing tests paint it
 * straight into an image and sample one pixel in the middle of each segment, after setting the
 * level and peak fields directly or through setLevels. The state tests call timerCallback by hand
 * after setLevels, so they needn't wait for the real timer. The last test counts paints, to show
 * that a change too small to move a segment causes no repaint.
 */
#include "lookandfeel/VUMeter.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "support/MessageThreadTest.h"
#include "support/RepaintWatch.h"

#include <gtest/gtest.h>

namespace
{
    // Segments are compared with this colour; a distance above 30 counts as lit.
    const juce::Colour unlitSegment (0xff12100b);

    juce::Image render (VUMeter& meter)
    {
        auto image = blankImage (meter.getWidth(), meter.getHeight());
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    }

    /** Pixel in the middle of segment j of a bar whose well starts at barX; c is the meter height. */
    juce::Colour segmentPixel (const juce::Image& image, int barX, int barWidth, int j, float c, float pitch)
    {
        // Segment 0 is the lowest. With c 200 and pitch 5 its top is 202 - 5 = 197 and the sampled
        // y is 199; segment 39 has its top at 2 and is sampled at 4. One pixel of the pitch is the
        // gap, hence pitch - 1. For a 9 px bar at x 2 the sampled x is 2 + 1 + 3 = 6.
        const auto top = c + 2.0f - (float) (j + 1) * pitch;
        return image.getPixelAt (barX + 1 + (barWidth - 2) / 2, (int) (top + (pitch - 1.0f) / 2.0f));
    }

    // Counts lit segments wherever they are, so a lone peak marker adds one just as a segment of
    // the bar does.
    int countLit (const juce::Image& image, int barX, int barWidth, int segments, float c, float pitch)
    {
        int lit = 0;
        for (int j = 0; j < segments; ++j)
            if (channelDistance (segmentPixel (image, barX, barWidth, j, c, pitch), unlitSegment) > 30)
                ++lit;
        return lit;
    }
}

// 60 x 204: meter height 200, bars 9 px wide at x 2 and 49 with a 24 px scale, 40 segments of 4 px.
TEST (VUMeter, UnityLightsThirtySixOfFortySegmentsAndPlusSixLightsAll)
{
    VUMeter meter;
    meter.setSize (60, 204);

    for (auto [level, expectedLit] : { std::pair { 1.0f, 36 }, std::pair { 2.0f, 40 }, std::pair { 0.0f, 0 } })
    {
        // Without this reset the last case, level 0, would still show the held peak and the
        // falling level left by 2.0.
        meter.levelLeft = meter.levelRight = 0.0f;
        meter.peakLeft = meter.peakRight = 0.0f;
        meter.setLevels (level, level);
        meter.timerCallback();

        const auto image = render (meter);
        EXPECT_EQ (countLit (image, 2, 9, 40, 200.0f, 5.0f), expectedLit) << "left at " << level;
        EXPECT_EQ (countLit (image, 49, 9, 40, 200.0f, 5.0f), expectedLit) << "right at " << level;
    }
}

TEST (VUMeter, SegmentPitchSetsTheNumberOfSegments)
{
    VUMeter meter;
    meter.setSize (60, 204);
    meter.segmentSize = 10.0f;                   // 20 segments of 9 px
    // Only the left level is set, so the right bar must stay dark. Unity lights 18 of 20 segments,
    // the same nine tenths as 36 of 40.
    meter.levelLeft = 1.0f;

    const auto image = render (meter);
    EXPECT_EQ (countLit (image, 2, 9, 20, 200.0f, 10.0f), 18);
    EXPECT_EQ (countLit (image, 49, 9, 20, 200.0f, 10.0f), 0);
}

TEST (VUMeter, PeakMarkerSitsOnTheSegmentOfThePeak)
{
    VUMeter meter;
    meter.setSize (60, 204);
    // The levels stay at zero, so the marker is the only lit segment. Segment 35 is the 36th from
    // the bottom, the highest one that a level of 1.0 lights.
    meter.peakLeft = 1.0f;                       // segment 35, in the green zone
    meter.peakRight = 2.0f;                      // clamped to the top segment, red

    const auto image = render (meter);
    EXPECT_EQ (countLit (image, 2, 9, 40, 200.0f, 5.0f), 1);
    EXPECT_GT (channelDistance (segmentPixel (image, 2, 9, 35, 200.0f, 5.0f), unlitSegment), 30);

    const auto top = segmentPixel (image, 49, 9, 39, 200.0f, 5.0f);
    EXPECT_GT (top.getRed(), 150);
    EXPECT_LT (top.getGreen(), 80);
}

TEST (VUMeter, TooSmallMetersDrawNothing)
{
    // Each pair joins one dimension that is too small with one that is large enough, so width and
    // height are tested separately.
    for (auto [w, h] : { std::pair { 3, 100 }, std::pair { 60, 19 }, std::pair { 5, 100 }, std::pair { 60, 23 } })
    {
        VUMeter meter;
        meter.setSize (w, h);
        // With full levels, an untouched image can only be due to the size.
        meter.levelLeft = meter.levelRight = 1.0f;
        EXPECT_TRUE (isUntouched (render (meter))) << w << " x " << h;
    }
}

TEST (VUMeter, TimerAppliesTheBallisticsToBothChannels)
{
    VUMeter meter;
    // A rise is taken over whole in a single tick, which is why the checks can ask for exact
    // equality.
    meter.setLevels (0.8f, 0.4f);
    meter.timerCallback();
    EXPECT_EQ (meter.levelLeft, 0.8f);
    EXPECT_EQ (meter.levelRight, 0.4f);
    EXPECT_EQ (meter.peakLeft, 0.8f);
    EXPECT_GT (meter.lastTick, 0.0);

    // After the drop the level starts to fall on the next tick, while the peak stays where it was.
    meter.setLevels (0.0f, 0.0f);
    meter.timerCallback();
    EXPECT_LT (meter.levelLeft, 0.8f);
    EXPECT_EQ (meter.peakLeft, 0.8f) << "held";
}

TEST (VUMeter, AMeterRestingAtItsFloorStopsItsTimerUntilItsOwnerSetsALevel)
{
    VUMeter meter;
    meter.setSize (60, 204);
    meter.timerCallback();
    EXPECT_FALSE (meter.isTimerRunning()) << "nothing to move from the start";

    // A level above the floor must start the timer again, or the meter would stay frozen after its
    // first rest.
    meter.setLevels (0.5f, 0.0f);
    EXPECT_TRUE (meter.isTimerRunning());
    meter.timerCallback();
    meter.setLevels (0.0f, 0.0f);

    // The level falls in about a second, the peak after its hold in about four more.
    for (int tick = 0; tick < 2000 && meter.isTimerRunning(); ++tick)
    {
        // Moving the last tick back makes each call see 16 more units of elapsed time, so the fall
        // and the hold play out without waiting. The limit of 2000 rounds ends the loop even if
        // the timer never stops.
        meter.lastTick -= 16.0;
        meter.timerCallback();
    }

    EXPECT_FALSE (meter.isTimerRunning());
    EXPECT_EQ (meter.levelLeft, 0.0f);
    EXPECT_EQ (meter.peakLeft, 0.0f);
}

// Adds nothing to its base; it only gives the test below a suite name of its own.
class VUMeterOnScreen : public MessageThreadTest
{
};

TEST_F (VUMeterOnScreen, ALevelThatStaysWithinItsSegmentsIsNotRepainted)
{
    VUMeter meter;
    meter.setSize (60, 204);
    RepaintWatch watch (meter);

    // Each input is held long enough for the meter to come to rest on it: a rise is instant, and
    // the small fall stays within the segment.
    const auto settleOn = [&] (float left, float right) {
        meter.setLevels (left, right);
        meter.timerCallback();
        return watch.paints();
    };

    EXPECT_GT (settleOn (0.5f, 0.25f), 0) << "from the floor";
    // Kept as the reference for what is on display; later inputs must leave it equal.
    const auto shown = meter.shownNow();

    // The left input moves by at most 0.003 and the right by 0.0012 from the settled values, too
    // little to reach another segment.
    for (auto [left, right] : { std::pair { 0.501f, 0.2505f }, std::pair { 0.5025f, 0.251f }, std::pair { 0.503f, 0.2512f } })
    {
        EXPECT_EQ (settleOn (left, right), 0) << left << ", " << right;
        EXPECT_TRUE (meter.shownNow() == shown);
    }

    // The right input goes back to 0.25, within its segment, so the repaint comes from the left
    // channel.
    EXPECT_GT (settleOn (0.7f, 0.25f), 0) << "two segments higher on the left";
    EXPECT_FALSE (meter.shownNow() == shown);
}
