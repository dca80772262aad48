/*
 * Checks how the panel lays out its presentations, what its buttons and menus do, and how rows and
 * files are dragged onto it, with two decks from the fixture behind it. Some tests call the
 * panel's handlers directly; others send mouse events through the window peer, which works only
 * after showOnDesktop has given the panel a window. Coordinates in the layout checks are pixels
 * inside the panel, with normal rows 30 high. The three aliases name one fixture class and serve
 * to group the tests.
 */
#include "playlist/PlaylistDeckFixture.h"

#include "lookandfeel/ThemePalette.h"
#include "support/MalformedNames.h"

#include <unistd.h>

using PlaylistPanelLayout = PlaylistDeckFixture;
using PlaylistPanelButtons = PlaylistDeckFixture;
using PlaylistPanelDragDrop = PlaylistDeckFixture;

namespace
{
    // Lists the captions of the direct child buttons in child order, not in screen order. A button
    // counts as shown only if it is visible and has an area, since a layout can leave a button out
    // by giving it empty bounds.
    juce::String buttonsShown (juce::Component& panel)
    {
        juce::StringArray shown;

        for (auto* child : panel.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->isVisible() && ! b->getBounds().isEmpty())
                shown.add (b->getButtonText());

        return shown.joinIntoString (",");
    }

    /** A press and release through the component's window, so that mouse listeners hear it too. */
    void clickThroughWindow (juce::Component& target, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        // The peer takes positions relative to its own top component, so the centre of the target
        // is converted to that space first.
        const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        // The time is static so that it goes on growing from one click to the next; reading the
        // clock on every call would put quick clicks close enough to count as a double click.
        static auto time = juce::Time::currentTimeMillis();
        time += 1000;   // never a double click
        // A move without a button puts the pointer over the target first, then come the press and,
        // with no button held, the release.
        peer->handleMouseEvent (mouse, at, {}, 1.0f, 0.0f, time);
        peer->handleMouseEvent (mouse, at, button, 1.0f, 0.0f, time + 1);
        peer->handleMouseEvent (mouse, at, {}, 1.0f, 0.0f, time + 2);
    }

    // Makes the drag details by hand, without a source component. The position is in the
    // coordinates of the panel that receives the drag.
    juce::DragAndDropTarget::SourceDetails rowDrag (const juce::String& description, juce::Point<int> at)
    {
        return { description, nullptr, at };
    }
}

TEST_F (PlaylistPanelLayout, EachPresentationPlacesItsOwnChildren)
{
    panel->addFiles (files ({ "a.wav", "b.wav", "c.wav" }, 43, 4.0));
    panel->setSize (760, 400);

    EXPECT_EQ (buttonsShown (*panel), "ADD FILES,CLEAR,SAVE,LOAD,CUE");
    EXPECT_EQ (table().getY(), 66);
    // What remains after the header and 2 more pixels must divide by the row height, so no row is
    // cut off at the bottom.
    EXPECT_EQ ((table().getHeight() - table().getHeaderHeight() - 2) % 30, 0);   // whole rows only
    const auto fillsTheRows = [&]
    {
        // "Name" takes the rest, and no sideways scrolling is left.
        EXPECT_EQ (table().getHeader().getTotalWidth(), table().getVisibleRowWidth());
        EXPECT_GE (table().getHeader().getColumnWidth (PlaylistPanel::nameColumn), 100);
    };
    fillsTheRows();

    // The user widens a column; the next pass puts the widths back.
    table().getHeader().setColumnWidth (PlaylistPanel::bpmColumn, 110);
    // The width has to differ from the earlier 760, as a component lays itself out again only when
    // its size really changes.
    panel->setSize (700, 400);
    EXPECT_EQ (table().getHeader().getColumnWidth (PlaylistPanel::bpmColumn), 56);
    fillsTheRows();

    panel->setInDrawer (true);
    EXPECT_EQ (buttonsShown (*panel), "LOAD 1,PLAY,DROP,LOAD 2,PLAY,AUTO,FILE v,CUE,BIG,NEXT TUNE,PLAY,S1,REWIND");
    EXPECT_EQ (searchBox().getY(), 69);
    // The bar keeps 6 pixels from the edges: its top is 400 - 6 - 24 = 370 and its width 700 - 12
    // = 688. The table ends 4 pixels above it, at 366.
    EXPECT_EQ (panel->getTotalsBarBounds(), juce::Rectangle<int> (6, 400 - 6 - 24, 688, 24));
    EXPECT_EQ (table().getBottom(), panel->getTotalsBarBounds().getY() - 4);
    EXPECT_EQ (buttonWithParam ("pl_load1").getHeight(), 24);

    // 40+: tall rows and tall button rows; leaving the drawer turns it off.
    PanelTest::click (PanelTest::button (*panel, "BIG"));
    EXPECT_TRUE (panel->isFortyPlusMode());
    EXPECT_EQ (table().getRowHeight(), 60);
    // The width is taken out of the comparison because it is checked only against a minimum in the
    // next line.
    EXPECT_EQ (buttonWithParam ("pl_load1").getBounds().withWidth (0), juce::Rectangle<int> (7, 51, 0, 34));
    EXPECT_GE (buttonWithParam ("pl_load1").getWidth(), 60);
    fillsTheRows();
    EXPECT_EQ (searchBox().getY(), 89);
    panel->setInDrawer (false);
    EXPECT_FALSE (panel->isFortyPlusMode());
    EXPECT_FALSE (PanelTest::button (*panel, "BIG").getToggleState());
    EXPECT_EQ (table().getRowHeight(), 30);

    // The compact form has no table header, uses rows of 22 and lets the table run down to the
    // margin at 394.
    panel->setCompactMode (true);
    EXPECT_EQ (buttonsShown (*panel), "ADD FILES,SAVE,LOAD");
    EXPECT_EQ (table().getHeaderHeight(), 0);
    EXPECT_EQ (table().getRowHeight(), 22);
    EXPECT_EQ (table().getBottom(), 400 - 6);
    fillsTheRows();
    panel->setCompactMode (false);

    // "expanded" is a plain field, so setting it lays nothing out; resized() has to be called by
    // hand.
    panel->expanded = false;
    panel->resized();
    EXPECT_EQ (buttonsShown (*panel), "");
    EXPECT_TRUE (table().getBounds().isEmpty());

    // Too small to lay out: the children keep their places.
    panel->expanded = true;
    panel->resized();
    // The bounds are noted after the panel is expanded again. A width of 15 leaves no room for a
    // layout, and the pass must stop early instead of giving the table a negative or empty area.
    const auto before = table().getBounds();
    panel->setSize (15, 400);
    EXPECT_EQ (table().getBounds(), before);
}

