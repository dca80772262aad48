/*
 * Holds the live theme colours and a separate custom set, and moves colours between them. Loading
 * a theme overwrites the live values from a built-in table or from the custom set, then has the
 * default look-and-feel rebuild its framework colours from them. The key names, the slot pointers
 * and the columns of the theme tables share one index order, so a change to one must be made in
 * all. The custom set is filled lazily from whatever palette is live when it is first needed.
 */
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"

namespace ThemePalette
{
    // What the palette holds until the first theme is applied; a look-and-feel made before that
    // takes these.
    juce::Colour bg       { 0xff111111 };
    juce::Colour panel    { 0xff0a0a0a };
    juce::Colour panel2   { 0xff121212 };
    juce::Colour border   { 0xff3a3028 };
    juce::Colour accent   { 0xffffb41f };
    juce::Colour accent2  { 0xffff6b35 };
    juce::Colour green    { 0xff33dd77 };
    juce::Colour red      { 0xffff3b3b };
    juce::Colour text     { 0xffe8dcc8 };
    juce::Colour textdim  { 0xff7a6b58 };
    juce::Colour knobBase { 0xff1e1810 };
    juce::Colour knobRim  { 0xff4a3e30 };
    juce::Colour knobRing { 0xff74cc3e };
}

int currentThemeIndex = 0;
std::array<juce::Colour, paletteColourCount> customPaletteColours {};
bool customPaletteReady = false;
bool knobRingAmber = false;
bool waveformMono = false;
juce::Colour waveformMonoColour { 0xffe08040 };

namespace
{
    using Palette = std::array<juce::uint32, paletteColourCount>;

    // These names are also the keys of the stored custom palette text, so renaming one makes
    // parseCustomPalette skip that entry in text saved earlier.
    const std::array<const char*, paletteColourCount> keyNames {
        "bg", "panel", "panel2", "border", "accent", "accent2", "green", "red",
        "text", "textdim", "knobBase", "knobRim", "knobRing"
    };

    // The pointers lead to the live globals, so a write through one changes what paint code reads
    // next.
    std::array<juce::Colour*, paletteColourCount> slots()
    {
        using namespace ThemePalette;
        return { &bg, &panel, &panel2, &border, &accent, &accent2, &green, &red,
                 &text, &textdim, &knobBase, &knobRim, &knobRing };
    }

    // Built-in themes in palette order. The dark ones (0 to 4) share accent, accent2, green, red
    // and knobRing; the light one sets all thirteen.
    const std::array<Palette, 6> builtInThemes {{
        // Black
        { 0xff0d0d0d, 0xff141414, 0xff111111, 0xff000000, 0xffffb41f, 0xffff6b35, 0xff33dd77,
          0xffff3b3b, 0xffe8dcc8, 0xff6e6e6e, 0xff161616, 0xff3c3c3c, 0xff74cc3e },
        // Studio Blue
        { 0xff0a0f1a, 0xff131a2a, 0xff1a2238, 0xff2a3854, 0xffffb41f, 0xffff6b35, 0xff33dd77,
          0xffff3b3b, 0xffdde6f0, 0xff6478a0, 0xff0f1828, 0xff3a4e78, 0xff74cc3e },
        // Carbon
        { 0xff0c0d0f, 0xff181a1e, 0xff22252b, 0xff3a3e46, 0xffffb41f, 0xffff6b35, 0xff33dd77,
          0xffff3b3b, 0xffe0e2e6, 0xff707480, 0xff15171b, 0xff4a4e58, 0xff74cc3e },
        // Sunset Dub
        { 0xff120a14, 0xff1f1018, 0xff2a1620, 0xff4a2838, 0xffffb41f, 0xffff6b35, 0xff33dd77,
          0xffff3b3b, 0xffebd8d0, 0xff8a6068, 0xff1a0e14, 0xff5a3848, 0xff74cc3e },
        // Walnut Gold
        { 0xff0f0d0b, 0xff1a1612, 0xff241e18, 0xff3d3028, 0xffffb41f, 0xffff6b35, 0xff33dd77,
          0xffff3b3b, 0xffe8d8b8, 0xff7a6a50, 0xff1a1410, 0xff4a3c28, 0xff74cc3e },
        // Cream White
        { 0xfff4ecda, 0xffe8dbbf, 0xffdcceaf, 0xffa68c54, 0xffb0680a, 0xffc84e15, 0xff1f8a40,
          0xffc42a2a, 0xff2a2013, 0xff6e5f42, 0xffbfa877, 0xff7c6a3a, 0xff186808 },
    }};

    constexpr int creamWhiteIndex = 5;

    bool isValidIndex (int index) noexcept
    {
        return index >= 0 && index < paletteColourCount;
    }

    void loadPalette (const Palette& values)
    {
        auto targets = slots();
        for (size_t i = 0; i < targets.size(); ++i)
            *targets[i] = juce::Colour (values[i]);
    }

