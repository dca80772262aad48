/*
 * Arranges the playlist panel's children for its compact, collapsed, drawer and console
 * presentations, and paints the panel, its rows and its cells. resized() picks one layout, which
 * also leaves behind the separator lines and totals bar that paint() draws later. Row and cell
 * painting maps the visible row to a track first, then branches to larger drawing in the 40+ mode.
 * Overlays that must lie above the table, such as the drop indicator, are drawn in
 * paintOverChildren.
 */
#include "playlist/PlaylistPanel.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

// Where the children go in each presentation, and everything the panel paints itself.

namespace
{
    constexpr int buttonRowHeight = 24;
    constexpr int toggleRoom = 28;   // kept free at the right of the first row for the collapse glyph

    juce::Font mono (float height, bool bold = false)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height,
                           bold ? juce::Font::bold : juce::Font::plain);
    }

    juce::Font ui (float height, bool bold = false)
    {
        return juce::Font (uiTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    // Takes components off the screen but leaves their visible flag set, unlike hide below, which
    // clears the flag as well.
    void zeroSize (std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
            c->setBounds ({});
    }

    void hide (std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
        {
            c->setVisible (false);
            c->setBounds ({});
        }
    }

    /** Places components left to right on one row: each with its width and the gap before it.
        Returns the x after the last one. */
    struct RowPlacer
    {
        int x, y, height, right;

        juce::Rectangle<int> place (juce::Component& c, int width, int gapBefore = 0)
        {
            x += gapBefore;
            // The width is cut at the right edge, yet x moves on by the full width. With x 100,
            // right 130 and a width of 60, the component gets 30 and x becomes 160, so whatever
            // follows on the row gets zero width.
            const auto bounds = juce::Rectangle<int> (x, y, juce::jmax (0, juce::jmin (width, right - x)), height);
            c.setBounds (bounds);
            x += width;
            return bounds;
        }
    };

    const juce::String middleDot = juce::String::fromUTF8 ("   \xc2\xb7   ");
    const juce::String checkMark = juce::String::fromUTF8 ("\xe2\x9c\x93");

    // The refusal notice's red: a row whose file is not found reads as a refusal waiting to happen.
    const juce::Colour missingColour (0xffff5a4a);
}

//==================================================================================================
void PlaylistPanel::resized()
{
    // At such tiny sizes the previous layout is kept instead of working with negative widths.
    if (getWidth() < 20 || getHeight() < 20)
        return;

    // Only the drawer layout fills these two. Without the reset, the totals bar of an earlier
    // drawer layout would still be painted in another presentation.
    separatorLines.clear();
    totalsBar = {};

    // Compact mode is tested first, so it wins over both the collapsed and the drawer state.
    if (compactMode)
        layOutCompact();
    else if (! expanded)
        layOutCollapsed();
    else if (inDrawer)
        layOutDrawer();
    else
        layOutConsole();

    // Must follow the layout, as it copies the table's new bounds. The zone covers the table only
    // while the list is empty, and stays hidden when the table has no width, as in the collapsed
    // state.
    dropZone.setBounds (tracks.empty() ? table.getBounds() : juce::Rectangle<int>());
    dropZone.setVisible (tracks.empty() && table.getWidth() > 0);
    placeNotice();
}

void PlaylistPanel::placeNotice()
{
    // Across the middle of the list, where the row was chosen; over the whole panel when folded.
    const auto area = table.getHeight() > 24 ? table.getBounds() : getLocalBounds();
    // At most 620 by 44, less in a small area: a list 400 wide gives a notice of 384. The lower
    // limit of 0 keeps a very small area from giving a negative size.
    notice.setBounds (area.withSizeKeepingCentre (juce::jlimit (0, 620, area.getWidth() - 16),
                                                  juce::jlimit (0, 44, area.getHeight() - 4)));
}

void PlaylistPanel::setStandardColumnWidths()
{
    // The 40+ badge "PLYD" needs the number column's widest setting.
    const auto numberWidth = fortyPlusMode ? 60 : 30;

    auto& header = table.getHeader();
    header.setColumnWidth (numberColumn, numberWidth);
    header.setColumnWidth (statusColumn, 58);
    header.setColumnWidth (bpmColumn, 56);
    header.setColumnWidth (keyColumn, 50);
    header.setColumnWidth (durationColumn, 72);

    // "Name" takes the rest of what the rows show, so that no sideways scroll bar appears for the
    // outline or the vertical scroll bar.
    table.updateContent();
    const auto rowWidth = juce::jmin (getWidth() - 12, table.getVisibleRowWidth());
    // 236 is the sum of the status, bpm, key and duration widths (58 + 56 + 50 + 72). With 408 of
    // row width and the 30 wide number column, the name gets 142. Below 100 it shrinks no further,
    // and the columns are then wider than the rows.
    header.setColumnWidth (nameColumn, juce::jmax (100, rowWidth - 236 - numberWidth));
}

void PlaylistPanel::layOutCompact()
{
    zeroSize ({ &clearButton, &load1Button, &play1Button, &dropButton, &load2Button, &play2Button,
                &removeButton, &autoButton, &fileMenuButton, &cueButton, &cueStopButton, &fortyPlusButton,
                &nextTuneButton, &playNextButton, &sirenButton, &rewindButton,
                &nowPlayingLabel, &remainingLabel, &totalsLabel });

    table.setOutlineThickness (0);
    table.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    // Three equal buttons with gaps of 6. A panel 320 wide gives 98 each, at 7 to 105, 111 to 209
    // and 215 to 313, which ends just inside the right limit of 314.
    const auto width = (getWidth() - 20) / 3 - 2;
    RowPlacer row { 7, 10, buttonRowHeight, getWidth() - 6 };

    for (auto* button : { &addFilesButton, &saveButton, &loadButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0e0e0c));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff8a9060));
        button->setVisible (true);
        row.place (*button, width, button == &addFilesButton ? 0 : 6);
    }

    searchBox.setVisible (true);
    searchBox.setBounds (6, 10 + buttonRowHeight + 2, getWidth() - 12, 22);
    const auto tableTop = searchBox.getBottom() + 3;
    table.setVisible (true);
    // The table takes whatever height is left under the search box, and none at all when the panel
    // is too short.
    table.setBounds (6, tableTop, getWidth() - 12, juce::jmax (0, getHeight() - 6 - tableTop));
    setStandardColumnWidths();
}

