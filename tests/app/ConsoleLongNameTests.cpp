/*
 * Checks that a very long track name stays inside the space meant for it in the deck strips, the
 * compact player and a playlist row. Each test takes two pictures that should differ in the name
 * alone, then counts the differing pixels: none where the name does not belong, and more than a
 * hundred where it does, so that two blank pictures cannot pass. Both pictures must be taken in
 * the same layout, with times and analysis at rest.
 */
#include "ConsoleFixture.h"

#include "compact/CompactPlayerComponent.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    // King Tubby and Part 2 mark the two ends: the first must survive any shortening, the second
    // shows only when the whole line fits.
    const juce::String longName ("King Tubby Meets The Upsetter At The Grass Roots Of Dub (Extended Dubplate "
                                 "Special Mix) - Side B - Part 2");

    // Colours are compared exactly, so both images need the same size and scale. The right and
    // bottom edges are left out, and an empty area gives 0.
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    }
}

/** Both decks hold a track with a very long name, at the console's sizes and in both deck views. */
class ConsoleLongNameTest : public ConsoleFixture
{
protected:
    juce::Image render() { return c().createComponentSnapshot (c().getLocalBounds(), true, 1.0f); }

    juce::Rectangle<int> inConsole (juce::Component& part) { return c().getLocalArea (&part, part.getLocalBounds()); }

