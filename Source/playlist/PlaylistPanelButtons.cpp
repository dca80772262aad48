/*
 * Sets up the playlist panel's buttons, its three menus and its presentation modes. Click handlers
 * lead to the panel's methods; playing or stopping a deck goes to the owner's callback if one is
 * set, else straight to the player. Siren and rewind have no click handler: the panel listens to
 * their mouse events to catch press and release. AUTO uses both routes, joined by autoMenuClick,
 * which is set on mouse down and read by the click on release. Menus run asynchronously, so each
 * result comes back through a SafePointer in case the panel has gone.
 */
#include "playlist/PlaylistPanel.h"

#include "engine/AudioFilePlayer.h"
#include "lookandfeel/ThemePalette.h"

// The buttons, the three menus, the panel's own mouse handling and the presentation switches.

namespace
{
    // Only onPress changes a button's setup; onRelease and none both leave it clicking on release.
    // The value none marks the hold buttons, whose work is done in mouseDown and mouseUp.
    enum class Trigger { onPress, onRelease, none };

    // One row of the table in buildButtons. The button pointer refers to a member of the panel and
    // owns nothing.
    struct ButtonSpec
    {
        juce::TextButton* button;
        // Null for a button that gets no "midiParam" property.
        const char* midiParam;
        const char* tooltip;
        Trigger trigger;
        // When true, JUCE flips the toggle state before onClick runs, so the handler reads the new
        // state, not the old one.
        bool toggles;
    };

    // The top byte of argb is alpha: 0xd93cb43c is about 85% opaque, 0xff1a1408 fully so.
    void colour (juce::TextButton& button, int id, juce::uint32 argb)
    {
        button.setColour (id, juce::Colour (argb));
    }

    // Covers the off state only; a button that also needs its own lit text colour sets
    // textColourOnId separately.
    void textColour (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    }

    // Numbering starts at 1 because JUCE reports 0 when a menu is dismissed without a choice.
    enum RowMenuItem { loadDeck1Item = 1, loadDeck2Item, removeItem, cuePreviewItem, moveUpItem,
                       moveDownItem, addFilesItem, clearItem };
}

