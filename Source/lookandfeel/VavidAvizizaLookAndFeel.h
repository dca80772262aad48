#pragma once

#include "lookandfeel/LearnHighlight.h"
#include "lookandfeel/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of every window of the console. It takes its framework colours from the ThemePalette
    when it is built and again after each theme change; its drawing reads the palette at paint
    time and picks looks by component id, property and caption, so panels style a control by
    naming it rather than by subclassing.

    The source is split by area: this class's set-up, colours and fonts live in
    VavidAvizizaLookAndFeel.cpp; the drawing of each kind of control goes in its own file beside it. */
class VavidAvizizaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Sets the framework colour ids from the palette as it is now. */
    VavidAvizizaLookAndFeel();

    /** Resets every framework colour id from the dark scheme and then sets the palette-driven
        ones from the palette in force; applyTheme calls it on the default look-and-feel. */
    void refreshColoursAfterThemeChange();

    /** Maps the interface's font families ("Helvetica Neue", "Georgia") to installed faces of the
        same style, so that bold stays bold and text sits where it should on systems without them. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    void setPaletteColourIds (bool includingThoseTheDarkSchemeKeeps);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VavidAvizizaLookAndFeel)
};
