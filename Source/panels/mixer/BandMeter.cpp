/*
 * Draws one band's level as a row of coloured segments with a peak marker, moved by a timer that
 * stops itself when nothing is left to move. setInputLevel stores the level and wakes the timer,
 * each tick feeds it to the shared ballistics, and paint only reads the result. Code that changes
 * the killed or soloed flag must also call repaint, since the timer does not watch them.
 */
#include "panels/mixer/BandMeter.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/MeterBallistics.h"
#include "platform/MillisecondClock.h"

namespace
{
    juce::Colour segmentColour (float position)
    {
        if (position > 0.95f) return juce::Colour (0xffdd3030);
        if (position > 0.88f) return juce::Colour (0xffd06028);
        if (position > 0.72f) return juce::Colour (0xffcc9020);
        return juce::Colour (0xff3cb43c);
    }

    juce::Colour peakColour (float position)
    {
        if (position > 0.95f) return juce::Colour (0xffff6060);
        if (position > 0.7f)  return juce::Colour (0xffff9800);
        return juce::Colour (0xff88ff88);
    }
}

BandMeter::BandMeter() : FrameTimer (this)
{
    startTimer (16);
}

BandMeter::~BandMeter()
{
    stopTimer();
}

void BandMeter::setInputLevel (float level)
{
    inputLevel = level;

    // Zero and NaN both fail this test, just as they count as no input where timerCallback decides
    // to stop.
    if (level > 0.0f && ! isTimerRunning())
        startTimer (16);
}

int BandMeter::segmentCount (float innerWidth)
{
    // Segments sit 8 px apart including a 1 px gap, and the last needs no gap: 197 px gives 198 /
    // 8 = 24.75, so 25. The minimum also keeps n - 1 above zero for the divisions in paint.
    return juce::jmax (8, juce::roundToInt ((innerWidth + 1.0f) / 8.0f));
}

void BandMeter::timerCallback()
{
    const auto now = MillisecondClock::nowHiRes();
    auto dt = lastTick > 0.0 ? (float) ((now - lastTick) / 1000.0) : 1.0f / 60.0f;
    lastTick = now;
    // lastTick is stale after a rest, so a pause of 2 s counts as 0.1 s and the ballistics take no
    // huge step.
    dt = juce::jlimit (0.001f, 0.1f, dt);

    if (updateMeterBallistics (displayedLevel, peak, peakHoldTime, inputLevel, dt))
        repaint();

    // At its floor with nothing coming in, the meter has nothing to move until a level is set.
    if (displayedLevel == 0.0f && peak == 0.0f && ! (inputLevel > 0.0f))
        stopTimer();
}

void BandMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w < 4.0f || h < 4.0f)
        return;

    if (killed || soloed)
    {
        g.setColour (killed ? juce::Colour (0xffcc2020).withAlpha ((juce::uint8) 0x40)
                            : juce::Colour (0xffff9800).withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (-2.0f, -2.0f, w + 4.0f, h + 4.0f, 4.0f);
    }

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colour (0xff2a2520).withAlpha ((juce::uint8) 0x99));
    g.drawLine (2.0f, 0.5f, w - 2.0f, 0.5f, 0.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.drawLine (2.0f, h - 0.5f, w - 2.0f, h - 0.5f, 0.5f);

    const juce::Rectangle<float> well (1.5f, 1.5f, w - 3.0f, h - 3.0f);
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (well, 1.5f);
    const auto outline = soloed ? juce::Colour (0xffff9800) : killed ? juce::Colour (0xffcc2020) : juce::Colour (0xffef8c20);
    g.setColour (outline.withAlpha ((juce::uint8) 0x2e));
    g.drawRoundedRectangle (well, 1.5f, 0.5f);

    const auto innerWidth = juce::jmax (w - 3.0f, 0.0f);
    const auto n = segmentCount (innerWidth);
    // The width left after the gaps is shared out: 197 px and 25 segments give (197 - 24) / 25 =
    // 6.92 px.
    const auto segmentWidth = (innerWidth - (float) (n - 1)) / (float) n;
    const auto lit = meterSegmentsFor (displayedLevel, n);

    const auto segmentArea = [&] (int s)
    {
        return juce::Rectangle<float> (1.5f + (float) s * (segmentWidth + 1.0f), 2.0f,
                                       juce::jmax (segmentWidth, 1.0f), juce::jmax (h - 4.0f, 1.0f));
    };

    for (int s = 0; s < n; ++s)
    {
        // A partly reached segment is lit too: 12.3 would light segments 0 to 12.
        if (lit > (float) s)
        {
            drawLedSegment (g, segmentArea (s), segmentColour ((float) s / (float) (n - 1)));
        }
        else
        {
            g.setColour (juce::Colour (0xff12100b));
            g.fillRect (segmentArea (s));
        }
    }

    // A linear 0.02 is about -34 dB; at or below that no marker is drawn.
    if (peak > 0.02f)
    {
        // The limit keeps a peak at the top of the scale on the last segment instead of one past
        // it.
        const auto k = juce::jlimit (0, n - 1, (int) meterSegmentsFor (peak, n));
        g.setColour (peakColour ((float) k / (float) (n - 1)).withAlpha ((juce::uint8) 0xf2));
        g.fillRect (segmentArea (k));
    }
}
