/*
 * Builds, lays out and paints the mapping window, apart from the inside of each row and the preset
 * actions. The rows are snapshots of the mapper's two lists: rebuildRows replaces them all and
 * stores the mapper's signature, and the timer asks for another rebuild once the mapper's current
 * signature differs from the stored one. The preset box is not a child component: resized works
 * out its rectangle, paint draws it and mouseDown tests clicks against it, so all three depend on
 * presetBoxBounds. Rebuilds asked for by the timer go through the message queue, while clearing
 * rebuilds at once.
 */
#include "mapping/MidiMappingEditor.h"

#include "lookandfeel/ThemePalette.h"
#include "mapping/MidiMapper.h"

#include <algorithm>

namespace
{
    // The bands are stacked without gaps, but each top is written out rather than derived: 30 + 34
    // = 64 for the column header and 64 + 20 = 84 for the list. Changing one height means moving
    // every top below it. At the default height of 514 the list gets 514 - 84 - 40 = 390 pixels,
    // exactly 13 rows of 30.
    constexpr int headerHeight = 30;
    constexpr int presetBarTop = 30;
    constexpr int presetBarHeight = 34;
    constexpr int columnHeaderTop = 64;
    constexpr int columnHeaderHeight = 20;
    constexpr int listTop = 84;
    constexpr int footerHeight = 40;

    const juce::Colour presetBoxFill (0xff020604);
    const juce::Colour presetBoxOutline (0xff009922);

    // Takes its list by value, so the sort works on a copy of its own. The sort is stable and
    // ignores case: entries whose names compare equal keep the mapper's order and do not swap
    // places from one rebuild to the next.
    std::vector<MappingListEntry> sortedByName (std::vector<MappingListEntry> entries)
    {
        std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
        {
            return a.name.compareIgnoreCase (b.name) < 0;
        });
        return entries;
    }

    void drawLeft (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height)
    {
        g.drawText (text, x, y, width, height, juce::Justification::centredLeft, true);
    }
}

//==================================================================================================
MidiMappingEditor::MidiMappingEditor (MidiMapper& mapperToEdit, std::function<void()> changeCallback)
    : mapper (mapperToEdit), onChanged (std::move (changeCallback))
{
    revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

    // Devices are opened here only when no input is open yet, so inputs that are already running
    // are left alone.
    if (mapper.midiInputs.empty())
        mapper.openMidiDevices();

    // The false keeps ownership of listContent with this editor; it is a plain member and the
    // viewport must not delete it.
    listViewport.setViewedComponent (&listContent, false);
    listViewport.setScrollBarsShown (true, true);
    addAndMakeVisible (listViewport);
    setUpButtons();

    // This calls resized while there are no rows yet, so the buttons and the viewport have to be
    // set up before it. The rows made by rebuildRows below get their bounds from its own call to
    // layOutList.
    setSize (defaultWidth, defaultHeight);
    refreshPresetList();
    rebuildRows();
    startTimer (timerIntervalMs);
}

MidiMappingEditor::~MidiMappingEditor()
{
    // Stops the timer before the rows go, then detaches listContent, because members are destroyed
    // in reverse order and listContent would otherwise be gone while the viewport still showed it.
    stopTimer();
    rows.clear();
    listViewport.setViewedComponent (nullptr, false);
}

void MidiMappingEditor::setUpButtons()
{
    for (auto* button : { &clearAllButton, &closeButton, &saveButton, &exportButton, &importButton })
    {
        // The component ID sets these five apart from the two arrows, which paint themselves and
        // get no ID.
        button->setComponentID ("header");
        // These buttons act when the mouse goes down, not when it is let go.
        button->setTriggeredOnMouseDown (true);
        addAndMakeVisible (*button);
    }

    for (auto* arrow : { &previousArrow, &nextArrow })
        addAndMakeVisible (*arrow);

    clearAllButton.onClick = [this] { confirmClearAll(); };
    closeButton.onClick = [this] { hideWindow(); };
    previousArrow.onClick = [this] { stepPreset (-1); };
    nextArrow.onClick = [this] { stepPreset (1); };
    saveButton.onClick = [this] { showSavePresetDialog(); };
    exportButton.onClick = [this] { exportMappings(); };
    importButton.onClick = [this] { importMappings(); };

    previousArrow.setTooltip ("Previous preset");
    nextArrow.setTooltip ("Next preset");
}