void PlaylistPanel::layOutConsole()
{
    // These controls have no place in the console. layOutDrawer makes all of them visible again
    // when the presentation changes.
    hide ({ &fortyPlusButton, &nextTuneButton, &playNextButton, &sirenButton, &rewindButton, &removeButton,
            &fileMenuButton, &load1Button, &play1Button, &dropButton, &load2Button, &play2Button, &autoButton,
            &nowPlayingLabel, &remainingLabel, &totalsLabel });
    zeroSize ({ &cueStopButton });

    for (auto* c : { (juce::Component*) &addFilesButton, (juce::Component*) &clearButton, (juce::Component*) &saveButton,
                     (juce::Component*) &loadButton, (juce::Component*) &cueButton, (juce::Component*) &searchBox,
                     (juce::Component*) &table })
        c->setVisible (true);

    // The row ends early, so that no button runs under the collapse glyph that paint() draws in
    // the top right corner.
    RowPlacer row { 7, 10, buttonRowHeight, getWidth() - toggleRoom };
    row.place (addFilesButton, 58);
    row.place (clearButton, 46, 5);
    row.place (saveButton, 40, 5);
    row.place (loadButton, 40, 5);
    row.place (cueButton, 42, 14);

    searchBox.setBounds (6, 38, getWidth() - 12, buttonRowHeight);

    // Whole rows only: the table ends at the last row that fits.
    const auto tableTop = searchBox.getBottom() + 4;
    const auto header = table.getHeaderHeight();
    const auto rowHeight = table.getRowHeight();
    const auto room = getHeight() - 6 - tableTop;
    // With room 200, a header of 26 and rows of 22, (200 - 26 - 2) / 22 gives 7 rows and a table
    // 182 high. One row is kept even where none fits.
    const auto rows = juce::jmax (1, (room - header - 2) / rowHeight);
    table.setBounds (6, tableTop, getWidth() - 12, header + rows * rowHeight + 2);
    setStandardColumnWidths();
}

