/*
 * Paints the level strip, summary and captions of the effect panels and decides when a panel needs
 * repainting. A level is first reduced to a count of lit segments, and that count serves both the
 * painting and the comparison of pictures, so a level change too small to alter the strip causes
 * no repaint by itself.
 */
#include "panels/echo_reverb/EffectPanelDrawing.h"

#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace EffectPanelDrawing
{
    namespace
    {
        constexpr int segmentCount = 12;

        juce::Colour segmentColour (int index)
        {
            // Indices 0 to 8 are green, 9 and 10 (0.75 and 0.83) amber, and 11 (0.92) orange.
            const auto position = (float) index / (float) segmentCount;

            if (position > 0.88f) return juce::Colour (0xffd06028);
            if (position > 0.72f) return juce::Colour (0xffcc9020);
            return juce::Colour (0xff3cb43c);
        }
    }

    int litSegments (float level) noexcept
    {
        // Full scale is reached at a level of 0.4: 0.1 becomes 0.25 and lights 3 segments, 0.4 and
        // above light 12. NaN and infinity count as silence. The 12 below has to stay equal to
        // segmentCount.
        const auto scaled = 2.5f * (std::isfinite (level) ? level : 0.0f);
        return (int) std::nearbyint (12.0f * juce::jlimit (0.0f, 1.0f, scaled));
    }

    void drawLevelStrip (juce::Graphics& g, int width, int height, float level)
    {
        const auto midY = (float) height / 2.0f;
        g.setColour (juce::Colour (0xff030403));
        g.fillRoundedRectangle ((float) (width - 168), midY - 2.5f, 112.0f, 5.0f, 2.0f);

        const auto lit = litSegments (level);
        // Swings between 0.4 and 1.0 about every 785 ms. It depends on the clock, so it moves only
        // as fast as the panel is repainted.
        const auto pulse = 0.7f + 0.3f * (float) std::sin (0.008 * juce::Time::getMillisecondCounterHiRes());

        for (int i = 0; i < segmentCount; ++i)
        {
            g.setColour (segmentColour (i).withAlpha (i < lit ? pulse : 0.25f));
            g.fillRoundedRectangle ((float) (width - 167 + 9 * i), midY - 1.5f, 7.0f, 3.0f, 0.8f);
        }
    }

    void drawSummary (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
    {
        if (box.getWidth() <= 0)
            return;

        // The cast selects the 0 to 255 overload of withAlpha; 0xd9 is about 85 percent.
        g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0xd9));
        g.setFont (juce::Font (12.0f));
        g.drawText (text, box, juce::Justification::centred, true);
    }

    void drawOutputCaption (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0xcc));
        g.setFont (juce::Font (7.5f, juce::Font::bold).withExtraKerningFactor (0.14f));
        g.drawText ("OUTPUT", area, juce::Justification::centred, false);
    }

    void drawInputFilterCaption (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (juce::Colour (0xffaaaaaa).withAlpha ((juce::uint8) 0xbf));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("INPUT FILTER", area, juce::Justification::centredRight, true);
    }

    OwnPicture OwnPicture::of (bool expanded, bool accentBright, float level, const std::function<juce::String()>& summary)
    {
        OwnPicture picture;
        picture.expanded = expanded;
        picture.accentBright = accentBright;

        if (! expanded)
        {
            // Qualified because the member of the same name hides the function. Expanded panels
            // skip this block, so their level never makes pictures differ and the summary function
            // is not called.
            picture.litSegments = EffectPanelDrawing::litSegments (level);
            picture.summary = summary();
        }

        return picture;
    }

    bool OwnPicture::replaces (OwnPicture& shown) const
    {
        // A lit strip asks for a repaint even when nothing differs, since its brightness follows
        // the clock. When the last segment goes out the count differs, which gives one final
        // repaint.
        if (! pulses() && *this == shown)
            return false;

        shown = *this;
        return true;
    }
}
