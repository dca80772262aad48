#include "ConsoleThemeKeys.h"

#include "lookandfeel/ThemePalette.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlValues.h"

#include <cmath>
#include <limits>

namespace ConsoleThemeKeys
{
    namespace
    {
        constexpr juce::uint32 defaultMonoColour = 0xffe08040;
    }

    int themeIndexForName (const juce::String& name)
    {
        if (name == "StudioBlue") return 1;
        if (name == "Carbon")     return 2;
        if (name == "SunsetDub")  return 3;
        if (name == "Custom")     return customThemeIndex;
        return 0;
    }

    juce::Colour readColourKey (const juce::XmlElement& root, const juce::String& key, juce::Colour fallback)
    {
        if (! root.hasAttribute (key))
            return fallback;

        // The number is taken as a double, which holds every 32-bit value exactly, and only then
        // narrowed: an int would overflow when negated at its lowest value.
        const auto number = XmlValues::leadingNumber (root.getStringAttribute (key));
        if (! std::isfinite (number))
            return fallback;

        // Writers store the colour as a signed 32-bit number, so both the signed and the unsigned
        // form of the 32-bit range are accepted; anything beyond is not a colour. Inside the
        // range the number is read the way an integer key is: its whole part.
        if (number < (double) std::numeric_limits<juce::int32>::min()
            || number > (double) std::numeric_limits<juce::uint32>::max())
            return fallback;

        return juce::Colour ((juce::uint32) (juce::int64) std::trunc (number));
    }

    void applyFromRoot (const juce::XmlElement* root)
    {
        if (root == nullptr)
        {
            applyTheme (0);
            return;
        }

        const auto themeName = root->getStringAttribute ("uiTheme", "Black");
        const auto theme = themeIndexForName (themeName);
        if (theme == customThemeIndex)
            parseCustomPalette (root->getStringAttribute ("customPalette"));
        applyTheme (theme);

        knobRingAmber = XmlValues::readInteger (*root, "knobRingAmber", 0) != 0;
        waveformMono = XmlValues::readInteger (*root, "waveformMono", 0) != 0;
        waveformMonoColour = readColourKey (*root, "waveformMonoColour", juce::Colour (defaultMonoColour));
    }

    juce::String storedThemeName (const juce::XmlElement* root)
    {
        return root != nullptr ? root->getStringAttribute ("uiTheme", "Black") : juce::String ("Black");
    }

    juce::String storedThemeName (const juce::File& settingsFile)
    {
        const auto root = SettingsFile::read (settingsFile);
        return storedThemeName (root.get());
    }

    void applyFromFile (const juce::File& settingsFile)
    {
        const auto root = SettingsFile::read (settingsFile);
        applyFromRoot (root.get());
    }
}
