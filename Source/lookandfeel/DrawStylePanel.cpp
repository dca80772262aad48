/*
 * Lets the user edit the palette through a grid of labelled swatches. A static table gives the
 * swatches their order, groups and palette indices; clicking one builds a colour selector and
 * hands it to showPicker, and the selector's change messages come back here to be written into the
 * custom palette. The start buttons and the reset button take a whole theme as the starting point
 * instead. Both ways end in onPaletteChanged and a repaint. The group headings are not components:
 * resized works out their areas and paint draws them.
 */
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    struct SwatchEntry
    {
        const char* group;
        const char* label;
        int paletteIndex;
    };

    // Entries of one group must stay next to each other, since the constructor opens a new heading
    // whenever the group name changes. The number is the palette index, which need not follow the
    // order of the table.
    const SwatchEntry swatchTable[] = {
        { "CORE", "BACKGROUND", 0 }, { "CORE", "PANEL", 1 }, { "CORE", "PANEL 2", 2 }, { "CORE", "BORDER", 3 },
        { "TEXT", "TEXT", 8 }, { "TEXT", "TEXT DIM", 9 },
        { "ACCENTS", "ACCENT", 4 }, { "ACCENTS", "ACCENT 2", 5 }, { "ACCENTS", "GREEN", 6 }, { "ACCENTS", "RED", 7 },
        { "KNOBS", "KNOB BASE", 10 }, { "KNOBS", "KNOB RIM", 11 }, { "KNOBS", "KNOB RING", 12 },
    };

    // A name's position is the theme index handed to applyTheme, so the order matters. The button
    // widths in resized are worked out for six names.
    const char* const startThemeNames[] = { "BLACK", "STUDIO", "CARBON", "SUNSET", "WALNUT", "CREAM" };

    constexpr int margin = 16;
    constexpr int columns = 3;

    juce::Font boldSans (float height)
    {
        return juce::Font (height, juce::Font::bold);
    }

    juce::Colour opaquePaletteColour (int index)
    {
        return paletteColour (index).withAlpha ((juce::uint8) 0xff);
    }

    bool isDarkForText (juce::Colour c)
    {
        const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
        // The weights add up to 1, so black gives 0 and white gives 1. Pure red comes to about
        // 0.49 and gets white text, pure green to about 0.83 and gets black.
        return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) <= 0.5f;
    }
}

//==============================================================================
DrawStylePanel::Swatch::Swatch (const juce::String& swatchLabel, int index, std::function<void (int)> clickCallback)
    : label (swatchLabel), paletteIndex (index), onClick (std::move (clickCallback))
{
}

void DrawStylePanel::Swatch::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto ls = juce::jmin (h, 14.0f);
    // The label takes up to 14 pixels at the bottom and the box gets the rest, less a pixel on
    // each side: a swatch 28 high has a box 12 high.
    const juce::Rectangle<float> colourBox (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - ls - 2.0f, 0.0f));
    const auto colour = paletteColour (paletteIndex);

    g.setColour (colour);
    g.fillRoundedRectangle (colourBox, 5.0f);
    g.setColour (juce::Colour (0x66000000));
    g.drawRoundedRectangle (colourBox.reduced (0.5f), 5.0f, 1.0f);

    g.setColour (juce::Colour (isDarkForText (colour) ? 0xffffffffu : 0xff000000u));
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));
    g.drawText ("#" + colour.toDisplayString (false).toUpperCase(), colourBox, juce::Justification::centred, false);

    g.setColour (ThemePalette::text);
    g.setFont (boldSans (10.0f));
    g.drawText (label, juce::Rectangle<float> (0.0f, h - ls, w, ls), juce::Justification::centred, false);
}

void DrawStylePanel::Swatch::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick (paletteIndex);
}

//==============================================================================
DrawStylePanel::DrawStylePanel (std::function<void()> paletteChanged, std::function<void()> done)
    : onPaletteChanged (std::move (paletteChanged)), onDone (std::move (done))
{
    juce::String previousGroup;

    for (auto& entry : swatchTable)
    {
        // The name starts out empty, so the first entry opens a group as well. With the table
        // above, the groups start at swatches 0, 4, 6 and 10.
        if (previousGroup != entry.group)
            groupStarts.emplace_back (entry.group, (int) swatches.size());

        previousGroup = entry.group;

        auto swatch = std::make_unique<Swatch> (entry.label, entry.paletteIndex, [this] (int index) { openColourPicker (index); });
        addAndMakeVisible (*swatch);
        swatches.push_back (std::move (swatch));
    }

    for (int theme = 0; theme < (int) std::size (startThemeNames); ++theme)
    {
        auto button = std::make_unique<juce::TextButton> (startThemeNames[theme]);
        button->setColour (juce::TextButton::textColourOffId, ThemePalette::text);
        button->onClick = [this, theme] { startFromTheme (theme); };
        addAndMakeVisible (*button);
        startButtons.push_back (std::move (button));
    }

    // Reset does the same as the first start button.
    resetButton.onClick = [this] { startFromTheme (0); };
    doneButton.onClick = [this] { if (onDone) onDone(); };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (doneButton);
}