void MidiMappingEditor::changed()
{
    if (onChanged)
        onChanged();
}

// The window is hidden, not destroyed, so the editor keeps its rows, its preset selection and its
// timer. Without a DocumentWindow above it, the call does nothing.
void MidiMappingEditor::hideWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setVisible (false);
}

//==================================================================================================
void MidiMappingEditor::rebuildRows()
{
    rows.clear();

    // MIDI mappings come first and key mappings after them, each group sorted on its own, so a key
    // never lands between two controllers. The OwnedArray owns each row; listContent only displays
    // it.
    for (const auto& list : { sortedByName (mapper.getMidiMappingList()), sortedByName (mapper.getKeyMappingList()) })
        for (const auto& entry : list)
            listContent.addAndMakeVisible (rows.add (new Row (*this, entry)));

    // Must follow every rebuild: with an old signature left here, the timer would find a
    // difference on each tick and rebuild the rows eight times a second.
    signature = mapper.getMappingSignature();
    layOutList();
    repaint();
}

void MidiMappingEditor::scheduleRebuild()
{
    // The editor may be deleted before the message is delivered; the safe pointer is null by then
    // and the rebuild is dropped. Requests are not merged, so two calls in one turn rebuild twice.
    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->rebuildRows();
    });
}

void MidiMappingEditor::timerCallback()
{
    // With relearnKey at -1 no row's LEARN is pending, and while the mapper still waits it has not
    // ended. In both cases a rebuild is needed only if the mappings themselves changed.
    if (relearnKey == -1 || mapper.learnWaiting)
    {
        if (mapper.getMappingSignature() != signature)
            scheduleRebuild();

        return;
    }

    // A row's LEARN has completed or was cancelled.
    relearnKey = -1;
    // Rebuilds without comparing signatures, since a cancelled learn can leave the mappings as
    // they were while the row still has to be replaced.
    scheduleRebuild();
}

//==================================================================================================
void MidiMappingEditor::confirmClearAll()
{
    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Clear all MIDI mappings?")
                                      .withMessage ("This removes every MIDI assignment. Key assignments are not affected.")
                                      .withButton (TRANS ("OK"))
                                      .withButton (TRANS ("Cancel"))
                                      .withAssociatedComponent (this),
                                  [safe] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->clearAllAnswered (result);
                                  });
}

void MidiMappingEditor::clearAllAnswered (int result)
{
    // 1 is the first button, OK. Cancel and closing the dialog with escape give 0 and change
    // nothing.
    if (result != 1)
        return;

    // The rows can be rebuilt directly here because the call comes from the dialog's answer, so no
    // row is in the middle of handling its own click.
    mapper.clearMidiMappings();
    changed();
    rebuildRows();
}

//==================================================================================================
void MidiMappingEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    layOutPresetBar ({ 0, presetBarTop, w, presetBarHeight });

    // The height is held at zero for windows shorter than the fixed bands, 84 + 40 = 124 pixels.
    listViewport.setBounds (0, listTop, w, juce::jmax (0, h - listTop - footerHeight));
    layOutList();

    const auto footerTop = h - footerHeight;
    closeButton.setBounds (w - 10 - 90, footerTop + 8, 90, 24);
    clearAllButton.setBounds (closeButton.getX() - 8 - 90, footerTop + 8, 90, 24);
}