// The steps build on each other: the loop shows every button, the shared text colour comes next,
// and the individual colours after it override it where they differ, as for cueStopButton.
void PlaylistPanel::buildButtons()
{
    const ButtonSpec specs[] {
        { &addFilesButton, nullptr, "Add audio files to playlist", Trigger::onPress, false },
        { &clearButton, nullptr, "Clear all tracks", Trigger::onPress, false },
        { &load1Button, "pl_load1", "Load selected track to Deck 1", Trigger::onRelease, false },
        { &play1Button, "pl_play1", "Play / Pause Deck 1", Trigger::onPress, true },
        { &dropButton, "pl_drop1", "Load + play selected on Deck 1 (vinyl-stop the current track first)", Trigger::onPress, false },
        { &load2Button, "pl_load2", "Load selected track to Deck 2", Trigger::onRelease, false },
        { &play2Button, "pl_play2", "Play / Pause Deck 2", Trigger::onPress, true },
        { &removeButton, nullptr, "Remove selected track", Trigger::onPress, false },
        { &autoButton, nullptr, "Auto-play next track when current ends", Trigger::onRelease, true },
        { &saveButton, nullptr, "Save playlist to file", Trigger::onPress, false },
        { &loadButton, nullptr, "Load playlist from file", Trigger::onPress, false },
        { &fileMenuButton, nullptr, "Playlist file menu: load, save, or clear the list.", Trigger::onPress, false },
        { &cueButton, nullptr, "Preview selected track via cue output (uses Deck 2)", Trigger::onPress, true },
        { &cueStopButton, nullptr, "Stop cue preview", Trigger::onPress, false },
        { &fortyPlusButton, nullptr, "40+ mode: big high-contrast display for dark stages and 40+ year old eyes", Trigger::onRelease, true },
        { &nextTuneButton, "pl_load_next", "Load next track to whichever deck is not playing", Trigger::onPress, false },
        { &playNextButton, "pl_playnext", "Play next: load next track to idle deck and play", Trigger::onPress, false },
        { &sirenButton, nullptr, "S1 siren: hold to play, release to stop", Trigger::none, false },
        { &rewindButton, nullptr, "Rewind: hold to rewind active deck, release to stop", Trigger::none, false },
    };

    for (const auto& spec : specs)
    {
        auto& button = *spec.button;
        button.setTooltip (spec.tooltip);
        // A press trigger acts as soon as the mouse goes down. AUTO must stay on release, since
        // its handler needs the flag that the panel's mouseDown sets first.
        button.setTriggeredOnMouseDown (spec.trigger == Trigger::onPress);
        button.setClickingTogglesState (spec.toggles);

        // The property is left unset, not set to an empty value, for buttons without a parameter
        // name.
        if (spec.midiParam != nullptr)
            button.getProperties().set ("midiParam", spec.midiParam);

        addAndMakeVisible (button);
    }

    // The two play buttons, the drop button and the cue button are left out and keep the text
    // colour they already have.
    for (auto* button : { &addFilesButton, &clearButton, &load1Button, &load2Button, &removeButton,
                          &autoButton, &saveButton, &loadButton, &fileMenuButton, &cueStopButton,
                          &fortyPlusButton, &nextTuneButton, &playNextButton, &sirenButton, &rewindButton })
        textColour (*button);

    colour (load1Button, juce::TextButton::buttonColourId, 0xff1a1408);
    colour (load2Button, juce::TextButton::buttonColourId, 0xff201008);
    colour (autoButton, juce::TextButton::buttonOnColourId, 0xffffffff);
    colour (autoButton, juce::TextButton::textColourOnId, 0xffff9800);
    colour (fileMenuButton, juce::TextButton::buttonColourId, 0xff0f0b05);
    colour (cueStopButton, juce::TextButton::buttonColourId, 0xff0a1020);
    colour (cueStopButton, juce::TextButton::textColourOffId, 0xff3c7fb8);
    colour (fortyPlusButton, juce::TextButton::buttonColourId, 0xff1a140a);
    colour (fortyPlusButton, juce::TextButton::buttonOnColourId, 0xff3e2e0e);
    colour (fortyPlusButton, juce::TextButton::textColourOnId, 0xffff9800);
    colour (nextTuneButton, juce::TextButton::buttonColourId, 0xff081408);
    colour (playNextButton, juce::TextButton::buttonColourId, 0xff081410);
    colour (playNextButton, juce::TextButton::buttonOnColourId, 0xff00aaaa);
    colour (playNextButton, juce::TextButton::textColourOnId, 0xff001a1a);
    colour (sirenButton, juce::TextButton::buttonColourId, 0xff1a140a);

    fortyPlusButton.setButtonText ("BIG");
    fortyPlusButton.setComponentID ("plainDialog");
    playNextButton.setComponentID ("plainDialog");
    // Has to follow the loop, which made every button visible. setInDrawer shows this one again.
    fortyPlusButton.setVisible (false);

    addFilesButton.onClick = [this] { showAddFilesDialog(); };
    clearButton.onClick = [this] { clearTracks(); };
    load1Button.onClick = [this] { loadRowIntoDeck (firstSelectedTrack(), 0, false); };
    load2Button.onClick = [this] { loadRowIntoDeck (firstSelectedTrack(), 1, false); };
    // The toggle has already flipped, so its state is the wanted one: lit means start, unlit means
    // stop. The timer later brings the button back in line with what the deck really does.
    play1Button.onClick = [this] { play1Button.getToggleState() ? playDeck (0) : stopDeck (0); };
    play2Button.onClick = [this] { play2Button.getToggleState() ? playDeck (1) : stopDeck (1); };
    dropButton.onClick = [this] { dropSelectedTrack(); };
    removeButton.onClick = [this] { removeSelectedTracks(); };
    saveButton.onClick = [this] { showSaveDialog(); };
    loadButton.onClick = [this] { showLoadDialog(); };
    fileMenuButton.onClick = [this] { showFileMenu(); };
    cueButton.onClick = [this] { cueClicked(); };
    cueStopButton.onClick = [this] { cueStopClicked(); };
    fortyPlusButton.onClick = [this] { fortyPlusClicked(); };
    nextTuneButton.onClick = [this] { loadNextTrack(); };
    playNextButton.onClick = [this]
    {
        if (onPlayNext)
            onPlayNext();
    };
    autoButton.onClick = [this]
    {
        // A right click opens the options; it must not flip AUTO as well.
        if (autoMenuClick)
        {
            // JUCE flipped the toggle before this call, so it is put back to the stored setting.
            // Sending no notification keeps this handler from being entered again.
            autoButton.setToggleState (autoPlay, juce::dontSendNotification);
            return;
        }

        autoPlay = autoButton.getToggleState();
        repaint();
    };

    // These buttons' mouse events now reach the panel's mouseDown and mouseUp too, with
    // eventComponent naming the button. The false leaves out events from components nested inside
    // them.
    for (auto* listened : { &sirenButton, &rewindButton, &autoButton })
        listened->addMouseListener (this, false);
}