void PlaylistPanel::layOutDrawer()
{
    // The notice shows only when told: shown here, an empty one stayed over the list for good.
    for (auto* c : getChildren())
        if (c != &dropZone && c != &notice)
            c->setVisible (true);

    // Comes after the loop that shows the children, so these stay flagged visible but take up no
    // space. Their functions are not on the drawer's button rows, apart from what the remaining
    // buttons offer.
    zeroSize ({ &addFilesButton, &removeButton, &clearButton, &saveButton, &loadButton, &cueStopButton });

    const auto rowHeight = fortyPlusMode ? 34 : 24;
    const auto right = getWidth() - 6;

    // The taller 40+ rows draw larger captions; the buttons grow so that none is cut short.
    const auto fit = [this, rowHeight] (const juce::TextButton& button, int width)
    {
        // The given width is a minimum: a caption that needs more room in 40+ mode gets it, and
        // one that needs less keeps the standard width.
        return fortyPlusMode ? juce::jmax (width, captionButtonWidth (button.getButtonText(), rowHeight)) : width;
    };

    RowPlacer first { 7, 10, rowHeight, right - toggleRoom };
    first.place (fileMenuButton, fit (fileMenuButton, 58));
    first.place (autoButton, fit (autoButton, 44), 8);
    const auto big = first.place (fortyPlusButton, fit (fortyPlusButton, 37), 8);

    const auto labelsRight = right - toggleRoom;
    // Three labels share what the buttons leave, less three gaps of 8. In the standard mode a
    // drawer 600 wide has labelsRight at 566 and first.x at 162, so each label gets (566 - 162 -
    // 24) / 3 = 126.
    const auto labelWidth = juce::jlimit (0, 130, (labelsRight - first.x - 24) / 3);
    totalsLabel.setBounds (labelsRight - labelWidth, 10, labelWidth, rowHeight);
    remainingLabel.setBounds (totalsLabel.getX() - 8 - labelWidth, 10, labelWidth, rowHeight);
    const auto npX = first.x + 8;
    // The other two labels are placed from the right, and this one takes all that remains between
    // them and the buttons. At the width of 600 used above that is 306 - 8 - 170 = 128.
    nowPlayingLabel.setBounds (npX, 10, juce::jmax (0, remainingLabel.getX() - 8 - npX), rowHeight);

    const auto secondY = fortyPlusMode ? 51 : 41;
    RowPlacer second { 7, secondY, rowHeight, right };
    second.place (load1Button, fit (load1Button, 60));
    second.place (play1Button, fit (play1Button, 44), 3);
    second.place (load2Button, fit (load2Button, 60), 11);
    second.place (play2Button, fit (play2Button, 44), 3);
    // The middle of the 17 pixel gap before the next button. It is taken before that button is
    // placed, because place() moves x on. The half pixel lets a line one pixel wide fill a single
    // pixel column instead of blurring over two.
    const auto beforeNext = second.x + 8.5f;
    second.place (nextTuneButton, fit (nextTuneButton, 82), 17);
    second.place (playNextButton, fit (playNextButton, 44), 3);
    const auto beforeSiren = second.x + 8.5f;
    second.place (sirenButton, fit (sirenButton, 36), 17);
    second.place (dropButton, fit (dropButton, 50), 8);
    second.place (rewindButton, fit (rewindButton, 62), 8);
    second.place (cueButton, fit (cueButton, 42), 8);

    const auto vertical = [] (float x, int top, int height)
    {
        return juce::Line<float> (x, (float) top + 4.0f, x, (float) (top + height) - 4.0f);
    };
    // Rebuilt on each drawer layout from the positions just placed, so the lines follow the
    // buttons when these grow. Each line stops 4 pixels short of the row's top and bottom.
    separatorLines = { vertical ((float) big.getRight() + 6.0f, 10, rowHeight),
                       vertical (beforeNext, secondY, rowHeight),
                       vertical (beforeSiren, secondY, rowHeight) };

    // Four pixels below the second button row: 41 + 24 + 4 = 69, or 51 + 34 + 4 = 89 with the
    // taller rows. A change to either row position or height has to be carried over here.
    searchBox.setBounds (6, fortyPlusMode ? 89 : 69, getWidth() - 12, buttonRowHeight);

    // A low drawer gives the bar a sixth of its height, so a height of 90 leaves 15 for the bar
    // instead of 24.
    const auto barHeight = juce::jmin (24, getHeight() / 6);
    totalsBar = { 6, getHeight() - 6 - barHeight, getWidth() - 12, barHeight };

    const auto tableTop = searchBox.getBottom() + 4;
    // The bar is fixed to the bottom edge first, and the table then fills the space between it and
    // the search box, with a gap of 4 on either side.
    table.setBounds (6, tableTop, getWidth() - 12, juce::jmax (0, totalsBar.getY() - 4 - tableTop));
    setStandardColumnWidths();
}