// Cuts the controls off the right end one by one and leaves what remains to the preset box. At a
// width of 760 the area runs from 66 to 750 after the caption, the controls and gaps take 272, and
// the box gets 66 to 478.
void MidiMappingEditor::layOutPresetBar (juce::Rectangle<int> bar)
{
    auto area = bar.reduced (10, 0).withTrimmedTop (6).withHeight (presetBarHeight - 12);
    // Room for the "PRESET" caption, which paintPresetBar draws at the same place with the same
    // width of 56.
    area.removeFromLeft (56);

    saveButton.setBounds (area.removeFromRight (58));
    area.removeFromRight (6);
    exportButton.setBounds (area.removeFromRight (64));
    area.removeFromRight (6);
    importButton.setBounds (area.removeFromRight (64));
    area.removeFromRight (10);
    nextArrow.setBounds (area.removeFromRight (26));
    area.removeFromRight (4);
    previousArrow.setBounds (area.removeFromRight (26));
    area.removeFromRight (8);
    presetBoxBounds = area;
}

void MidiMappingEditor::layOutList()
{
    // Narrow windows scroll the list sideways rather than squeezing its columns.
    const auto contentWidth = juce::jmax (listViewport.getMaximumVisibleWidth(), minimumContentWidth);
    // With no rows the content has no height, which leaves the viewport's area free for the hint
    // that paint draws there.
    listContent.setSize (contentWidth, rowHeight * rows.size());

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, contentWidth, rowHeight);
}

//==================================================================================================
juce::String MidiMappingEditor::deviceCountText (int openInputs)
{
    return juce::String (openInputs) + (openInputs == 1 ? " MIDI device" : " MIDI devices");
}

void MidiMappingEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (ThemePalette::bg);

    g.setColour (ThemePalette::panel);
    g.fillRect (0, 0, w, headerHeight);
    g.setColour (ThemePalette::text);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    drawLeft (g, "MIDI & KEY MAPPINGS", 12, 0, w - 24, headerHeight);
    g.setColour (ThemePalette::textdim);
    g.setFont (juce::Font (10.0f));
    g.drawText ("Add with MIDI LEARN or KEY ASSIGN - edit them here", 12, 0, w - 24, headerHeight,
                juce::Justification::centredRight, true);

    paintPresetBar (g, { 0, presetBarTop, w, presetBarHeight });
    paintColumnHeader (g, { 0, columnHeaderTop, w, columnHeaderHeight });

    if (rows.isEmpty())
    {
        g.setColour (ThemePalette::textdim);
        g.setFont (juce::Font (12.0f));
        g.drawText ("No mappings yet. Press MIDI LEARN or KEY ASSIGN, then click a control.",
                    listViewport.getBounds(), juce::Justification::centred, true);
    }

    const auto footerTop = h - footerHeight;
    g.setColour (ThemePalette::panel);
    g.fillRect (0, footerTop, w, footerHeight);
    g.setColour (ThemePalette::textdim);
    g.setFont (juce::Font (10.0f));
    // The text ends where CLEAR ALL begins, so this relies on resized having placed that button;
    // the width is held at zero when the button is too far left.
    drawLeft (g, deviceCountText ((int) mapper.midiInputs.size()), 12, footerTop, juce::jmax (0, clearAllButton.getX() - 12), footerHeight);
}

void MidiMappingEditor::paintPresetBar (juce::Graphics& g, juce::Rectangle<int> bar)
{
    g.setColour (ThemePalette::panel2);
    g.fillRect (bar);
    g.setColour (ThemePalette::textdim);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    drawLeft (g, "PRESET", 10, bar.getY(), 56, bar.getHeight());

    // At a width of 348 or less the margins (20), the caption (56) and the controls (272) use up
    // the whole bar and no box is left to draw.
    if (! presetBoxBounds.isEmpty())
        paintPresetBox (g);
}

