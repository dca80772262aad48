#pragma once

#include "lookandfeel/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The palette and its companions are process-wide; every test that changes them puts them back. */
class ScopedPaletteRestore
{
public:
    ScopedPaletteRestore()
    {
        for (int i = 0; i < paletteColourCount; ++i)
            colours[(size_t) i] = paletteColour (i);
    }

    ~ScopedPaletteRestore()
    {
        for (int i = 0; i < paletteColourCount; ++i)
            *paletteSlot (i) = colours[(size_t) i];

        currentThemeIndex = themeIndex;
        customPaletteColours = custom;
        customPaletteReady = ready;
    }

private:
    std::array<juce::Colour, paletteColourCount> colours;
    int themeIndex = currentThemeIndex;
    std::array<juce::Colour, paletteColourCount> custom = customPaletteColours;
    bool ready = customPaletteReady;
};

/** An image filled with a colour no drawing here uses, so untouched pixels can be told apart. */
inline juce::Image blankImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), false);
    image.clear (image.getBounds(), juce::Colour (0xff0000ff));
    return image;
}

inline bool isUntouched (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != juce::Colour (0xff0000ff))
                return false;

    return true;
}

/** Largest difference of the red, green and blue channels. */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}