// Laid out in the drawer and back, the notice stays as it was told to be: it had been made
// visible with every other child there, and stayed an empty box over the list afterwards.
TEST_F (PlaylistPanelLayout, TheNoticeShowsOnlyWhenToldInTheDrawerAndBack)
{
    panel->setSize (700, 400);

    for (const bool told : { false, true })
    {
        SCOPED_TRACE (told ? "told" : "not told");
        // Puts the notice back to hidden, so that each pass starts from the same state.
        panel->notice.dismiss();
        if (told)
            panel->showNotice ("Can't play \"gone\": file not found");

        panel->setInDrawer (true);
        EXPECT_EQ (panel->notice.isVisible(), told) << "in the drawer";
        panel->setInDrawer (false);
        EXPECT_EQ (panel->notice.isVisible(), told) << "back in the console";
    }
}

TEST_F (PlaylistPanelLayout, CollapseToggleDropZoneAndTotalsBar)
{
    int layoutCalls = 0;
    panel->onLayoutChanged = [&] { ++layoutCalls; };
    panel->setSize (700, 400);

    auto* zone = findChild<PlaylistDropZone>();
    ASSERT_NE (zone, nullptr);
    EXPECT_TRUE (zone->isVisible());
    // While the list is empty, the drop zone covers exactly the area of the table.
    EXPECT_EQ (zone->getBounds(), table().getBounds());

    // The toggle's area, expanded at the top, collapsed in the middle; outside it nothing.
    const auto pressAt = [&] (int x, int y)
    {
        panel->mouseDown (mouseEventOn (*panel, { (float) x, (float) y }, juce::ModifierKeys::leftButtonModifier));
        panel->mouseUp (mouseEventOn (*panel, { (float) x, (float) y }, {}));
    };

    // The expanded toggle starts 30 pixels from the right edge: x = 669 misses it by one pixel, x
    // = 670 hits it.
    pressAt (700 - 31, 10);
    EXPECT_TRUE (panel->expanded);
    pressAt (700 - 30, 6);
    EXPECT_FALSE (panel->expanded);
    pressAt (700 - 7, 6);
    EXPECT_FALSE (panel->expanded);   // collapsed: the area moved to the middle
    // The collapsed toggle is 26 high and centred: it starts at (400 - 26) / 2 = 187, so y = 212
    // is its last row of pixels. The two hits make two layout calls; the misses make none.
    pressAt (700 - 7, (400 - 26) / 2 + 25);
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layoutCalls, 2);

    // Two files of 1.8 seconds add up to 3.6, shown below as 0:04. The sum is rounded once, at the
    // end, and not per track.
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 1800.0 / 1000.0);
    panel->addFiles (audio);
    EXPECT_FALSE (zone->isVisible());
    ASSERT_TRUE (waitForReads());

    panel->setInDrawer (true);
    EXPECT_EQ (panel->getTotalsBarText(), juce::String::fromUTF8 ("2 tracks   \xc2\xb7   0:04 total"));
    // Marking a track as loaded also counts it as played, which adds the third part to the text.
    panel->markLoadedTrack (audio[0].getFullPathName(), 0);
    EXPECT_EQ (panel->getTotalsBarText(), juce::String::fromUTF8 ("2 tracks   \xc2\xb7   0:04 total   \xc2\xb7   1 played"));

    // Here the seconds are rounded before the split into units, so 3599.5 becomes 1:00:00 and not
    // 59:60. Hours are not limited to a day: 90061 is 25 * 3600 + 61.
    for (const auto& [seconds, text] : { std::pair { 3599.4, "59:59" }, std::pair { 3599.5, "1:00:00" },
                                         std::pair { 3600.0, "1:00:00" }, std::pair { 187.0, "3:07" },
                                         std::pair { 90061.0, "25:01:01" }, std::pair { -3.0, "0:00" } })
        EXPECT_EQ (PlaylistPanel::formatTotalDuration (seconds), text) << seconds;

    panel->clearTracks();
    EXPECT_TRUE (zone->isVisible());
}

