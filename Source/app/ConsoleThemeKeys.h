#pragma once

#include <juce_graphics/juce_graphics.h>

/** The appearance keys of "settings.xml" that the console applies when it starts: the theme, the
    amber knob rings and the one-colour waveforms. */
namespace ConsoleThemeKeys
{
    /** The theme index a stored "uiTheme" value names: exact names only, anything else is Black. */
    int themeIndexForName (const juce::String& name);

    /** A stored ARGB colour, signed or unsigned. Read in 64 bits so that no text can overflow;
        a missing key, and a number outside the 32-bit range, give the fallback. */
    juce::Colour readColourKey (const juce::XmlElement& root, const juce::String& key, juce::Colour fallback);

    /** Applies the keys of a settings root (null for a missing or foreign file: Black, globals kept). */
    void applyFromRoot (const juce::XmlElement* root);

    /** The "uiTheme" text a settings root stores: "Black" for a missing or foreign file, or
        without the key. The THEME menu ticks by it, not by the theme in use. */
    juce::String storedThemeName (const juce::XmlElement* root);
    juce::String storedThemeName (const juce::File& settingsFile);

    /** Reads the settings file and applies its keys. */
    void applyFromFile (const juce::File& settingsFile);
}