void PlaylistPanel::layOutCollapsed()
{
    // Only the bounds are emptied; visible flags are left alone. The notice gets its bounds back
    // from placeNotice, which uses the whole panel once the table has no height.
    for (auto* c : getChildren())
        c->setBounds ({});
}

//==================================================================================================
void PlaylistPanel::paint (juce::Graphics& g)
{
    if (getWidth() <= 3 || getHeight() <= 3)
        return;

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (bounds, 6.0f);

    // The translucent green goes over the panel colour, before any text, so it tints the
    // background without dulling the title.
    if (autoPlay)
    {
        g.setColour (ThemePalette::green.withAlpha (0.08f));
        g.fillRoundedRectangle (bounds, 6.0f);
    }

    g.setColour (autoPlay ? ThemePalette::green : ThemePalette::border);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, autoPlay ? 2.0f : 1.0f);

    g.setColour (ThemePalette::text);
    g.setFont (ui (13.0f, true));
    g.drawText ("PLAYLIST", 10, 8, 80, 22, juce::Justification::centredLeft, false);

    if (inDrawer && ! compactMode)
    {
        g.setColour (ThemePalette::border.withAlpha (0.4f));

        for (const auto& line : separatorLines)
            g.drawLine (line, 1.0f);
    }

    paintTotalsBar (g);

    g.setColour (juce::Colour (0xffaaaaaa));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    // The glyph sits on the title's line while the panel is open and is centred vertically when it
    // is folded to a strip.
    const auto top = expanded ? 8 : (getHeight() - 22) / 2;
    g.drawText (expanded ? "-" : "+", getWidth() - 30, top, 22, 22, juce::Justification::centred, false);
}

// Rounds to whole seconds before splitting, so 3599.6 becomes "1:00:00" and not "59:60"; 125 gives
// "2:05". Infinite or NaN input counts as 0, and the upper limit keeps the value within what
// llround can return.
juce::String PlaylistPanel::formatTotalDuration (double seconds)
{
    const auto whole = (juce::int64) std::llround (juce::jlimit (0.0, 9.0e15, std::isfinite (seconds) ? seconds : 0.0));
    const auto two = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };

    if (whole < 3600)
        return juce::String (whole / 60) + ":" + two (whole % 60);

    return juce::String (whole / 3600) + ":" + two ((whole / 60) % 60) + ":" + two (whole % 60);
}