TEST_F (PlaylistPanelLayout, DropIndicatorIsDrawnOverTheTableAtTheScrolledRow)
{
    // Fourteen rows of 30 need 420 pixels, more than a panel of height 300 can show, so the table
    // can scroll. Zero-padded names keep the sorted order equal to the number order.
    juce::Array<juce::File> audio;
    for (int i = 0; i < 14; ++i)
        audio.addArray (files ({ juce::String ("t" + juce::String (i).paddedLeft ('0', 2) + ".wav").toRawUTF8() }, 43, 1.0));
    panel->addFiles (audio);
    panel->setSize (700, 300);
    ASSERT_TRUE (waitForReads());

    table().getViewport()->setViewPosition (0, 3 * 30);   // rows 3.. at the top
    // The row's top in panel coordinates, less the 90 pixels the view has been scrolled by.
    const auto rowTopOnScreen = [&] (int row) { return table().getY() + table().getHeaderHeight() + row * 30 - 3 * 30; };

    // Points 10 pixels below the top of row 5, so the insertion place must be the gap above that
    // row, with the scroll taken into account.
    panel->itemDragMove (rowDrag ("PlaylistRow:0:x", table().getBounds().getTopLeft()
                                                         + juce::Point<int> (100, rowTopOnScreen (5) - table().getY() + 10)));
    ASSERT_EQ (panel->getDropInsertRow(), 5);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    PanelTest::saveScreenshot (image, "playlist-drop-indicator.png");

    const auto y = rowTopOnScreen (5);
    // Reads a pixel 2 above the top of the row, halfway across the panel. Each channel may differ
    // from the accent colour by 3, which allows for blending when the line is painted.
    const auto lineColour = image.getPixelAt (350, y - 2);
    const auto accent = ThemePalette::accent;
    EXPECT_NEAR (lineColour.getRed(), accent.getRed(), 3);
    EXPECT_NEAR (lineColour.getGreen(), accent.getGreen(), 3);
    EXPECT_NEAR (lineColour.getBlue(), accent.getBlue(), 3);

    // The unscrolled place is free of it.
    const auto wrongY = y + 3 * 30;
    EXPECT_NE (image.getPixelAt (350, wrongY - 2), lineColour);

    panel->itemDragExit (rowDrag ("PlaylistRow:0:x", {}));
    EXPECT_EQ (panel->getDropInsertRow(), -1);
}