DrawStylePanel::~DrawStylePanel()
{
    stopListeningToSelectors();
}

void DrawStylePanel::stopListeningToSelectors()
{
    // A picker still open in its call-out box would otherwise call back into a deleted panel.
    for (auto& selector : openSelectors)
        if (auto* s = selector.getComponent())
            s->removeChangeListener (this);

    openSelectors.clear();
}

juce::TextButton* DrawStylePanel::getStartButton (int themeIndex) const
{
    // The panel keeps ownership of the button; an index outside the row gives null.
    return juce::isPositiveAndBelow (themeIndex, (int) startButtons.size()) ? startButtons[(size_t) themeIndex].get() : nullptr;
}

std::vector<juce::Rectangle<int>> DrawStylePanel::getGroupHeadingAreas() const
{
    std::vector<juce::Rectangle<int>> areas;
    for (auto& heading : groupHeadings)
        areas.push_back (heading.second);
    return areas;
}

void DrawStylePanel::startFromTheme (int themeIndex)
{
    // The order matters: the chosen theme has to be current when the palette is captured, and the
    // custom theme is selected last, so that the panel ends on it whichever start was picked.
    applyTheme (themeIndex);
    captureCustomPalette();
    applyTheme (customThemeIndex);

    if (onPaletteChanged)
        onPaletteChanged();

    repaint();
}

void DrawStylePanel::openColourPicker (int paletteIndex)
{
    Swatch* swatch = nullptr;
    for (auto& s : swatches)
        if (s->getPaletteIndex() == paletteIndex)
            swatch = s.get();

    if (swatch == nullptr)
        return;

    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                            | juce::ColourSelector::showSliders
                                                            | juce::ColourSelector::showColourspace);
    // The palette index travels in the component id, from which changeListenerCallback reads it
    // back, so each open picker keeps to its own colour.
    selector->setComponentID (juce::String (paletteIndex));
    // Set without a notification, so that opening a picker does not count as an edit.
    selector->setCurrentColour (opaquePaletteColour (paletteIndex), juce::dontSendNotification);
    selector->setSize (256, 320);
    selector->addChangeListener (this);

    // Forget pickers whose call-out boxes have closed since.
    openSelectors.erase (std::remove_if (openSelectors.begin(), openSelectors.end(),
                                         [] (auto& s) { return s.getComponent() == nullptr; }),
                         openSelectors.end());
    // Only a reference that turns null with the selector is kept, because ownership goes to
    // showPicker. If showPicker is not set, the selector is destroyed on return.
    openSelectors.emplace_back (selector.get());

    if (showPicker)
        showPicker (std::move (selector), swatch->getScreenBounds());
}

void DrawStylePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);

    if (selector == nullptr)
        return;

    const auto index = selector->getComponentID().getIntValue();

    // An edit made while another theme is active first captures the palette and then switches to
    // the custom theme; only after that is the single colour replaced.
    if (currentThemeIndex != customThemeIndex)
    {
        captureCustomPalette();
        applyTheme (customThemeIndex);
    }

    const auto colour = selector->getCurrentColour().withAlpha ((juce::uint8) 0xff);

    if (juce::isPositiveAndBelow (index, paletteColourCount))
    {
        if (! customPaletteReady)
            captureCustomPalette();

        setCustomPaletteColour (index, colour);
    }

    if (onPaletteChanged)
        onPaletteChanged();

    repaint();
}