//==================================================================================================
int PlaylistPanel::firstSelectedTrack() const
{
    // With several rows selected this is the topmost one. The table counts visible rows, so the
    // number is mapped to an index into tracks, which differs while a filter is active.
    return trackForVisibleRow (table.getSelectedRow (0));
}

// Takes an index into tracks. A track without a visible row, as when the filter hides it, clears
// the selection so that no unrelated row stays selected.
void PlaylistPanel::selectAndReveal (int trackIndex)
{
    const auto row = visibleRowForTrack (trackIndex);

    if (row < 0)
    {
        table.deselectAllRows();
        return;
    }

    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
}

// Deck 0 is Deck 1 on screen. A callback replaces the direct call to the player, so an owner that
// sets one has to start the deck itself.
void PlaylistPanel::playDeck (int deck)
{
    if (const auto& callback = deck == 0 ? onPlayDeck1 : onPlayDeck2)
        callback();
    else
        player (deck).startPlayback();
}

// Mirrors playDeck, with a fade when the player is stopped directly.
void PlaylistPanel::stopDeck (int deck)
{
    if (const auto& callback = deck == 0 ? onStopDeck1 : onStopDeck2)
        callback();
    else
        player (deck).stopWithFade();
}

void PlaylistPanel::cueClicked()
{
    if (! onCuePreview)
        return;

    // Unlit after the click means the preview is to end; an empty file with false is the stop
    // request.
    if (! cueButton.getToggleState())
    {
        onCuePreview (juce::File(), false);
        return;
    }

    // The index is checked before use, as there may be no selected row.
    if (const auto track = firstSelectedTrack(); track >= 0 && track < (int) tracks.size())
        onCuePreview (juce::File (tracks[(size_t) track].path), true);
}

void PlaylistPanel::cueStopClicked()
{
    if (onCuePreview)
        onCuePreview (juce::File(), false);

    // The button may still be lit from cueClicked or from the row menu, so it is cleared without
    // running its click handler.
    cueButton.setToggleState (false, juce::dontSendNotification);
}

// The button's toggle state is the source of the mode, which is why setFortyPlusMode sets the
// button first and then calls this.
void PlaylistPanel::fortyPlusClicked()
{
    fortyPlusMode = fortyPlusButton.getToggleState();
    setRowHeightForPresentation();
    resized();
    repaint();
}

// Sets the field and the button together. The autoButton handler does not run, so autoMenuClick
// plays no part here.
void PlaylistPanel::setAutoPlay (bool on)
{
    autoPlay = on;
    autoButton.setToggleState (on, juce::dontSendNotification);
    repaint();
}

void PlaylistPanel::setFortyPlusMode (bool on)
{
    fortyPlusButton.setToggleState (on, juce::dontSendNotification);
    fortyPlusClicked();
}

// Marks only the first row with this path if the list holds duplicates. The result is false when
// no row has it.
bool PlaylistPanel::markPlayed (const juce::String& path)
{
    const auto t = firstTrackWithPath (path);
    if (t < 0)
        return false;

    tracks[(size_t) t].played = true;

    // The played count is painted with the totals bar; a session marks thousands of rows at once.
    repaint();
    return true;
}

void PlaylistPanel::setRowHeightForPresentation()
{
    // Compact wins over 40+: 22 pixels whenever compact, otherwise 60 in 40+ mode and 30 without
    // it.
    table.setRowHeight (compactMode ? 22 : (fortyPlusMode ? 60 : 30));
}

//==================================================================================================
void PlaylistPanel::setInDrawer (bool shouldBeInDrawer)
{
    // Leaving the drawer also ends 40+ mode, because its button is hidden there and the user could
    // not switch it off. Entering leaves the mode as it was. Keyboard focus is wanted only in the
    // drawer, where keyPressed can then receive Space.
    inDrawer = shouldBeInDrawer;
    setWantsKeyboardFocus (inDrawer);

    if (inDrawer)
    {
        fortyPlusButton.setVisible (true);

        // JUCE expects a component to be on screen when it takes the focus.
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        fortyPlusButton.setVisible (false);
        fortyPlusMode = false;
        fortyPlusButton.setToggleState (false, juce::dontSendNotification);
    }

    setRowHeightForPresentation();
    resized();
    repaint();
}