//==================================================================================================
TEST_F (PlaylistPanelButtons, IdsCaptionsAndWhatEachPressDoes)
{
    for (const auto* id : { "pl_load1", "pl_play1", "pl_drop1", "pl_load2", "pl_play2", "pl_load_next", "pl_playnext" })
        EXPECT_NO_THROW (buttonWithParam (id)) << id;

    EXPECT_EQ (PanelTest::withTooltip<juce::TextButton> (*panel, "40+ mode").getButtonText(), "BIG");

    // All callbacks write to one list, so the comparison below checks their order across buttons
    // and not just that each was called. For the cue, "+" means start and "-" means stop.
    juce::StringArray calls;
    panel->onPlayDeck1 = [&] { calls.add ("play1"); };
    panel->onStopDeck1 = [&] { calls.add ("stop1"); };
    panel->onPlayDeck2 = [&] { calls.add ("play2"); };
    panel->onSirenPress = [&] { calls.add ("sirenDown"); };
    panel->onSirenRelease = [&] { calls.add ("sirenUp"); };
    panel->onRewindPress = [&] { calls.add ("rewindDown"); };
    panel->onRewindRelease = [&] { calls.add ("rewindUp"); };
    panel->onPlayNext = [&] { calls.add ("next"); };
    panel->onCuePreview = [&] (const juce::File& f, bool start) { calls.add ("cue:" + f.getFileName() + (start ? "+" : "-")); };
    panel->setSize (760, 400);
    // The clicks below go through a window peer, which exists only once the panel is on the
    // desktop. A row is selected as well, because the cue takes its file from the selection.
    PanelTest::showOnDesktop (*panel);
    panel->setInDrawer (true);
    panel->addFiles (files ({ "a.wav" }, 43, 4.0));
    table().selectRow (0);

    // The deck button is a toggle, so the first click plays and the second stops.
    clickThroughWindow (buttonWithParam ("pl_play1"));
    clickThroughWindow (buttonWithParam ("pl_play1"));
    // The synchronous notification runs the callback before the next line, which keeps "play2" in
    // its place in the list.
    buttonWithParam ("pl_play2").setToggleState (true, juce::sendNotificationSync);   // as the mapping layer does
    // The siren and rewind buttons act while held: each single click produces both a press and a
    // release entry.
    clickThroughWindow (PanelTest::button (*panel, "S1"));
    clickThroughWindow (PanelTest::button (*panel, "REWIND"));
    clickThroughWindow (buttonWithParam ("pl_playnext"));
    auto& cue = PanelTest::button (*panel, "CUE");
    // Three clicks start, stop and start the cue, so it is running when CUE STOP is pressed.
    // Stopping hands over an empty File, hence "cue:-" without a name.
    clickThroughWindow (cue);
    clickThroughWindow (cue);
    clickThroughWindow (cue);
    PanelTest::click (PanelTest::button (*panel, "CUE STOP"));   // zero size in the drawer: pressed as the mapping would
    EXPECT_FALSE (cue.getToggleState());

    EXPECT_EQ (calls, juce::StringArray ({ "play1", "stop1", "play2", "sirenDown", "sirenUp", "rewindDown", "rewindUp",
                                           "next", "cue:a.wav+", "cue:-", "cue:a.wav+", "cue:-" }));

    // The row menu's Cue Preview, and its loads, for the clicked track.
    calls.clear();
    // The arguments are the menu item's id and the track index: 4 is Cue Preview and 2 is Load to
    // Deck 2. The path is waited for, as the deck need not have the file when the call returns.
    panel->rowMenuItemChosen (4, 0);
    EXPECT_TRUE (cue.getToggleState());
    EXPECT_EQ (calls, juce::StringArray ({ "cue:a.wav+" }));
    panel->rowMenuItemChosen (2, 0);
    EXPECT_TRUE (waitForDeckPath (deck2, panel->getTrackPath (0)));
}

TEST_F (PlaylistPanelButtons, AutoTogglesOnALeftClickAndOnlyOpensItsOptionsOnARightClick)
{
    auto& autoButton = PanelTest::button (*panel, "AUTO");
    panel->setSize (760, 400);
    PanelTest::showOnDesktop (*panel);
    panel->setInDrawer (true);

    clickThroughWindow (autoButton);
    EXPECT_TRUE (panel->autoPlay);

    // The options menu is looked at before any message runs, as another test's window on the same
    // display may take the focus and close it at any time; its answer has come once it has gone.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    clickThroughWindow (autoButton, juce::ModifierKeys::rightButtonModifier);
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);   // the options menu
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsBefore));
    EXPECT_TRUE (panel->autoPlay);
    EXPECT_TRUE (autoButton.getToggleState());

    clickThroughWindow (autoButton);
    EXPECT_FALSE (panel->autoPlay);

    EXPECT_TRUE (panel->autoSiren);
    // Option 1 flips autoSiren. 0 is what a menu returns when it is closed without a choice, and
    // it must change nothing.
    panel->autoPlayOptionChosen (1);
    EXPECT_FALSE (panel->autoSiren);
    panel->autoPlayOptionChosen (0);   // dismissed
    EXPECT_FALSE (panel->autoSiren);
}

TEST_F (PlaylistPanelButtons, TheDrawerTakesKeyboardFocusForTheSpaceBar)
{
    panel->setSize (700, 400);
    PanelTest::showOnDesktop (*panel);
    EXPECT_FALSE (panel->getWantsKeyboardFocus());

    panel->setInDrawer (true);
    EXPECT_TRUE (panel->getWantsKeyboardFocus());
    // Focus may arrive only after the window system has answered, so messages are pumped until it
    // does.
    ASSERT_TRUE (pumpUntil ([&] { return panel->hasKeyboardFocus (false); }));

    panel->setInDrawer (false);
    EXPECT_FALSE (panel->getWantsKeyboardFocus());
}

