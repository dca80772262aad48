#pragma once

#include "lookandfeel/LearnHighlight.h"
#include "lookandfeel/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include <dlfcn.h>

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

/** Installs a look-and-feel as the default for one scope. */
struct ScopedDefaultLookAndFeel
{
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel) { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

/** The learn modes are process-wide too. */
class ScopedLearnModes
{
public:
    ScopedLearnModes (bool midiLearn, bool keyAssign)
    {
        midiLearnActive = midiLearn;
        keyAssignActive = keyAssign;
    }

    ~ScopedLearnModes()
    {
        midiLearnActive = savedMidi;
        keyAssignActive = savedKey;
    }

private:
    bool savedMidi = midiLearnActive;
    bool savedKey = keyAssignActive;
};

/** The component as it paints itself, children included, on a transparent image. */
inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline bool isFullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** A mouse event on a component, for calling its mouse handlers directly. */
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, position, now, 1, false);
}

/** Lets windows go on the desktop of a bare X server. Without a window manager some atoms the
    framework sets on new windows do not exist; outside a standalone app the framework installs no
    X error handler, so Xlib's default one would end the test binary on the first such error. */
inline void tolerateMissingWindowManager()
{
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        auto setHandler = x11 != nullptr ? (SetHandler) dlsym (x11, "XSetErrorHandler") : nullptr;

        if (setHandler == nullptr)
            return false;

        setHandler ([] (void*, void*) { return 0; });
        return true;
    }();

    juce::ignoreUnused (installed);
}