    bool shown (juce::Component& part)
    {
        // The walk stops below the console, so the answer does not depend on the console being on
        // screen, as isShowing() would. A part with no size counts as hidden.
        for (auto* p = &part; p != nullptr && p != &c(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return ! part.getBounds().isEmpty();
    }
};

TEST_F (ConsoleLongNameTest, ALongTrackNameEndsInAnEllipsisBeforeTheTimeAndNeverCrossesLoadOrClear)
{
    c().singleDeckMode = false;
    c().applyDeckViewMode();
    const auto track = wav (longName + ".wav");
    for (int deck : { 0, 1 })
    {
        c().confirmAndLoadTrack (deck, track);
        auto& player = deck == 0 ? c().engine.deck1Player : c().engine.deck2Player;
        ASSERT_TRUE (pumpUntil ([&] { return player.loaded.load() && player.filePath == track.getFullPathName(); }));
    }

    const struct { int width, height; } sizes[] { { 1920, 1061 }, { 1440, 800 }, { 1229, 655 }, { 1000, 600 } };

    for (const auto single : { false, true })
        for (const auto& size : sizes)
        {
            const auto view = juce::String (single ? "one-deck" : "two-deck") + " " + juce::String (size.width);
            SCOPED_TRACE (view);
            c().singleDeckMode = single;
            c().applyDeckViewMode();
            c().setSize (size.width, size.height);

            std::vector<PlayerPanel*> strips;
            for (auto* strip : { c().deck1Panel.get(), c().deck2Panel.get() })
                if (shown (*strip))
                    strips.push_back (strip);
            ASSERT_EQ (strips.size(), single ? 1u : 2u);

            for (auto* strip : strips)
            {
                // Brings the strip's labels up to date at once; the panel's own timer runs only
                // while messages are pumped.
                strip->timerCallback();
                ASSERT_TRUE (strip->fileNameLabel.getText().contains (longName)) << "the line holds the whole name";
                ASSERT_TRUE (shown (strip->clearButton));
            }

            const auto withNames = render();
            PanelTest::saveScreenshot (withNames, "console-long-name-" + view.replace (" ", "-") + ".png");

            for (auto* strip : strips)
            {
                auto& line = strip->fileNameLabel;
                const auto text = line.getText();
                const auto room = (float) line.getBorderSize().subtractedFrom (line.getLocalBounds()).getWidth();
                const auto drawn = PlayerPanel::FileLine::fitted (text, line.getLookAndFeel().getLabelFont (line), room);
                // Name and time share one line, so this width test on the whole text picks the
                // outcome: either Part 2 is there and no dots, or the dots are there and Part 2 is
                // gone.
                const auto fitsWhole = line.getFont().getStringWidthFloat (text) <= room;
                EXPECT_TRUE (drawn.contains ("King Tubby")) << drawn;
                EXPECT_TRUE (drawn.endsWith ("   |   " + strip->positionLabel.getText())) << "the time stays whole: " << drawn;
                EXPECT_EQ (drawn.contains ("Part 2"), fitsWhole) << drawn;
                EXPECT_EQ (drawn.contains ("..."), ! fitsWhole) << drawn;

                // Only this strip's line is blanked, and it is put back after the picture, because
                // the next strip is compared with the same withNames, which shows both names.
                line.setText ({}, juce::dontSendNotification);
                const auto withoutName = render();
                line.setText (text, juce::dontSendNotification);

                for (auto* button : { &strip->loadButton, &strip->clearButton })
                    EXPECT_EQ (differingPixels (withNames, withoutName, inConsole (*button)), 0)
                        << strip->title << " " << button->getButtonText() << ": nothing of the name over the button";

                EXPECT_GT (differingPixels (withNames, withoutName, inConsole (line)), 100) << "the line is drawn";
            }
        }
}

TEST_F (ConsoleLongNameTest, TheCompactPlayerKeepsALongNameInItsTitleLine)
{
    const auto snapshot = [this] (const juce::File& track)
    {
        EXPECT_TRUE (c().engine.deck1Player.loadFile (track.getFullPathName()));
        c().compactPlayer->timerCallback();
        return c().compactPlayer->createComponentSnapshot (c().compactPlayer->getLocalBounds(), true, 1.0f);
    };

    c().setCompactPlayerMode (true);
    auto& player = *c().compactPlayer;
    const auto withLongName = snapshot (wav (longName + ".wav"));
    const auto withShortName = snapshot (wav ("Dub.wav"));
    PanelTest::saveScreenshot (withLongName, "compact-player-long-name.png");
    PanelTest::saveScreenshot (withShortName, "compact-player-short-name.png");

    const auto screen = player.screenArea;
    // Ten pixels in from each side, 18 rows from 23 below the top. A screen at 0, 0 and 300 wide
    // gives columns 10 to 289 and rows 23 to 40.
    const juce::Rectangle<int> titleLine (screen.getX() + 10, screen.getY() + 23, screen.getWidth() - 20, 18);
    // The screen beside the title line; the meter beside it follows the level on its own.
    juce::RectangleList<int> elsewhere (screen);
    elsewhere.subtract (titleLine);

    for (const auto& area : elsewhere)
        EXPECT_EQ (differingPixels (withLongName, withShortName, area), 0) << area.toString();
    EXPECT_GT (differingPixels (withLongName, withShortName, titleLine), 100);

    // Still, the long title ends in an ellipsis, not in a letter cut by the line's edge: what is
    // drawn last, its right end, is dots on the baseline, nothing of a letter's height.
    const auto lit = [&] (int x, int y) { return withLongName.getPixelAt (x, y).getBrightness() > 0.35f; };
    // Each extreme starts at the opposite end, so the first lit pixel replaces it. With nothing
    // lit, lastColumn stays -1 and the assertion below stops the test.
    int lastColumn = -1, inkTop = titleLine.getBottom(), inkBottom = titleLine.getY(), topOfAll = titleLine.getBottom();

    for (int x = titleLine.getX(); x < titleLine.getRight(); ++x)
        for (int y = titleLine.getY(); y < titleLine.getBottom(); ++y)
            if (lit (x, y))
            {
                lastColumn = x;
                topOfAll = juce::jmin (topOfAll, y);
            }

    ASSERT_GT (lastColumn, titleLine.getCentreX());
    // The last six columns, up to the rightmost lit one. Dots with ink in rows 34 to 36 give a
    // difference of 2, within the 3 allowed; a letter from row 27 to 36 gives 9 and fails.
    for (int x = lastColumn - 5; x <= lastColumn; ++x)
        for (int y = titleLine.getY(); y < titleLine.getBottom(); ++y)
            if (lit (x, y))
            {
                inkTop = juce::jmin (inkTop, y);
                inkBottom = juce::jmax (inkBottom, y);
            }

    EXPECT_LE (inkBottom - inkTop, 3) << "the title's last pixels are " << inkBottom - inkTop + 1 << " rows high";
    EXPECT_GE (inkTop, topOfAll + 4) << "and lie low in the line, as dots do";
    c().setCompactPlayerMode (false);
}

TEST_F (ConsoleLongNameTest, APlaylistRowKeepsALongNameInsideItsNameCell)
{
    c().setSize (1440, 800);
    auto& playlist = *c().playlistPanel;
    juce::TableListBox* found = nullptr;
    for (auto* child : playlist.getChildren())
        if (auto* list = dynamic_cast<juce::TableListBox*> (child))
            found = list;
    ASSERT_NE (found, nullptr);
    auto& table = *found;

    const auto snapshot = [&] (const juce::File& track)
    {
        // Cleared first, so that the new track is row 0 in both pictures.
        playlist.clearTracks();
        playlist.addFiles ({ track });
        EXPECT_EQ (playlist.getTracks().size(), 1u);
        const juce::String pending (PlaylistPanel::pendingText);
        // Duration, BPM and key can still show the pending text while the analysis runs. Both
        // files must reach the same final values, or the cells beside the name would differ for a
        // reason other than the name.
        EXPECT_TRUE (pumpUntil ([&]
        {
            const auto& row = playlist.getTracks()[0];
            return row.durationText != pending && row.bpmText != pending && row.key != pending
                   && ! playlist.isAnalysing() && ! playlist.isReadingFiles();
        }, 30000)) << "the row's analysis must not change it between the two pictures";
        pumpFor (50);
        return playlist.createComponentSnapshot (playlist.getLocalBounds(), true, 1.0f);
    };

    const auto withLongName = snapshot (wav (longName + ".wav"));
    PanelTest::saveScreenshot (withLongName, "playlist-long-name.png");
    const auto withShortName = snapshot (wav ("Dub.wav"));

    // The cell comes in the table's coordinates and is moved into the playlist's, which are those
    // of the picture. What remains after the subtraction, the other columns included, must match
    // pixel for pixel.
    const auto nameCell = playlist.getLocalArea (&table, table.getCellPosition (PlaylistPanel::nameColumn, 0, true));
    juce::RectangleList<int> elsewhere (playlist.getLocalBounds());
    elsewhere.subtract (nameCell);

    for (const auto& area : elsewhere)
        EXPECT_EQ (differingPixels (withLongName, withShortName, area), 0) << area.toString();
    EXPECT_GT (differingPixels (withLongName, withShortName, nameCell), 100);
}