void PlaylistPanel::setCompactMode (bool shouldBeCompact)
{
    compactMode = shouldBeCompact;
    // A height of 0 hides the column header.
    table.setHeaderHeight (compactMode ? 0 : defaultHeaderHeight);

    if (compactMode)
    {
        for (auto* button : { &addFilesButton, &saveButton, &loadButton })
        {
            colour (*button, juce::TextButton::buttonColourId, 0xff020604);
            colour (*button, juce::TextButton::textColourOffId, 0xd93cb43c);
            colour (*button, juce::TextButton::textColourOnId, 0xff44ff66);
        }
    }
    else
    {
        // Back in the console the three look like the other buttons again.
        for (auto* button : { &addFilesButton, &saveButton, &loadButton })
        {
            // Removing a colour falls back to the look and feel. The off text colour was set
            // explicitly in buildButtons, so it has to be set again instead of removed.
            button->removeColour (juce::TextButton::buttonColourId);
            button->removeColour (juce::TextButton::textColourOnId);
            textColour (*button);
        }

        table.setOutlineThickness (1);
        table.setColour (juce::ListBox::outlineColourId, ThemePalette::border);
    }

    setRowHeightForPresentation();
    resized();
    repaint();
}

//==================================================================================================
void PlaylistPanel::showFileMenu()
{
    // The item ids 1 and 2 must match those tested in fileMenuItemChosen; a dismissed menu gives
    // 0, which matches neither.
    juce::PopupMenu menu;
    menu.addItem (1, "Save Playlist...");
    menu.addItem (2, "Load Playlist...");

    juce::Component::SafePointer<PlaylistPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileMenuButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->fileMenuItemChosen (result);
                        });
}

void PlaylistPanel::fileMenuItemChosen (int itemId)
{
    if (itemId == 1)
        showSaveDialog();
    else if (itemId == 2)
        showLoadDialog();
}

void PlaylistPanel::cellClicked (int rowNumber, int, const juce::MouseEvent& e)
{
    // Only the popup gesture is handled here; ordinary clicks are left to the table's own
    // selection.
    if (! e.mods.isPopupMenu())
        return;

    const auto track = trackForVisibleRow (rowNumber);

    if (track < 0 || track >= (int) tracks.size())
        return;

    // A click inside a multiple selection keeps it, so Remove and Move act on all of it. A click
    // outside makes the clicked row the selection.
    if (! table.isRowSelected (rowNumber))
        table.selectRow (rowNumber);

    showRowMenu (track);
}

// Item states come from the lowest and highest selected rows. With five tracks and rows 0 and 2
// selected, Move Up is off because 0 is at the top, and Move Down is on because 2 is less than 4.
// Both are off while a filter is active, when visible neighbours need not be neighbours in the
// list.
juce::PopupMenu PlaylistPanel::buildRowMenu() const
{
    const auto selection = table.getSelectedRows();
    const auto selected = selection.size();
    const auto lowest = selected > 0 ? selection[0] : -1;
    const auto highest = selected > 0 ? selection[selected - 1] : -1;

    juce::PopupMenu menu;

    // Loading and previewing take a single track, so a multiple selection does not offer them.
    if (selected <= 1)
    {
        menu.addItem (loadDeck1Item, "Load to Deck 1");
        menu.addItem (loadDeck2Item, "Load to Deck 2");
        menu.addSeparator();
        menu.addItem (cuePreviewItem, "Cue Preview");
        menu.addSeparator();
    }

    menu.addItem (moveUpItem, "Move Up", lowest > 0 && ! filterActive);
    const auto visibleRows = filterActive ? (int) filteredList.size() : (int) tracks.size();
    menu.addItem (moveDownItem, "Move Down", highest >= 0 && highest < visibleRows - 1 && ! filterActive);
    menu.addSeparator();
    menu.addItem (removeItem, selected < 2 ? juce::String ("Remove") : "Remove " + juce::String (selected) + " tracks");
    menu.addSeparator();
    menu.addItem (addFilesItem, "Add Files...");
    menu.addItem (clearItem, "Clear Playlist", ! tracks.empty());
    return menu;
}