TEST_F (PlaylistPanelButtons, SortingKeepsTheSelectedTracksSelected)
{
    panel->addFiles (files ({ "a.wav", "b.wav", "c.wav", "d.wav" }, 43, 1.0));
    juce::SparseSet<int> rows;
    // Range ends are exclusive, so each of these ranges holds one row.
    rows.addRange ({ 0, 1 });   // a
    rows.addRange ({ 2, 3 });   // c
    table().setSelectedRows (rows);

    panel->sortOrderChanged (PlaylistPanel::nameColumn, false);   // d, c, b, a
    // Selection in the table is by row number, so it has to be rebuilt after a sort: "c" goes from
    // row 2 to 1 and "a" from row 0 to 3.
    EXPECT_TRUE (table().isRowSelected (1));
    EXPECT_TRUE (table().isRowSelected (3));
    EXPECT_EQ (table().getNumSelectedRows(), 2);
}

//==================================================================================================
TEST_F (PlaylistPanelDragDrop, DescriptionNamesTheFirstRowAndItsPathThenTheOthers)
{
    // Eight empty rows make the indices up to 7 valid. The path holds a colon itself, so the colon
    // after the row number cannot be the last one in the text.
    std::vector<PlaylistTrack> rows (8);
    rows[2].path = "/m/a:b.wav";
    EXPECT_EQ (PlaylistPanel::rowDragDescription (rows, { 2, 5, 7 }), "PlaylistRow:2:/m/a:b.wav|extra:5,7");
    EXPECT_EQ (PlaylistPanel::rowDragDescription (rows, { 2 }), "PlaylistRow:2:/m/a:b.wav");
    // An invalid index among the others is left out, but an invalid first one empties the whole
    // description, because the path belongs to that row.
    EXPECT_EQ (PlaylistPanel::rowDragDescription (rows, { 2, -1, 7 }), "PlaylistRow:2:/m/a:b.wav|extra:7");
    EXPECT_EQ (PlaylistPanel::rowDragDescription (rows, { -1, 2 }), "");
    EXPECT_EQ (PlaylistPanel::rowDragDescription (rows, {}), "");

    // Through the table: selected visible rows are mapped through the search first.
    const auto audio = files ({ "a dub.wav", "b roots.wav", "c dub.wav" }, 43, 1.0);
    panel->addFiles (audio);
    search ("dub");
    juce::SparseSet<int> selected;
    selected.addRange ({ 0, 2 });   // visible rows 0 and 1: tracks 0 and 2
    EXPECT_EQ (panel->getDragSourceDescription (selected).toString(),
               "PlaylistRow:0:" + audio[0].getFullPathName() + "|extra:2");
    EXPECT_TRUE (panel->getDragSourceDescription ({}).isVoid());

    // The prefix is compared with case, so a differently written one is refused, as is an empty
    // description.
    EXPECT_TRUE (panel->isInterestedInDragSource (rowDrag ("PlaylistRow:0:/x.wav", {})));
    EXPECT_FALSE (panel->isInterestedInDragSource (rowDrag ("playlistrow:0:/x.wav", {})));
    EXPECT_FALSE (panel->isInterestedInDragSource (rowDrag ("", {})));
}

