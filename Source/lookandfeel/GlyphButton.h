#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A transport-style button that draws one vector glyph on a dark lamp plate:
    0 to the start, 1 play, 2 pause, 3 to the end, 4 minimise (no plate), 5 settings;
    any other number draws the plate alone. */
class GlyphButton : public juce::Button
{
public:
    GlyphButton();

    void setGlyph (int newGlyph);
    void setGlyphColour (juce::Colour newColour);

    int getGlyph() const noexcept                { return glyph; }
    juce::Colour getGlyphColour() const noexcept { return glyphColour; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int glyph = 1;
    juce::Colour glyphColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlyphButton)
};
