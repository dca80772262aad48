/*
 * Draws two segmented level bars with peak markers and a decibel scale between them. Input levels
 * arrive through atomics; each timer tick moves the displayed levels towards them and asks for a
 * repaint only if the lit segments or markers would differ from those last painted. Painting
 * records that picture for the next comparison. The timer stops once all is at zero, and setLevels
 * starts it again.
 */
#include "lookandfeel/VUMeter.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/MeterBallistics.h"
#include "lookandfeel/ThemePalette.h"
#include "platform/MillisecondClock.h"

namespace
{
    constexpr int maxSegments = 40;

    struct MeterGeometry
    {
        float meterHeight;      // c
        float barWidth;         // b
        float scaleWidth;       // f
        float rightBarX;
        int segments;           // n
        float segmentHeight;    // h

        // Segment 0 is the lowest, and segments are one pixel apart. With a height of 100 and
        // segments of 4, segment 0 starts at y 97 and segment 1 at 92, inside a bar that runs from
        // 2 to 102.
        float segmentTop (int index) const { return meterHeight + 2.0f - (float) (index + 1) * (segmentHeight + 1.0f); }
    };

    juce::Colour zoneColour (int segment, int numSegments)
    {
        // Needs at least two segments to avoid dividing by zero; segmentCount gives four or more
        // whenever anything is drawn. With 40 segments, 0 to 28 are green, 29 to 34 amber, 35 to
        // 37 orange, and 38 and 39 red.
        const auto position = (float) segment / (float) (numSegments - 1);

        if (position > 0.95f) return juce::Colour (0xffdd3030);
        if (position > 0.88f) return juce::Colour (0xffd06028);
        if (position > 0.72f) return juce::Colour (0xffcc9020);
        return juce::Colour (0xff3cb43c);
    }

    juce::Colour peakColour (int segment, int numSegments)
    {
        const auto position = (float) segment / (float) (numSegments - 1);

        if (position > 0.95f) return juce::Colour (0xffcc2020);
        if (position > 0.72f) return juce::Colour (0xffeebb44);
        return ThemePalette::green;
    }

    void drawBar (juce::Graphics& g, const MeterGeometry& m, float x, float level, float peak)
    {
        g.setColour (juce::Colour (0xff020604));
        g.fillRoundedRectangle (x, 2.0f, m.barWidth, m.meterHeight, 2.0f);

        const auto lit = meterSegmentsFor (level, m.segments);

        for (int j = 0; j < m.segments; ++j)
        {
            const juce::Rectangle<float> segment (x + 1.0f, m.segmentTop (j), m.barWidth - 2.0f, m.segmentHeight);

            // A segment lights as soon as the level enters it: 2.1 lights segments 0, 1 and 2,
            // while exactly 2.0 lights two.
            if (lit > (float) j)
            {
                drawLedSegment (g, segment, zoneColour (j, m.segments));
            }
            else
            {
                g.setColour (juce::Colour (0xff12100b));
                g.fillRect (segment);
            }
        }

        if (peak > 1.0e-4f)
        {
            // The clamp keeps a peak at or beyond the top of the bar on the last segment.
            const auto k = juce::jlimit (0, m.segments - 1, (int) meterSegmentsFor (peak, m.segments));
            g.setColour (peakColour (k, m.segments).withAlpha ((juce::uint8) 0xd9));
            g.fillRect (x + 1.0f, m.segmentTop (k), m.barWidth - 2.0f, m.segmentHeight);
        }
    }

    void drawScale (juce::Graphics& g, const MeterGeometry& m)
    {
        static const int marks[] = { 0, -6, -12, -18, -24, -36, -48 };
        const auto tickX = m.barWidth + 3.0f;

        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::bold));

        for (auto mark : marks)
        {
            // The scale spans 54 dB, from -48 at the bottom to +6 at the top. On a 200 pixel stack
            // the 0 mark therefore sits 48/54 of the way up, about 178 pixels, less half a
            // segment.
            const auto y = m.meterHeight + 2.0f
                           - (m.segmentHeight + 1.0f) * (float) m.segments * (float) (mark + 48) / 54.0f
                           - m.segmentHeight / 2.0f;

            g.setColour (juce::Colour (0x8cbbbbbb));
            g.fillRect (tickX, y, 2.5f, 1.0f);
            g.fillRect (tickX + m.scaleWidth - 2.5f, y, 2.5f, 1.0f);

            g.setColour (juce::Colour (0xd1aaaaaa));
            g.drawText (juce::String (mark), juce::Rectangle<int> ((int) tickX - 3, (int) y - 5, (int) m.scaleWidth + 6, 11),
                        juce::Justification::centred, false);
        }
    }
}