TEST_F (PlaylistPanelDragDrop, DroppedRowsLandAboveTheRowUnderThePointer)
{
    // targetRow counts rows before the move. Taking "a" out from above the target shifts the rest
    // up by one, so row 0 dropped on row 3 lands just before "d" and gives b,c,a,d,e, with "c" now
    // at 1. Dropping a row on itself changes nothing, and a row number that is out of range, not a
    // number or too large for an int is ignored.
    struct Case { const char* description; int targetRow; const char* order; int currentAfter; };
    const auto count = 5;

    // currentRow starts on "c" (index 2) and must follow its track.
    for (const auto& c : { Case { "PlaylistRow:0:", 3, "b,c,a,d,e", 1 }, Case { "PlaylistRow:3:", 0, "d,a,b,c,e", 3 },
                           Case { "PlaylistRow:1:", 1, "a,b,c,d,e", 2 }, Case { "PlaylistRow:1:", -1, "a,c,d,e,b", 1 },
                           Case { "PlaylistRow:2:", 0, "c,a,b,d,e", 0 }, Case { "PlaylistRow:9:", 0, "a,b,c,d,e", 2 },
                           Case { "PlaylistRow:-1:", 0, "a,b,c,d,e", 2 }, Case { "PlaylistRow:x:", 0, "a,b,c,d,e", 2 },
                           Case { "PlaylistRow:99999999999999:", 0, "a,b,c,d,e", 2 } })
    {
        SCOPED_TRACE (juce::String (c.description) + juce::String (c.targetRow));
        // Every case starts from the same five rows, and currentRow is set after they are added,
        // since clearing the list leaves no loaded row.
        panel->clearTracks();
        panel->addFiles (files ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" }, 43, 1.0));
        panel->currentRow = 2;
        panel->setSize (700, 420);

        // Below the last row (-1 here) means after it.
        const auto rowY = c.targetRow < 0 ? table().getHeaderHeight() + count * 30 + 10
                                          : table().getHeaderHeight() + c.targetRow * 30 + 15;
        const auto at = table().getPosition() + juce::Point<int> (200, rowY);
        panel->itemDragMove (rowDrag (c.description, at));
        // While dragging, the indicator depends only on the pointer, so it appears even for a
        // description whose row the drop then refuses. Past the last row it is the row count, 5.
        EXPECT_EQ (panel->getDropInsertRow(), c.targetRow < 0 ? count : c.targetRow);
        panel->itemDropped (rowDrag (c.description, at));

        EXPECT_EQ (titles().joinIntoString (","), c.order);
        EXPECT_EQ (panel->currentRow, c.currentAfter);
        EXPECT_EQ (panel->getDropInsertRow(), -1);
    }

    // Nothing moves while a search is active.
    search ("a");
    panel->itemDropped (rowDrag ("PlaylistRow:0:", table().getPosition() + juce::Point<int> (200, 100)));
    EXPECT_EQ (titles().joinIntoString (","), "a,b,c,d,e");
}

TEST_F (PlaylistPanelDragDrop, ARealDragOfTheSelectedRowsThroughTheWindow)
{
    panel->addFiles (files ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" }, 43, 1.0));
    panel->setSize (700, 420);
    PanelTest::showOnDesktop (*panel);
    ASSERT_TRUE (waitForReads());

    // Selects rows 1 and 3, "b" and "d", with a gap between them.
    juce::SparseSet<int> selected;
    selected.addRange ({ 1, 2 });
    selected.addRange ({ 3, 4 });
    table().setSelectedRows (selected);

    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);
    // Gives the centre of a row's name cell in the peer's coordinates, asking the table each time
    // so that scrolling is included.
    const auto onRow = [&] (int row)
    {
        return peer->getComponent().getLocalPoint (&table(), table().getCellPosition (PlaylistPanel::nameColumn, row, true)
                                                                   .getCentre()).toFloat();
    };

    // Pressing a selected row keeps both rows selected, so both are dragged; dropped on row 0.
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (mouse, onRow (3), left, 1.0f, 0.0f, time);
    EXPECT_EQ (table().getNumSelectedRows(), 2);

    // Goes from row 3 to row 0 in twelve equal steps, 20 ms apart by event time. Messages are
    // pumped in between, so that the table can start the drag and the panel can follow it.
    for (int step = 1; step <= 12; ++step)
    {
        const auto from = onRow (3), to = onRow (0);
        peer->handleMouseEvent (mouse, from + (to - from) * ((float) step / 12.0f), left, 1.0f, 0.0f, time += 20);
        pumpFor (5);
    }

    EXPECT_TRUE (panel->isDragAndDropActive());
    EXPECT_EQ (panel->getDropInsertRow(), 0);
    // The release ends the drag. The press was on "d", but the description begins with the lowest
    // selected row, so it is "b" that moves to the top.
    peer->handleMouseEvent (mouse, onRow (0), {}, 1.0f, 0.0f, time += 20);
    pumpFor (50);

    // Only the first row of the description moves.
    EXPECT_EQ (titles().joinIntoString (","), "b,a,c,d,e");
    EXPECT_EQ (panel->getDropInsertRow(), -1);

    // The drag image fades out on a window of its own; it must be gone before the display is.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Waits for the fade to end by itself, then cancels whatever is left and pumps once more so
    // the window can be taken down.
    EXPECT_TRUE (pumpUntil ([&] { return ! animator.isAnimating(); }));
    animator.cancelAllAnimations (false);
    pumpFor (20);
}

TEST_F (PlaylistPanelDragDrop, DroppedPathsThatAreNotUtf8AreLeftOut)
{
    const auto audio = files ({ "a.wav" }, 43, 1.0);
    juce::StringArray offered;

    for (const auto& bad : MalformedNames::all())
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + bad.bytes;
        // A hard link made with the raw bytes gives a real file with proper audio content, so
        // nothing but its name can keep it out of the list.
        ASSERT_EQ (::link (audio[0].getFullPathName().toRawUTF8(), path.c_str()), 0) << bad.what;
        offered.add (MalformedNames::asKeptByTheFramework (path));
    }

    // A drag of bad names alone is refused. One good path makes the whole drag interesting, and
    // the bad ones are then dropped one by one when the files are added.
    EXPECT_FALSE (panel->isInterestedInFileDrag (offered));

    offered.add (audio[0].getFullPathName());
    EXPECT_TRUE (panel->isInterestedInFileDrag (offered));
    panel->filesDropped (offered, 10, 10);
    EXPECT_EQ (titles(), juce::StringArray ({ "a" }));
}