// Counts the whole list, also while a filter hides some rows. The played part is left out when no
// track has been played.
juce::String PlaylistPanel::getTotalsBarText() const
{
    const auto count = (int) tracks.size();
    const auto played = (int) std::count_if (tracks.begin(), tracks.end(), [] (const PlaylistTrack& t) { return t.played; });

    auto text = juce::String (count) + (count == 1 ? " track" : " tracks") + middleDot
              + formatTotalDuration (totalSeconds) + " total";

    if (played > 0)
        text << middleDot << played << " played";

    return text;
}

void PlaylistPanel::paintTotalsBar (juce::Graphics& g)
{
    // The bar is empty in every layout but the drawer's, so paint() can call this without checking
    // the presentation.
    if (totalsBar.isEmpty())
        return;

    g.setColour (ThemePalette::panel2);
    g.fillRect (totalsBar);
    g.setColour (ThemePalette::border.withAlpha (0.6f));
    g.drawHorizontalLine (totalsBar.getY(), (float) totalsBar.getX(), (float) totalsBar.getRight());

    g.setColour (ThemePalette::textdim);
    g.setFont (ui (12.0f));
    g.drawText (getTotalsBarText(), totalsBar.reduced (12, 0), juce::Justification::centredLeft, true);
}

void PlaylistPanel::paintOverChildren (juce::Graphics& g)
{
    // The header's accent line and the drop indicator are drawn here, over the table, which fills
    // its own background.
    if (expanded && table.getWidth() > 0 && table.getHeaderHeight() > 0)
    {
        const auto y = (float) (table.getY() + table.getHeaderHeight() - 1);
        g.setColour (ThemePalette::accent.withAlpha (0.45f));
        // Covers the last two pixel rows of the header, directly above the first list row.
        g.fillRect (juce::Rectangle<float> ((float) table.getX(), y - 1.0f, (float) table.getWidth(), 2.0f));
    }

    paintDropIndicator (g);

    // Dims the whole table while tempo or key results are outstanding; readResultsDelivered ends
    // this when the last one is in.
    if (analysing && table.getWidth() > 0)
    {
        const auto area = table.getBounds();
        g.setColour (ThemePalette::bg.withAlpha ((juce::uint8) 0x99));
        g.fillRect (area);
        g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0xd9));
        g.setFont (mono (12.0f, true));
        g.drawText ("ANALYZING...", area, juce::Justification::centred, false);
    }

    // Drawn last, so the highlight of a file drag lies over the table, the indicator and the
    // analysing text.
    if (fileDragOver)
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (juce::Colour (0x26aaaaaa));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (juce::Colour (0xffaaaaaa));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 2.5f);
    }
}

void PlaylistPanel::paintDropIndicator (juce::Graphics& g)
{
    if (dropInsertRow < 0 || ! expanded || table.getWidth() <= 0)
        return;

    // At the row's place on screen: the list may be scrolled.
    const auto* viewport = table.getViewport();
    const auto scrolled = viewport != nullptr ? viewport->getViewPositionY() : 0;
    const auto listTop = table.getY() + table.getHeaderHeight();
    // The line marks the upper edge of the row to insert at. With listTop 90, rows of 22,
    // dropInsertRow 5 and 44 pixels scrolled, y is 90 + 110 - 44 = 156. An index equal to the
    // number of rows puts it under the last one.
    const auto y = (float) (listTop + dropInsertRow * table.getRowHeight() - scrolled);
    const auto w = (float) getWidth();

    const juce::Graphics::ScopedSaveState saved (g);
    // The band reaches 12 pixels above the line, so the clip starts that much above the list to
    // leave row 0's indicator whole. It also cuts off an indicator scrolled beyond the table, and
    // saved lifts the clip again on return.
    g.reduceClipRegion (juce::Rectangle<int> (0, listTop - 12, getWidth(), table.getBottom() - listTop + 12));

    const auto accent = ThemePalette::accent;
    // Moves a colour channel two sevenths of the way to 255: 115 is 140 short, keeps 100 of that
    // distance and becomes 155.
    const auto lighter = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) * 0.71428573f); };

    g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
    g.fillRect (juce::Rectangle<float> (4.0f, y - 12.0f, w - 8.0f, 24.0f));
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (4.0f, y - 2.0f, w - 8.0f, 4.0f));
    g.setColour (juce::Colour (lighter (accent.getRed()), lighter (accent.getGreen()), lighter (accent.getBlue()), accent.getAlpha()));
    g.fillRect (juce::Rectangle<float> (4.0f, y - 1.0f, w - 8.0f, 2.0f));

    juce::Path arrows;
    // One triangle at each edge, both pointing inwards with their tips at the height of the line.
    arrows.addTriangle (4.0f, y - 6.0f, 4.0f, y + 6.0f, 12.0f, y);
    arrows.addTriangle (w - 4.0f, y - 6.0f, w - 4.0f, y + 6.0f, w - 12.0f, y);
    g.setColour (juce::Colour (0xffaaaaaa));
    g.fillPath (arrows);
}