VUMeter::VUMeter() : FrameTimer (this)
{
    startTimer (16);
}

VUMeter::~VUMeter()
{
    stopTimer();
}

void VUMeter::setLevels (float left, float right) noexcept
{
    inputLeft.store (left);
    inputRight.store (right);

    // A call from another thread only stores the levels; a resting meter then stays at rest until
    // a later call on the message thread.
    if ((left > 0.0f || right > 0.0f) && ! isTimerRunning() && juce::MessageManager::existsAndIsCurrentThread())
        startTimer (16);
}

void VUMeter::timerCallback()
{
    const auto now = MillisecondClock::nowHiRes();
    // The first tick has no predecessor and assumes one 60 Hz frame. After a rest of two seconds
    // the gap is clamped below to 0.1 s.
    auto dt = lastTick > 0.0 ? (float) ((now - lastTick) / 1000.0) : 1.0f / 60.0f;
    lastTick = now;

    // A stalled message thread must not make the meter jump, nor a burst of ticks freeze it.
    dt = juce::jlimit (0.001f, 0.1f, dt);

    // Both results are taken before they are combined, since calling the functions inside the ||
    // would skip the right channel whenever the left one moved.
    const auto leftMoved = updateMeterBallistics (levelLeft, peakLeft, holdLeft, inputLeft.load(), dt);
    const auto rightMoved = updateMeterBallistics (levelRight, peakRight, holdRight, inputRight.load(), dt);

    if ((leftMoved || rightMoved) && (! paintedOnce || ! (shownNow() == painted)))
        repaint();

    // At its floor with nothing coming in, a meter has nothing to move until its owner sets a level.
    const auto atFloor = levelLeft == 0.0f && levelRight == 0.0f && peakLeft == 0.0f && peakRight == 0.0f;

    // Comes after the repaint request, so the last step down to the empty picture is still drawn.
    if (atFloor && inputLeft.load() <= 0.0f && inputRight.load() <= 0.0f)
        stopTimer();
}

int VUMeter::segmentCount() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 3.0f || h <= 19.0f)
        return 0;

    const auto c = juce::jmax (h - 4.0f, 0.0f);
    const auto d = juce::jmax (w - 4.0f, 0.0f);

    // With the two pixel margin on every side, this asks for a component at least 6 wide and 24
    // high.
    if (d < 2.0f || c < 20.0f)
        return 0;

    // A height of 124 leaves 120, so a pitch of 6 gives 20 segments.
    return segmentSize > 0.5f ? juce::jlimit (4, maxSegments, (int) (c / segmentSize)) : maxSegments;
}

// Must follow the same lighting and marker rules as drawBar; otherwise a visible change could pass
// without a repaint.
VUMeter::Shown VUMeter::shownNow() const
{
    const auto n = segmentCount();
    const auto lit = [n] (float level) {
        const auto segments = meterSegmentsFor (level, n);
        int count = 0;
        while (count < n && segments > (float) count)
            ++count;
        return count;
    };
    const auto marker = [n] (float peak) {
        return n > 0 && peak > 1.0e-4f ? juce::jlimit (0, n - 1, (int) meterSegmentsFor (peak, n)) : -1;
    };

    return { lit (levelLeft), marker (peakLeft), lit (levelRight), marker (peakRight) };
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto segments = segmentCount();

    if (segments == 0)
        return;

    // Taken from the same levels that are drawn below, so the next tick compares against what is
    // really on screen.
    painted = shownNow();
    paintedOnce = true;

    const auto c = juce::jmax (h - 4.0f, 0.0f);
    const auto d = juce::jmax (w - 4.0f, 0.0f);

    MeterGeometry m {};
    m.meterHeight = c;
    // At a width of 44, d is 40: the scale takes its minimum of 24, each bar gets 7, and the right
    // bar starts at 35. The ticks span 10 to 34, one pixel clear of both bars.
    m.scaleWidth = juce::jlimit (24.0f, 30.0f, 0.38f * d);
    m.barWidth = juce::jlimit (3.0f, 9.0f, (d - m.scaleWidth) / 2.0f - 1.0f);
    m.rightBarX = d + 2.0f - m.barWidth;
    m.segments = segments;
    m.segmentHeight = juce::jmax ((c - (float) m.segments) / (float) m.segments, 1.0f);

    drawBar (g, m, 2.0f, levelLeft, peakLeft);
    drawBar (g, m, m.rightBarX, levelRight, peakRight);
    drawScale (g, m);
}