// The index must be valid; cellClicked checks it before calling.
void PlaylistPanel::showRowMenu (int trackIndex)
{
    auto menu = buildRowMenu();

    // The clicked row's path, not its index: the list may change while the menu is open.
    const auto path = tracks[(size_t) trackIndex].path;
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, path] (int result)
                        {
                            // The path is looked up again when the choice arrives. If the track
                            // has gone the index is negative, which the load and cue items reject.
                            if (safe != nullptr)
                                safe->rowMenuItemChosen (result, safe->firstTrackWithPath (path));
                        });
}

// The index serves the load and cue items only. Remove and Move work on the table's selection as
// it stands when the item is chosen.
void PlaylistPanel::rowMenuItemChosen (int itemId, int trackIndex)
{
    switch (itemId)
    {
        case loadDeck1Item:
        case loadDeck2Item:
            loadRowIntoDeck (trackIndex, itemId == loadDeck1Item ? 0 : 1, false);
            break;

        case removeItem:
            removeSelectedTracks();
            break;

        case cuePreviewItem:
            if (trackIndex < 0 || trackIndex >= (int) tracks.size())
                break;

            if (onCuePreview)
                onCuePreview (juce::File (tracks[(size_t) trackIndex].path), true);

            // Lit as if Cue had been clicked, so that the next click on it stops the preview.
            cueButton.setToggleState (true, juce::dontSendNotification);
            break;

        case moveUpItem:   moveSelectedTracks (-1); break;
        case moveDownItem: moveSelectedTracks (1); break;
        case addFilesItem: showAddFilesDialog(); break;
        case clearItem:    clearTracks(); break;
        default:           break;
    }
}

void PlaylistPanel::showAutoPlayOptions()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Auto-Play Options");
    // The last argument ticks the item while autoSiren is on.
    menu.addItem (1, "Siren between tracks", true, autoSiren);

    juce::Component::SafePointer<PlaylistPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&autoButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->autoPlayOptionChosen (result);
                        });
}

void PlaylistPanel::autoPlayOptionChosen (int itemId)
{
    // Cleared before the id is tested, so that a dismissed menu resets it as well and the next
    // left click can switch AUTO.
    autoMenuClick = false;

    if (itemId != 1)
        return;

    autoSiren = ! autoSiren;
    repaint();
}

//==================================================================================================
juce::Rectangle<int> PlaylistPanel::collapseToggleArea() const
{
    // Near the top when expanded, centred when collapsed: at a height of 40 the 26 pixel area
    // starts at 7. It is computed from the current size, so hit tests follow each resize.
    const auto top = expanded ? 6 : (getHeight() - 26) / 2;
    return { getWidth() - 30, top, 24, 26 };
}

void PlaylistPanel::toggleExpanded()
{
    expanded = ! expanded;

    // The owner is told first, so that resized lays out the children in whatever bounds the panel
    // has after that call.
    if (onLayoutChanged)
        onLayoutChanged();

    resized();
    repaint();
}

void PlaylistPanel::mouseDown (const juce::MouseEvent& e)
{
    // The panel hears its own events and those of the three buttons it listens to, so the source
    // is tested before anything else.
    if (e.eventComponent == &sirenButton)
    {
        if (onSirenPress)
            onSirenPress();
    }
    else if (e.eventComponent == &rewindButton)
    {
        if (onRewindPress)
            onRewindPress();
    }
    else if (e.eventComponent == &autoButton)
    {
        // Set on every press, so a left click also clears a flag left over from an earlier right
        // click.
        autoMenuClick = e.mods.isPopupMenu();

        if (autoMenuClick)
            showAutoPlayOptions();
    }
    else if (e.eventComponent == this && collapseToggleArea().contains (e.getPosition()))
    {
        toggleExpanded();
    }
}

void PlaylistPanel::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even if the pointer has left it,
    // so dragging off the button still ends the hold.
    if (e.eventComponent == &sirenButton)
    {
        if (onSirenRelease)
            onSirenRelease();
    }
    else if (e.eventComponent == &rewindButton)
    {
        if (onRewindRelease)
            onRewindRelease();
    }
    else if (e.eventComponent == &autoButton)
    {
        autoMenuClick = false;   // heard after the button's own click
    }
}