//==================================================================================================
void PlaylistPanel::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    const auto index = trackForVisibleRow (rowNumber);

    // Checked before tracks is indexed, since a visible row may have no track behind it. The 40+
    // variant relies on this check and indexes without its own.
    if (index < 0 || index >= (int) tracks.size() || width <= 0 || height <= 0)
        return;

    if (fortyPlusMode)
    {
        paintRowBackgroundFortyPlus (g, index, width, height, rowIsSelected);
        return;
    }

    const auto& track = tracks[(size_t) index];

    if (rowIsSelected)
    {
        g.fillAll (juce::Colour (0xff808080));
    }
    else if (track.playing)
    {
        g.fillAll (juce::Colour (0x993a0808));
        g.setColour (juce::Colour (0x99cc2020));
        g.drawRect (0, 0, width, height, 1);
    }
    else
    {
        // Stripes follow the index in the full list, so a track keeps its shade under a filter,
        // and neighbouring filtered rows can share one.
        g.fillAll (index % 2 != 0 ? ThemePalette::panel2 : ThemePalette::panel);
    }

    // These translucent layers go over the base colour and can add up, as on a played track that
    // is loaded on a deck. A selected row skips them, which keeps its grey even.
    if (! rowIsSelected)
    {
        if (track.onDeck)
            g.fillAll (ThemePalette::accent.withAlpha ((juce::uint8) 0x0f));

        if (track.played && ! track.playing)
            g.fillAll (juce::Colour (0x38000000));
    }

    g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x4c));
    g.drawLine (0.0f, (float) height - 0.5f, (float) width, (float) height - 0.5f, 0.5f);
}

void PlaylistPanel::paintRowBackgroundFortyPlus (juce::Graphics& g, int trackIndex, int width, int height, bool selected)
{
    const auto& track = tracks[(size_t) trackIndex];
    // The first match wins: selected, then playing, then played. A playing track that was played
    // before therefore gets the playing colour.
    g.fillAll (juce::Colour (selected ? 0xffff9800 : track.playing ? 0xff3a0808 : track.played ? 0xff161310 : 0xff020604));
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRect (0, height - 1, width, 1);
}

void PlaylistPanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    const auto index = trackForVisibleRow (rowNumber);

    if (index < 0 || index >= (int) tracks.size())
        return;

    const auto& track = tracks[(size_t) index];

    if (fortyPlusMode)
    {
        paintCellFortyPlus (g, track, index, columnId, width, height, rowIsSelected);
        return;
    }

    const auto selectedText = juce::Colour (0xff111111);
    // Order matters, as several flags can be set at once: selection beats all others, and a
    // missing file shows its red even when the track was played or is on a deck.
    const auto rowColour = rowIsSelected ? selectedText
                         : track.missing ? missingColour.withMultipliedAlpha (0.8f)
                         : track.playing ? juce::Colour (0xffcc2020)
                         : track.onDeck  ? ThemePalette::accent
                         : track.played  ? ThemePalette::textdim
                                         : ThemePalette::text;
    const auto name = track.title.isNotEmpty() ? track.title : PlaylistTrack::titleFromPath (track.path);

    switch (columnId)
    {
        case numberColumn:
            g.setFont (mono (13.0f, true));
            // A playing row shows ">" and a played one the check mark, both in colours of their
            // own even when selected. Otherwise the cell shows the index in the full list plus
            // one, so numbers don't change under a filter.
            g.setColour (track.playing ? ThemePalette::green : track.played ? juce::Colour (0xff666666) : rowColour);
            g.drawText (track.playing ? juce::String (">") : track.played ? checkMark : juce::String (index + 1),
                        0, 0, width, height, juce::Justification::centred, false);
            break;

        case statusColumn:
            paintStatusCell (g, track, width, height, rowIsSelected, false);
            break;

        case nameColumn:
        {
            const auto dimmed = track.played && ! track.playing;
            const auto font = ui (14.0f);
            g.setFont (font);
            g.setColour (dimmed && ! rowIsSelected ? ThemePalette::textdim.withMultipliedAlpha (0.55f) : rowColour);
            g.drawText (name, 4, 0, juce::jmax (1, width - 8), height, juce::Justification::centredLeft, true);

            if (dimmed)
            {
                // The strike-through is as long as the drawn name, but stops at the cell's margin:
                // in a column 200 wide, a name of 260 gets a line of 192.
                const auto length = juce::jmin ((float) (width - 8), font.getStringWidthFloat (name));
                g.setColour (juce::Colour (0xff666666).withMultipliedAlpha (0.7f));
                g.fillRect (juce::Rectangle<float> (4.0f, (float) height * 0.5f, juce::jmax (0.0f, length), 1.0f));
            }
            break;
        }

        case bpmColumn:
            g.setFont (mono (14.0f));
            g.setColour (rowIsSelected ? selectedText : ThemePalette::text);
            g.drawText (track.bpmText, 0, 0, juce::jmax (1, width - 10), height, juce::Justification::centredRight, true);
            break;

        case keyColumn:
            g.setFont (mono (14.0f));
            g.setColour (rowIsSelected ? selectedText : ThemePalette::text);
            g.drawText (track.key, 0, 0, width, height, juce::Justification::centred, true);
            break;

        case durationColumn:
            g.setFont (mono (13.0f));
            g.setColour (rowIsSelected ? selectedText : ThemePalette::textdim);
            g.drawText (track.durationText, 0, 0, juce::jmax (1, width - 6), height, juce::Justification::centredRight, true);
            break;

        default:
            break;
    }
}

void PlaylistPanel::paintStatusCell (juce::Graphics& g, const PlaylistTrack& track, int width, int height,
                                     bool selected, bool big)
{
    // A negative deck means the track isn't loaded. Only then can MISSING appear; a loaded track
    // shows its deck even if its file is flagged as missing.
    if (track.deck < 0)
    {
        if (track.missing)
        {
            g.setColour (selected && ! big ? juce::Colour (0xff111111) : missingColour);
            g.setFont (mono (big ? 16.0f : 11.0f, true));
            g.drawText ("MISSING", 4, 0, juce::jmax (1, width - 6), height, juce::Justification::centredLeft, true);
        }

        return;
    }

    const auto m = (float) height * 0.5f;
    auto colour = juce::Colour (track.playing ? (big ? 0xff44ff66 : 0xff33dd77) : track.paused ? 0xffff9800 : 0xffffd24a);

    // The standard size turns dark to stay readable on the grey selection, while the big variant
    // keeps its state colours.
    if (selected && ! big)
        colour = juce::Colour (0xff111111);

    g.setColour (colour);
    auto textX = big ? 8 : 6;

    // Playing is tested before paused, so at most one symbol is drawn. The deck text starts to the
    // right of it, at 20 or 28, or at the left margin when there is no symbol.
    if (track.playing)
    {
        juce::Path triangle;
        if (big)
            triangle.addTriangle (8.0f, m - 8.0f, 8.0f, m + 8.0f, 21.0f, m);
        else
            triangle.addTriangle (6.0f, m - 5.0f, 6.0f, m + 5.0f, 15.0f, m);
        g.fillPath (triangle);
        textX = big ? 28 : 20;
    }
    else if (track.paused)
    {
        if (big)
        {
            g.fillRect (juce::Rectangle<float> (8.0f, m - 8.0f, 4.0f, 16.0f));
            g.fillRect (juce::Rectangle<float> (15.0f, m - 8.0f, 4.0f, 16.0f));
        }
        else
        {
            g.fillRect (juce::Rectangle<float> (6.0f, m - 5.0f, 3.0f, 10.0f));
            g.fillRect (juce::Rectangle<float> (11.0f, m - 5.0f, 3.0f, 10.0f));
        }
        textX = big ? 28 : 20;
    }

    g.setFont (mono (big ? 20.0f : 12.0f, true));
    // Deck 0 is written as "D1"; each other value that reaches this line is written as "D2".
    g.drawText (track.deck == 0 ? "D1" : "D2", textX, 0, juce::jmax (1, width - textX - 4), height,
                juce::Justification::centredLeft, false);
}