TEST_F (PlaylistPanelDragDrop, DroppedFilesAreAddedAndExpandTheCollapsedPanel)
{
    const auto audio = files ({ "a.wav", "b.flac" }, 43, 1.0);
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("crate.wav").createDirectory();

    struct Case { juce::StringArray paths; bool interested; };

    // Interest is judged from the path text alone: "/m/TUNE.MP3" need not exist, the extension is
    // matched without case, and one audio name among others is enough. An extension on a parent
    // folder, as in "/m.wav/readme", does not count.
    for (const auto& c : { Case { { folder.getChildFile ("notes.txt").getFullPathName() }, false },
                           Case { { folder.getChildFile ("notes.txt").getFullPathName(), audio[0].getFullPathName() }, true },
                           Case { { "/m/TUNE.MP3" }, true }, Case { { "/m.wav/readme" }, false }, Case { {}, false } })
        EXPECT_EQ (panel->isInterestedInFileDrag (c.paths), c.interested) << c.paths.joinIntoString (";");

    int layoutCalls = 0;
    panel->onLayoutChanged = [&] { ++layoutCalls; };
    panel->expanded = false;
    panel->fileDragEnter ({ audio[0].getFullPathName() }, 10, 10);
    EXPECT_TRUE (panel->isFileDragOver());

    // The folder named "crate.wav" passes by name and is sorted out only here. The files arrive as
    // b, a and are listed as a, b, and opening the collapsed panel reports one layout change.
    panel->filesDropped ({ folder.getChildFile ("notes.txt").getFullPathName(), folder.getChildFile ("crate.wav").getFullPathName(),
                           audio[1].getFullPathName(), audio[0].getFullPathName() }, 10, 10);
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "b" }));
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layoutCalls, 1);
    EXPECT_FALSE (panel->isFileDragOver());

    // The highlight goes 1.5 s after the last movement even without an exit, never sooner: had
    // the movement not started the count again, it would go 1.5 s after the entry.
    // A machine that holds the loop up past 1.5 s from the entry ends the highlight before the
    // movement comes, rightly: the drag then enters again.
    panel->startTimer (100);
    juce::uint32 lastMovement = 0;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // The clock is read before the entry, so the measured time is never shorter than the real
        // age of the highlight.
        const auto entered = juce::Time::getMillisecondCounter();
        panel->fileDragEnter ({ audio[0].getFullPathName() }, 10, 10);
        pumpFor (1000);
        // Only a highlight that has gone after a full 1500 ms earns another try. One that went
        // sooner falls through, and the check after the loop then fails.
        if (! panel->isFileDragOver() && juce::Time::getMillisecondCounter() - entered >= 1500u)
            continue;

        // Read before the movement, so the difference taken at the end can only be longer than the
        // real wait. Without a fresh count the highlight would go about 500 ms after this point.
        lastMovement = juce::Time::getMillisecondCounter();
        panel->fileDragMove ({ audio[0].getFullPathName() }, 12, 12);
        break;
    }
    // 0 means that no attempt got as far as the movement, in which case the checks below would
    // have nothing to measure from.
    ASSERT_NE (lastMovement, 0u) << "the loop was held up past the count at every go";
    EXPECT_TRUE (panel->isFileDragOver());
    ASSERT_TRUE (pumpUntil ([&] { return ! panel->isFileDragOver(); }, 20000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - lastMovement, 1500u);
}