void MidiMappingEditor::paintPresetBox (juce::Graphics& g)
{
    // Only the index decides the highlight. An imported file has a name but an index of -1, so its
    // name appears in the dim style.
    const auto selected = presetIndex >= 0;
    const auto box = presetBoxBounds.toFloat();

    g.setColour (presetBoxFill);
    g.fillRect (box);
    g.setColour (presetBoxOutline.withAlpha (selected ? 0.55f : 0.25f));
    g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 0.8f);

    // The fonts in use have no small down triangle, so the "▾" after the name is drawn as a path,
    // taking the place of the glyph three spaces after the name.
    const auto font = selected ? juce::Font (10.0f, juce::Font::bold) : juce::Font (10.0f);
    const auto name = presetBoxText() + "   ";
    const auto textArea = box.withTrimmedLeft (6.0f).withWidth (juce::jmax (0.0f, box.getWidth() - 12.0f));
    const auto triangleWidth = 6.0f, triangleHeight = 4.0f;

    // Name and triangle are centred together. In a box from 66 to 478 the text area is 72 to 472;
    // a name 94 wide starts at 272 - 50 = 222 and the triangle follows at 316. A long name is cut
    // to 394, so that the triangle still ends inside the area.
    const auto nameWidth = juce::jmin (font.getStringWidthFloat (name), juce::jmax (0.0f, textArea.getWidth() - triangleWidth));
    const auto left = textArea.getCentreX() - (nameWidth + triangleWidth) / 2.0f;
    const auto colour = selected ? juce::Colour (0xff66ff88) : juce::Colour (0xff226622);

    g.setColour (colour);
    g.setFont (font);
    g.drawText (name, juce::Rectangle<float> (left, box.getY(), nameWidth, box.getHeight()),
                juce::Justification::centredLeft, true);

    const auto tx = left + nameWidth, ty = box.getCentreY() - triangleHeight / 2.0f + 0.5f;
    juce::Path triangle;
    triangle.addTriangle (tx, ty, tx + triangleWidth, ty, tx + triangleWidth / 2.0f, ty + triangleHeight);
    g.fillPath (triangle);
}

juce::String MidiMappingEditor::presetBoxText() const
{
    // An imported file is named here without being a selected preset.
    return presetName.isNotEmpty() ? presetName : juce::String ("select preset");
}

void MidiMappingEditor::paintColumnHeader (juce::Graphics& g, juce::Rectangle<int> band)
{
    g.setColour (ThemePalette::panel2);
    g.fillRect (band);
    g.setColour (ThemePalette::textdim);
    g.setFont (juce::Font (10.0f, juce::Font::bold));

    // Positions are fixed and do not grow with the window. The last column ends at 632 + 58 = 690,
    // within the minimum content width of 730.
    struct Column { const char* caption; int x, width; };
    for (const auto& column : { Column { "TARGET", 10, 168 }, Column { "SOURCE / KEY", 182, 104 }, Column { "MODE", 286, 96 },
                                Column { "INV", 388, 36 }, Column { "ST", 430, 40 }, Column { "RANGE / VALUE", 476, 150 },
                                Column { "LEARN", 632, 58 } })
        drawLeft (g, column.caption, column.x, band.getY(), column.width, band.getHeight());
}

void MidiMappingEditor::mouseDown (const juce::MouseEvent& e)
{
    // Child components receive their own clicks, so only presses on the bare editor arrive here.
    if (presetBoxBounds.contains (e.getPosition()))
        showPresetMenu();
}

//==================================================================================================
MidiMappingEditor::MapArrow::MapArrow (bool left) : pointsLeft (left) {}

void MidiMappingEditor::MapArrow::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff020604));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff555555).withAlpha (0.55f));
    g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 0.8f);

    const auto w = area.getWidth(), h = area.getHeight();
    // The fractions mirror each other around the centre, so both directions have the same size. In
    // a button of 26 by 22 the left arrow has its tip at about (8.8, 11) and its base at x = 17.2.
    const auto left = 0.34f * w, right = 0.66f * w, top = 0.3f * h, bottom = 0.7f * h, middle = 0.5f * h;

    juce::Path triangle;
    if (pointsLeft)
        triangle.addTriangle (right, top, right, bottom, left, middle);
    else
        triangle.addTriangle (left, top, left, bottom, right, middle);

    // The first two hex digits are the opacity: full under the mouse, 80 percent otherwise.
    g.setColour (juce::Colour (isMouseOver ? 0xffaaaaaau : 0xccaaaaaau));
    g.fillPath (triangle);
}
