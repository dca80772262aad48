#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The console's thirteen theme colours. Paint code everywhere reads them directly
    (`ThemePalette::accent`), so they are plain process-wide values; only the theme functions below
    and the custom colour setter write them. Message thread only. */
namespace ThemePalette
{
    extern juce::Colour bg;        ///< window, list and scroll bar background
    extern juce::Colour panel;     ///< panel fill, pop-up menu and alert background
    extern juce::Colour panel2;    ///< secondary panel and button fill, combo box background
    extern juce::Colour border;    ///< outlines, scroll bar thumb
    extern juce::Colour accent;    ///< main accent: slider thumbs, active captions, combo arrows
    extern juce::Colour accent2;   ///< second accent (orange)
    extern juce::Colour green;     ///< the green signal colour
    extern juce::Colour red;       ///< the red signal colour
    extern juce::Colour text;      ///< main text
    extern juce::Colour textdim;   ///< secondary text
    extern juce::Colour knobBase;  ///< knob base
    extern juce::Colour knobRim;   ///< knob rim
    extern juce::Colour knobRing;  ///< knob value ring and the "dots" thumb
}

/** Number of palette colours; the index order is that of the members above. */
constexpr int paletteColourCount = 13;

/** The Custom theme's index; 0 to 5 are the built-in themes, 0 (Black) the default. */
constexpr int customThemeIndex = 6;

/** The index last given to applyTheme, kept as given even when out of range. */
extern int currentThemeIndex;

/** The colours of the Custom theme in palette order. */
extern std::array<juce::Colour, paletteColourCount> customPaletteColours;

/** Set once customPaletteColours has been filled by a capture or a parse; until then readers of
    the custom colours capture the palette in force first. */
extern bool customPaletteReady;

/** Knob rings drawn amber instead of the palette's ring colour. */
extern bool knobRingAmber;

/** Waveforms drawn in one colour, and that colour. */
extern bool waveformMono;
extern juce::Colour waveformMonoColour;

/** Fills the palette with a theme (0..6; anything else means Black) and pushes the new colours
    into the default look-and-feel when it is ours. Repaints nothing: the caller repaints. */
void applyTheme (int themeIndex);

/** Copies the custom colours into the palette, nothing else. */
void applyCustomPalette();

/** Copies the palette in force into the custom colours and marks them ready. */
void captureCustomPalette();

/** Reads the stored "name:hex;" text into the custom colours, starting from the palette in force.
    Malformed entries and unknown names are skipped. */
void parseCustomPalette (const juce::String& text);

/** The custom colours as "name:hex;" thirteen times, in palette order. */
juce::String formatCustomPalette();

/** Changes one custom colour, and the live palette too while the Custom theme is in force.
    Out-of-range indices do nothing. */
void setCustomPaletteColour (int index, juce::Colour colour);

/** The palette member of an index, null outside 0..12. */
juce::Colour* paletteSlot (int index);

/** The palette colour of an index, opaque black outside 0..12. */
juce::Colour paletteColour (int index);

/** 0..12 for a key name (exact, case-sensitive), -1 when unknown. */
int paletteIndexOfName (const juce::String& name);

/** The key name of an index, empty outside 0..12. */
juce::String paletteNameOf (int index);