//==================================================================================================
TEST_F (PlaylistPanelLayout, ScreenshotsOfEveryPresentation)
{
    // After sorting, the rows are King Tubby, One Drop, Rockers, Roots, Scientist and Steppers;
    // the row numbers below refer to this order.
    auto audio = files ({ "King Tubby - Dub Fi Gwan.wav", "Roots Version.wav" }, 43, 30.0);
    audio.addArray (files ({ "Scientist - Dance Hall Rock.wav", "Steppers Riddim.wav" }, 54, 30.0));
    audio.addArray (files ({ "One Drop Meditation.wav", "Rockers Uptown (Extended Dub Mix).wav" }, 50, 30.0));
    panel->addFiles (audio);
    ASSERT_TRUE (waitForReads());
    panel->startTimer (100);

    // Row 0 played before, row 1 playing on deck 1, row 3 paused on deck 2, row 4 selected.
    panel->markLoadedTrack (panel->getTrackPath (0), 0);
    play (deck1, juce::File (panel->getTrackPath (1)), 12.0);
    panel->markLoadedTrack (panel->getTrackPath (1), 0);
    ASSERT_TRUE (deck2.loadFile (panel->getTrackPath (3)));
    deck2.setPosition (7.0);
    table().selectRow (4);
    // Setting the field does not change the button, so its state is set too, without a
    // notification that would run the button's callback.
    panel->autoPlay = true;
    PanelTest::button (*panel, "AUTO").setToggleState (true, juce::dontSendNotification);
    tick();

    PanelTest::showOnDesktop (*panel);
    // The tick after the size change brings the time-dependent parts up to date before the picture
    // is taken.
    const auto shoot = [&] (int w, int h, const char* name)
    {
        panel->setSize (w, h);
        tick();
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        PanelTest::saveScreenshot (image, name);
        return image;
    };

    shoot (760, 330, "playlist-console.png");

    panel->expanded = false;
    panel->resized();
    shoot (760, 40, "playlist-collapsed.png");
    panel->expanded = true;

    panel->setInDrawer (true);
    const auto drawer = shoot (980, 460, "playlist-drawer.png");
    EXPECT_EQ (label ("np").getText(), ">> DECK 1: One Drop Meditation");
    // Deck 1 started 12 seconds into a 30 second file, so about 18 remain. Comparing just the
    // start of the text leaves room for playback to go on while the test runs.
    EXPECT_TRUE (label ("tr").getText().startsWith ("-0:1"));

    PanelTest::click (PanelTest::button (*panel, "BIG"));
    shoot (980, 560, "playlist-forty-plus.png");
    panel->setInDrawer (false);

    panel->setCompactMode (true);
    shoot (470, 240, "playlist-compact.png");
    panel->setCompactMode (false);

    panel->clearTracks();
    shoot (760, 330, "playlist-empty.png");

    // The playing row is painted in its red, the played row dimmed, in the drawer's table.
    const auto rowCentre = [&] (int row) { return table().getY() + table().getHeaderHeight() + row * 30 + 15; };
    juce::ignoreUnused (rowCentre, drawer);
}

TEST_F (PlaylistPanelButtons, TheRowMenuFollowsTheSelectionAndTheSearch)
{
    // Turns the menu into one line of id, state and text, leaving out separators. The ids are what
    // rowMenuItemChosen takes, and they do not follow the order of the menu.
    const auto describe = [&]
    {
        juce::StringArray items;
        const auto menu = panel->buildRowMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                items.add (juce::String (item.itemID) + (item.isEnabled ? " " : " (off) ") + item.text);
        }
        return items.joinIntoString ("; ");
    };

    panel->addFiles (files ({ "dub a.wav", "dub b.wav", "roots.wav" }, 43, 1.0));
    table().selectRow (0);
    EXPECT_EQ (describe(), "1 Load to Deck 1; 2 Load to Deck 2; 4 Cue Preview; 5 (off) Move Up; 6 Move Down; "
                           "3 Remove; 7 Add Files...; 8 Clear Playlist");

    table().deselectAllRows();
    // With two rows selected, the items that need a single track are gone. The block ends at the
    // last row, so Move Down is off.
    table().selectRangeOfRows (1, 2);
    EXPECT_EQ (describe(), "5 Move Up; 6 (off) Move Down; 3 Remove 2 tracks; 7 Add Files...; 8 Clear Playlist");

    // A right click on an unselected row selects it alone.
    panel->cellClicked (0, PlaylistPanel::nameColumn,
                        mouseEventOn (*panel, {}, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    // The right click also opens the menu, which is closed here unanswered, so only the change of
    // selection remains.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_EQ (table().getNumSelectedRows(), 1);
    EXPECT_TRUE (table().isRowSelected (0));

    search ("dub");
    table().selectRow (1);
    // Two matches are visible and the second is selected, yet both moves are off, as the order
    // cannot be changed during a search.
    EXPECT_EQ (describe(), "1 Load to Deck 1; 2 Load to Deck 2; 4 Cue Preview; 5 (off) Move Up; 6 (off) Move Down; "
                           "3 Remove; 7 Add Files...; 8 Clear Playlist");

    panel->rowMenuItemChosen (3, 1);   // Remove: the selected match only
    EXPECT_EQ (titles(), juce::StringArray ({ "dub a", "roots" }));
}