//==============================================================================
void DrawStylePanel::resized()
{
    const auto W = juce::jmax (getWidth() - 2 * margin, 0);
    const auto H = juce::jmax (getHeight() - 2 * margin, 0);
    auto remaining = H;
    auto y = margin;

    // Hands out height from the top of the budget and never more than is left, so the order of the
    // calls is the order of priority. With 50 pixels, the title gets 40, the start row 10 and
    // everything after it 0.
    const auto take = [&remaining] (int wanted) { const auto got = juce::jmin (remaining, wanted); remaining -= got; return got; };

    y += take (40);

    const auto startRowHeight = take (26);
    // Six buttons with five gaps of 6 between them: a width of 390 gives (390 - 30) / 6 = 60 each.
    const auto bw = (W - 6 * 6 + 6) / 6;
    for (int i = 0; i < (int) startButtons.size(); ++i)
        startButtons[(size_t) i]->setBounds (margin + i * (bw + 6), y, bw, startRowHeight);
    y += startRowHeight;

    y += take (12);

    // Taken before the grid, so that the bottom row keeps its height and the swatches share what
    // remains.
    const auto bottomHeight = take (28);
    const auto bottomY = margin + H - bottomHeight;
    const auto doneWidth = juce::jmin (W, 84);
    const auto doneX = margin + W - doneWidth;
    // Reset gives way first: at a width of 100, Done keeps its 84 and Reset gets the 8 left after
    // the gap.
    const auto resetWidth = juce::jmin (juce::jmax (W - doneWidth - 8, 0), 84);
    doneButton.setBounds (doneX, bottomY, doneWidth, bottomHeight);
    resetButton.setBounds (doneX - 8 - resetWidth, bottomY, resetWidth, bottomHeight);

    take (10);
    const auto gridHeight = remaining;

    const auto groupCount = (int) groupStarts.size();
    const auto swatchesInGroup = [this, groupCount] (int g)
    {
        // A group ends where the next one starts, and the last one at the end of the swatches.
        const auto end = g + 1 < groupCount ? groupStarts[(size_t) g + 1].second : (int) swatches.size();
        return end - groupStarts[(size_t) g].second;
    };

    auto totalRows = 0;
    // Rounded up, so a part-filled row counts whole: groups of 4, 2, 4 and 3 take 2 + 1 + 2 + 1 =
    // 6 rows.
    for (int g = 0; g < groupCount; ++g)
        totalRows += (swatchesInGroup (g) + columns - 1) / columns;

    // Each group costs 20 for its heading, and 8 goes between rows. A grid height of 400 with 4
    // groups and 6 rows leaves 280, so 46 a row; the height never falls below 28.
    const auto rowHeight = juce::jmax ((gridHeight - 20 * groupCount - 8 * (totalRows - 1)) / juce::jmax (totalRows, 1), 28);
    const auto cw = (W - 20) / 3;

    // Rebuilt at each layout, or the headings of earlier sizes would be drawn as well.
    groupHeadings.clear();

    for (int g = 0; g < groupCount; ++g)
    {
        groupHeadings.emplace_back (groupStarts[(size_t) g].first, juce::Rectangle<int> (margin, y, W, 16));

        const auto count = swatchesInGroup (g);
        // Fills row by row: the fourth swatch of a group, k = 3, goes to column 0 of the second
        // row.
        for (int k = 0; k < count; ++k)
            swatches[(size_t) (groupStarts[(size_t) g].second + k)]->setBounds (margin + (cw + 10) * (k % columns),
                                                                                y + 20 + (k / columns) * (rowHeight + 8),
                                                                                cw, rowHeight);

        y += 20 + ((count + columns - 1) / columns) * (rowHeight + 8);
    }
}

void DrawStylePanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto textWidth = juce::jmax (getWidth() - 2 * margin, 0);

    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.2f);

    g.setColour (ThemePalette::accent);
    g.setFont (boldSans (15.0f));
    // Title and subtitle sit at fixed heights, within the 40 pixels that resized sets aside below
    // the top margin.
    g.drawText ("DRAW STYLE", margin, 12, textWidth, 20, juce::Justification::centredLeft, false);

    g.setColour (ThemePalette::textdim);
    g.setFont (boldSans (11.0f));
    g.drawText ("Customise every colour - saved as your Custom theme", margin, 29, textWidth, 20,
                juce::Justification::centredLeft, false);

    const auto headingFont = boldSans (10.0f);
    g.setFont (headingFont);

    for (auto& [name, area] : groupHeadings)
    {
        g.setColour (ThemePalette::textdim);
        g.drawText (name, area, juce::Justification::centredLeft, false);

        // The rule starts 8 pixels after the name, measured in the font that draws it; its width
        // stops at 0 when the name fills the row.
        const auto lineStart = (float) area.getX() + std::ceil (headingFont.getStringWidthFloat (name)) + 8.0f;
        g.setColour (ThemePalette::border);
        g.fillRect (juce::Rectangle<float> (lineStart, (float) area.getCentreY(), juce::jmax ((float) area.getRight() - lineStart, 0.0f), 1.0f));
    }
}