    // Captures at most once: after that, a change of theme leaves the custom colours as they are.
    void ensureCustomPaletteReady()
    {
        if (! customPaletteReady)
            captureCustomPalette();
    }

    void pushThemeIntoLookAndFeel()
    {
        // With another look-and-feel as the default the cast gives null, and only the palette
        // itself changes.
        if (auto* lookAndFeel = dynamic_cast<VavidAvizizaLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            lookAndFeel->refreshColoursAfterThemeChange();
    }

    // Writes no leading zeros: 0xff0a becomes "ff0a", and 0x00ff8040 becomes "ff8040". Digits are
    // filled in from the end of the buffer, whose ninth char stays zero as the terminator.
    juce::String lowerCaseHex (juce::uint32 value)
    {
        // The loop below runs no turn for zero and would leave an empty string.
        if (value == 0)
            return "0";

        static constexpr const char* digits = "0123456789abcdef";
        char buffer[9] {};
        int start = 8;

        for (; value != 0; value >>= 4)
            buffer[--start] = digits[value & 0xf];

        return juce::String (buffer + start);
    }
}

void applyTheme (int themeIndex)
{
    currentThemeIndex = themeIndex;

    if (themeIndex == customThemeIndex)
    {
        // On first use the live palette still holds the previous theme, so Custom starts as a copy
        // of it: going from Carbon to Custom changes no colour until one is edited.
        ensureCustomPaletteReady();
        applyCustomPalette();
    }
    else if (themeIndex == creamWhiteIndex)
    {
        loadPalette (builtInThemes[(size_t) creamWhiteIndex]);
    }
    else
    {
        // Out-of-range indices fall back to Black rather than failing: a stored or typed index
        // must always leave a usable palette behind.
        const bool known = themeIndex >= 1 && themeIndex <= 4;
        loadPalette (builtInThemes[(size_t) (known ? themeIndex : 0)]);
    }

    // Must follow the palette load, because the look-and-feel reads the palette while it
    // refreshes.
    pushThemeIntoLookAndFeel();
}

void applyCustomPalette()
{
    auto targets = slots();
    for (size_t i = 0; i < targets.size(); ++i)
        *targets[i] = customPaletteColours[i];
}

void captureCustomPalette()
{
    auto sources = slots();
    for (size_t i = 0; i < sources.size(); ++i)
        customPaletteColours[i] = *sources[i];

    customPaletteReady = true;
}

void parseCustomPalette (const juce::String& text)
{
    // Gives each colour missing from the text a value. The live palette is not touched here; the
    // parsed colours show once the Custom theme is applied.
    captureCustomPalette();

    for (auto piece : juce::StringArray::fromTokens (text, ";", ""))
    {
        auto parts = juce::StringArray::fromTokens (piece.trim(), ":", "");

        // The text after the last semicolon is an empty piece with no parts, and "a:b:c" has
        // three; both are passed over here.
        if (parts.size() != 2)
            continue;

        const auto index = paletteIndexOfName (parts[0].trim());

        // The value is a full ARGB number cut to its low 32 bits, so alpha must be written out:
        // "ffff0000" is opaque red, while "ff0000" has alpha 0.
        if (index >= 0)
            customPaletteColours[(size_t) index] = juce::Colour ((juce::uint32) parts[1].trim().getHexValue64());
    }

    customPaletteReady = true;
}

juce::String formatCustomPalette()
{
    ensureCustomPaletteReady();

    juce::String text;
    // For Black's first colour this appends "bg:ff0d0d0d;".
    for (int i = 0; i < paletteColourCount; ++i)
        text << keyNames[(size_t) i] << ':' << lowerCaseHex (customPaletteColours[(size_t) i].getARGB()) << ';';

    return text;
}

void setCustomPaletteColour (int index, juce::Colour colour)
{
    if (! isValidIndex (index))
        return;

    // Has to come before the write: a capture made later would overwrite the colour just set.
    ensureCustomPaletteReady();
    customPaletteColours[(size_t) index] = colour;

    // Updates the live value only. Framework colours copied into the look-and-feel keep the old
    // one until applyTheme runs again.
    if (currentThemeIndex == customThemeIndex)
        *slots()[(size_t) index] = colour;
}

juce::Colour* paletteSlot (int index)
{
    return isValidIndex (index) ? slots()[(size_t) index] : nullptr;
}

juce::Colour paletteColour (int index)
{
    return isValidIndex (index) ? *slots()[(size_t) index] : juce::Colour (0xff000000);
}

int paletteIndexOfName (const juce::String& name)
{
    for (int i = 0; i < paletteColourCount; ++i)
        if (name == keyNames[(size_t) i])
            return i;

    return -1;
}

juce::String paletteNameOf (int index)
{
    return isValidIndex (index) ? juce::String (keyNames[(size_t) index]) : juce::String();
}