void PlaylistPanel::paintCellFortyPlus (juce::Graphics& g, const PlaylistTrack& track, int trackIndex, int columnId,
                                        int width, int height, bool selected)
{
    const auto rowColour = juce::Colour (selected ? (track.playing ? 0xffff2222 : 0xff0a0a0a)
                                                  : track.playing ? 0xffff3333
                                                  : track.onDeck  ? 0xffffd24a
                                                  : track.played  ? 0xffaaaaaa
                                                                  : 0xff44ee88);
    // Set once for the cells that use the row colour; the status cell, the played badge and the
    // duration set their own.
    g.setColour (rowColour);

    switch (columnId)
    {
        case numberColumn:
            if (track.played && ! track.playing)
            {
                // Replaces the row number on a played track that isn't playing. The badge is 20
                // high, centred in the row and 2 pixels in from each side, so a column of 60 gives
                // it 56 for its caption.
                const auto badge = juce::Rectangle<float> (2.0f, (float) height * 0.5f - 10.0f, (float) width - 4.0f, 20.0f);
                g.setColour (juce::Colour (selected ? 0xff6a5a20 : 0xff3a2e08));
                g.fillRoundedRectangle (badge, 3.0f);
                g.setColour (juce::Colour (selected ? 0xff0a0a0a : 0xffff9800));
                g.setFont (mono (12.0f, true));
                g.drawText (checkMark + " PLYD", badge, juce::Justification::centred, true);
            }
            else
            {
                g.setFont (mono (24.0f, true));
                g.drawText (track.playing ? juce::String (">") : juce::String (trackIndex + 1),
                            0, 0, width, height, juce::Justification::centred, false);
            }
            break;

        case statusColumn:
            paintStatusCell (g, track, width, height, selected, true);
            break;

        case nameColumn:
            g.setFont (ui (30.0f, true));
            g.drawText (track.title.isNotEmpty() ? track.title : PlaylistTrack::titleFromPath (track.path),
                        10, 0, juce::jmax (1, width - 16), height, juce::Justification::centredLeft, true);
            break;

        case bpmColumn:
        case keyColumn:
            g.setFont (mono (26.0f, true));
            g.drawText (columnId == bpmColumn ? track.bpmText : track.key, 0, 0, width, height,
                        juce::Justification::centred, true);
            break;

        case durationColumn:
            g.setFont (mono (24.0f));
            // Keeps to a neutral grey whatever the track's state, and darkens only on the bright
            // selected row.
            g.setColour (juce::Colour (selected ? 0xff2a2a2a : 0xffb0b0b0));
            g.drawText (track.durationText, 0, 0, juce::jmax (1, width - 10), height, juce::Justification::centredRight, true);
            break;

        default:
            break;
    }
}
