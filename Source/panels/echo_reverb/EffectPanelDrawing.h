#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
}
