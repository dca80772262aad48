#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Drawing shared by the collapsed echo and reverb strips and their expanded captions. */
namespace EffectPanelDrawing
{
    /** Number of lit segments of the twelve-segment strip for a linear level. */
    int litSegments (float level) noexcept;

    /** The twelve-segment LED strip near the right edge of a collapsed panel, pulsing while lit. */
    void drawLevelStrip (juce::Graphics& g, int width, int height, float level);

    /** The one-line summary of a collapsed panel, centred in the given box. */
    void drawSummary (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box);

    /** The small "OUTPUT" caption over a meter. */
    void drawOutputCaption (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour);

    /** The "INPUT FILTER" caption beside the band buttons. */
    void drawInputFilterCaption (juce::Graphics& g, juce::Rectangle<int> area);

    /** What an effect panel paints itself, beside its children: the accent of its frame and, when
        collapsed, the level strip and the summary. The panel's timer repaints it only when this
        changes, or while the lit strip pulses. */
    struct OwnPicture
    {
        bool expanded = false, accentBright = false;
        int litSegments = 0;
        juce::String summary;

        bool operator== (const OwnPicture& other) const
        {
            return expanded == other.expanded && accentBright == other.accentBright
                && litSegments == other.litSegments && summary == other.summary;
        }

        bool pulses() const noexcept { return ! expanded && litSegments > 0; }

        /** The picture of a panel in that state: the level and the summary show only collapsed. */
        static OwnPicture of (bool expanded, bool accentBright, float level, const std::function<juce::String()>& summary);

        /** Takes this picture as the one shown; whether the panel has to be repainted for it. */
        bool replaces (OwnPicture& shown) const;
    };
}
