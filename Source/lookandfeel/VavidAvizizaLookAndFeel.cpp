#include "lookandfeel/VavidAvizizaLookAndFeel.h"

namespace
{
    struct PaletteColourId
    {
        int colourId;
        juce::Colour colour;
        bool keptFromDarkSchemeAfterThemeChange;
    };

    // Every framework colour the console sets, in the order it sets them. After a theme change
    // the label background, the alert window and the text editor keep the framework's dark
    // scheme: the running console has always applied a theme, so that is what users see.
    std::vector<PaletteColourId> paletteColourIds()
    {
        using namespace ThemePalette;

        return {
            { juce::ResizableWindow::backgroundColourId,          bg,                                      false },
            { juce::Label::textColourId,                          text,                                    false },
            { juce::Label::backgroundColourId,                    juce::Colour (0x00000000),               true  },
            { juce::ComboBox::backgroundColourId,                 panel2,                                  false },
            { juce::ComboBox::outlineColourId,                    border,                                  false },
            { juce::ComboBox::textColourId,                       text,                                    false },
            { juce::ComboBox::arrowColourId,                      accent,                                  false },
            { juce::PopupMenu::backgroundColourId,                panel,                                   false },
            { juce::PopupMenu::textColourId,                      text,                                    false },
            { juce::PopupMenu::highlightedBackgroundColourId,     juce::Colour (0x4c8a8a8a),               false },
            { juce::ScrollBar::thumbColourId,                     border,                                  false },
            { juce::Slider::thumbColourId,                        accent,                                  false },
            { juce::Slider::trackColourId,                        accent.withAlpha ((juce::uint8) 0x66),   false },
            { juce::TextButton::buttonColourId,                   panel2,                                  false },
            { juce::TextButton::buttonOnColourId,                 accent.withAlpha ((juce::uint8) 0x40),   false },
            { juce::TextButton::textColourOffId,                  text,                                    false },
            { juce::TextButton::textColourOnId,                   accent,                                  false },
            { juce::ListBox::backgroundColourId,                  bg,                                      false },
            { juce::ListBox::outlineColourId,                     border,                                  false },
            { juce::TableHeaderComponent::backgroundColourId,     panel2,                                  false },
            { juce::TableHeaderComponent::textColourId,           text,                                    false },
            { juce::TableHeaderComponent::outlineColourId,        border,                                  false },
            { juce::ScrollBar::backgroundColourId,                bg,                                      false },
            { juce::AlertWindow::backgroundColourId,              panel,                                   true  },
            { juce::AlertWindow::textColourId,                    text,                                    true  },
            { juce::AlertWindow::outlineColourId,                 juce::Colour (0x8c888888),               true  },
            { juce::TextEditor::backgroundColourId,               bg,                                      true  },
            { juce::TextEditor::textColourId,                     accent,                                  true  },
            { juce::TextEditor::highlightColourId,                accent.withAlpha ((juce::uint8) 0x4c),   true  },
            { juce::TextEditor::outlineColourId,                  border,                                  true  },
            { juce::TextEditor::focusedOutlineColourId,           accent.withAlpha ((juce::uint8) 0xb2),   true  },
        };
    }

    /** Installed families that stand in for the ones the interface names, best first. */
    struct Substitutes
    {
        juce::StringArray families;     // installed stand-ins, best first
        juce::String lastResort;        // the framework's own default of the same kind
    };

    const Substitutes* substitutesFor (const juce::String& family)
    {
        static const Substitutes sans { { "Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arimo", "DejaVu Sans" },
                                        juce::Font::getDefaultSansSerifFontName() };
        static const Substitutes serif { { "C059", "Century Schoolbook L", "TeX Gyre Schola", "Liberation Serif", "DejaVu Serif" },
                                         juce::Font::getDefaultSerifFontName() };

        if (family == "Helvetica Neue")
            return &sans;

        if (family == "Georgia")
            return &serif;

        return nullptr;
    }

    const juce::StringArray& installedFamilies()
    {
        static const auto installed = juce::Font::findAllTypefaceNames();
        return installed;
    }

    juce::String firstInstalled (const juce::StringArray& candidates)
    {
        const auto& installed = installedFamilies();

        for (auto& candidate : candidates)
            if (installed.contains (candidate))
                return candidate;

        return {};
    }

    /** The installed style closest to the one asked for: the same name, else one with the same
        weight and slant, else the family's first (regular) style. */
    juce::String closestStyle (const juce::String& family, const juce::Font& font)
    {
        const auto styles = juce::Font::findAllTypefaceStyles (family);
        const auto wanted = font.getTypefaceStyle();

        if (styles.contains (wanted, true))
            return wanted;

        const auto isSlanted = [] (const juce::String& s) { return s.containsIgnoreCase ("Italic") || s.containsIgnoreCase ("Oblique"); };

        for (auto& style : styles)
            if (style.containsIgnoreCase ("Bold") == font.isBold() && isSlanted (style) == font.isItalic())
                return style;

        return styles[0];
    }
}

VavidAvizizaLookAndFeel::VavidAvizizaLookAndFeel()
{
    setPaletteColourIds (true);
}

void VavidAvizizaLookAndFeel::refreshColoursAfterThemeChange()
{
    // The scheme of a freshly built look-and-feel: every framework id goes back to the dark
    // defaults before the palette-driven ones are set again.
    VavidAvizizaLookAndFeel fresh;
    setColourScheme (fresh.getCurrentColourScheme());
    setPaletteColourIds (false);
}

void VavidAvizizaLookAndFeel::setPaletteColourIds (bool includingThoseTheDarkSchemeKeeps)
{
    for (auto& entry : paletteColourIds())
        if (includingThoseTheDarkSchemeKeeps || ! entry.keptFromDarkSchemeAfterThemeChange)
            setColour (entry.colourId, entry.colour);
}

juce::Typeface::Ptr VavidAvizizaLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto* substitutes = substitutesFor (font.getTypefaceName());

    if (substitutes == nullptr || installedFamilies().contains (font.getTypefaceName()))
        return juce::LookAndFeel_V4::getTypefaceForFont (font);

    juce::Font substitute (font);
    const auto family = firstInstalled (substitutes->families);

    if (family.isEmpty())
    {
        // None of the stand-ins either: the framework's default face of the kind, which at least
        // keeps the style where that face has it.
        substitute.setTypefaceName (substitutes->lastResort);
        return juce::LookAndFeel_V4::getTypefaceForFont (substitute);
    }

    substitute.setTypefaceName (family);
    substitute.setTypefaceStyle (closestStyle (family, font));
    return juce::Typeface::createSystemTypefaceFor (substitute);
}
