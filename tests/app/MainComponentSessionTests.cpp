/*
 * Checks that console state survives a round trip through a session file and its mappings sidecar,
 * and that the dialogs and menus around saving, loading, resetting and quitting act as answered.
 * Most tests set values, save, move the same values elsewhere and load, because only a value that
 * differs before the load shows that the load wrote it. State is read in up to three places: the
 * console's fields, the engine's atomics and the visible controls. The fixture records alerts and
 * file choosers, so a test answers them by calling the stored callbacks, in the order the console
 * raised them. Two suite names share that one fixture, the first for what files hold and the
 * second for the commands.
 */
#include "ConsoleSessionTestSupport.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlReader.h"
#include "playlist/PlaylistPanel.h"
#include "support/KilledSave.h"
#include "support/SlowToOpenFile.h"
#include "support/SpecialFiles.h"
#include "support/TestWav.h"

#include <unistd.h>

namespace
{
    // The 0.1 is the length in seconds, so a playlist shows such a file as "0:00"; the tests that
    // need a visible duration write 2.0 seconds themselves.
    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), TestWav::Signal {}, 2, 0.1, 44100.0, 16);
    }

    // Tag names in document order, so that a test can check where a section stands as well as that
    // it exists.
    juce::StringArray childNames (const juce::XmlElement& e)
    {
        juce::StringArray names;
        for (auto* child : e.getChildIterator())
            names.add (child->getTagName());
        return names;
    }

    // Paths in row order, missing rows included, so that one comparison covers order, count and
    // content.
    juce::StringArray playlistPaths (const PlaylistPanel& playlist)
    {
        juce::StringArray paths;
        for (const auto& track : playlist.getTracks())
            paths.add (track.path);
        return paths;
    }
}

using ConsoleSessionFiles = ConsoleSessionTest;

// Saves a console with distinctive values, inspects both written files, sets everything to other
// values and loads the session again. A field has to pass both halves: written to the document,
// and put back into the console, the engine and the buttons.
TEST_F (ConsoleSessionFiles, ASessionKeepsTheConsolePartAndItsMappingsBesideIt)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-round-trip");
    const auto a = writeWav (folder, "a.wav"), b = writeWav (folder, "b.wav"), gone = writeWav (folder, "gone.wav");

    auto& siren = *console->sirenPanel;
    // With every slot emptied first, slot 2 is the only one with a sound to save. The check on
    // slot 0 further down depends on this.
    for (auto& slot : siren.slots)
        slot.filled = false;
    siren.slots[2].filled = true;
    siren.slots[2].pitch = 432.0f;

    auto& playlist = *console->playlistPanel;
    playlist.addFiles ({ a, gone, b }, PlaylistPanel::AddOrder::asGiven);
    playlist.markPlayed (b.getFullPathName());
    playlist.setAutoPlay (true);
    // Deleted only after the playlist took the row, so the save meets a row that was found once
    // and has no file any more.
    ASSERT_TRUE (gone.deleteFile());

    // These are the console's own fields, written without the buttons or the engine. The engine
    // flags and toggle states checked at the end therefore have to be brought in line by the load.
    console->vinylStopSpeed = 2;
    console->stopDelayOn = false;
    console->radioStation = 1;
    console->deck2Panel->filterStepped = true;
    console->vinylStopMode = false;
    console->engine.masterGain.store (0.5f);

    const auto file = folder.getChildFile ("Set.late.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));
    EXPECT_TRUE (alerts.empty());

    const auto document = XmlReader::parseFile (file);
    ASSERT_NE (document, nullptr);
    const auto sections = childNames (*document);
    // The three sections must be the last ones, in this order. With ten sections, for example,
    // they would stand at indexes 7, 8 and 9.
    EXPECT_EQ (sections.indexOf ("DeckSlots"), sections.size() - 3) << sections.joinIntoString (" ");
    EXPECT_EQ (sections.indexOf ("Playlist"), sections.size() - 2);
    EXPECT_EQ (sections.indexOf ("VinylSettings"), sections.size() - 1);
    EXPECT_EQ (document->getChildByName ("Playlist")->getNumChildElements(), 3) << "a row whose file went away after the load is kept";
    EXPECT_TRUE (playlist.getTracks()[1].missing) << "and shows that it is missing, as a row not found at a load does";
    EXPECT_FALSE (playlist.getTracks()[0].missing || playlist.getTracks()[2].missing);

    // Written even without a single mapping.
    const auto sidecar = XmlReader::parseFile (folder.getChildFile ("Set.late_midi.xml"));
    ASSERT_NE (sidecar, nullptr);
    EXPECT_EQ (sidecar->getTagName(), "ZembraxMidi");
    EXPECT_EQ (childNames (*sidecar), juce::StringArray ({ "MidiMappings", "KeyMappings" }));
    // A successful save also enters the session in the recent list, by its full path.
    EXPECT_EQ (MainComponent::readRecentSessions(), juce::StringArray (file.getFullPathName()));

    // Everything moves away, then the session brings it back.
    siren.resetSlotsToDefaults();
    // Clearing also drops the missing row, so its return after the load can only come from the
    // path in the session.
    playlist.clearTracks();
    playlist.setAutoPlay (false);
    console->vinylStopSpeed = 0;
    console->stopDelayOn = true;
    console->radioStation = 0;
    console->deck2Panel->filterStepped = false;
    console->vinylStopMode = true;
    console->engine.masterGain.store (1.0f);
    // Read after the reset, so the later comparison is with the default pitch that the load must
    // leave alone in a slot that was saved empty.
    const auto slot0Before = siren.slots[0].pitch;

    ASSERT_TRUE (console->loadSessionFile (file));
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.5f);
    EXPECT_FLOAT_EQ (siren.slots[2].pitch, 432.0f);
    EXPECT_FLOAT_EQ (siren.slots[0].pitch, slot0Before) << "a slot the session leaves empty keeps its sound";
    EXPECT_EQ (playlistPaths (playlist), juce::StringArray (a.getFullPathName(), gone.getFullPathName(), b.getFullPathName()));
    EXPECT_TRUE (playlist.getTracks()[1].missing);
    EXPECT_FALSE (playlist.getTracks()[0].played);
    EXPECT_TRUE (playlist.getTracks()[2].played);
    EXPECT_TRUE (playlist.autoPlay);
    EXPECT_EQ (console->vinylStopSpeed, 2);
    // Stop speed 2 stands for 0.4, and the brake rate is its reciprocal. The expected value widens
    // the float 0.4f, because that is about 1.5e-8 away from the double 0.4 in relative terms, far
    // more than the few units in the last place that EXPECT_DOUBLE_EQ accepts.
    EXPECT_DOUBLE_EQ (console->engine.deck1TapeStop.brakeRate.load(), 1.0 / (double) 0.4f);
    EXPECT_FALSE (console->stopDelayOn);
    EXPECT_FALSE (console->engine.stopDelayOn.load());
    EXPECT_EQ (console->radioStation, 1);
    EXPECT_FALSE (console->engine.radioActive.load()) << "the station is only remembered";
    EXPECT_TRUE (console->deck2Panel->filterStepped);
    EXPECT_TRUE (console->deck2Panel->filterStepButton.getToggleState());
    EXPECT_FALSE (console->vinylStopMode);
    EXPECT_FALSE (console->vinylStopButton.getToggleState());
    EXPECT_FALSE (console->engine.vinylStopMode.load());
}

// A load writes to the engine, and the knobs, texts and SYNC state have to follow. Each control is
// first moved through its own listener, so that both it and the engine hold a wrong value when the
// session is loaded.
TEST_F (ConsoleSessionFiles, EveryControlShowsTheLoadedValues)
{
    auto& engine = console->engine;
    auto& strip = *console->deck2Panel;
    auto& echoStrip = *console->sirenPanel->delayStrip;

    // What the session holds, set the way the controls set it...
    engine.delay.setFeedback (0.8f);
    engine.deck2Phaser.setRate (2.5f);
    engine.crossover.setBandGainDb (3, -4.8f);
    engine.eq.setBandQ (4, 3.5f);
    echoStrip.feedbackKnob->getSlider().setValue (0.66, juce::sendNotificationSync);
    echoStrip.timeKnob->getSlider().setValue (1500.0, juce::sendNotificationSync);
    const auto file = TestEnvironment::makeTempFolder ("session-controls").getChildFile ("Controls.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));

    // ... then moved elsewhere through the same controls, and the siren echo put in SYNC.
    strip.delayKnob->getSlider().setValue (0.2, juce::sendNotificationSync);
    strip.phaserRateKnob->getSlider().setValue (0.5, juce::sendNotificationSync);
    console->eqPanel->trimKnobs[3]->getSlider().setValue (6.0, juce::sendNotificationSync);
    console->eqPanel->bands[4].q.setValue (0.9, juce::sendNotificationSync);
    echoStrip.feedbackKnob->getSlider().setValue (0.2, juce::sendNotificationSync);
    // SYNC has to be on before the load, or the later check that the strip left it would pass
    // without the load doing anything.
    echoStrip.setSyncMode (true);
    // Lets the message loop deliver what the changes above have queued, so that nothing late
    // overwrites the values the load is about to set.
    pumpFor (50);

    ASSERT_TRUE (console->loadSessionFile (file));

    // The tolerance covers the trip through float. The widest gap is at the trim knob, where -4.8f
    // differs from -4.8 by about 1.9e-7, still below 1.0e-6.
    EXPECT_NEAR (strip.delayKnob->getSlider().getValue(), 0.8, 1.0e-6);
    EXPECT_NEAR (strip.phaserRateKnob->getSlider().getValue(), 2.5, 1.0e-6);
    EXPECT_NEAR (console->eqPanel->trimKnobs[3]->getSlider().getValue(), -4.8, 1.0e-6);
    // The label beside the slider is checked as text, since it has to be refreshed as well as the
    // slider; 3.5 is shown with two decimals.
    EXPECT_EQ (console->eqPanel->bands[4].qValue->getText(), "3.50");
    EXPECT_NEAR (echoStrip.feedbackKnob->getSlider().getValue(), 0.66, 1.0e-6);
    EXPECT_FALSE (echoStrip.isSyncMode()) << "the strip shows the time that plays, not a division";
    EXPECT_NEAR (echoStrip.timeKnob->getSlider().getValue(), 1500.0, 1.0e-3);
    EXPECT_NEAR (engine.sirenDelay.delayMs.load(), 1500.0f, 1.0e-3f);
    EXPECT_NEAR (engine.sirenDelay.feedback.load(), 0.66f, 1.0e-6f);
}

// The master panel outlives the closing of its drawer, so it can hold old values while a session
// or the reset changes the limiter behind it. Both routes must refresh it.
TEST_F (ConsoleSessionFiles, TheMasterDrawerShowsWhatASessionAndTheResetLeave)
{
    // MASTER opened once, as a performer does, and closed again: its panel stays with its drawer.
    console->masterButton.onClick();
    console->masterButton.onClick();
    ASSERT_NE (console->audioMenus.masterPanel, nullptr);
    auto& master = *console->audioMenus.masterPanel;
    auto& limiter = console->engine.limiter;

    // Looks the control up by parameter name on each call. The cast gives null for a missing
    // control or one that is not a slider, so the assertion below has to come before any use of
    // the result.
    const auto dial = [&master] (const char* suffix) { return dynamic_cast<juce::Slider*> (master.findControlForParameter (suffix)); };
    auto* onButton = dynamic_cast<juce::Button*> (master.findControlForParameter ("on"));
    ASSERT_TRUE (dial ("ceiling") != nullptr && dial ("attack") != nullptr && dial ("release") != nullptr && onButton != nullptr);

    // Sends synchronous notifications, so the limiter already holds the new values when this
    // returns and a save may follow at once.
    const auto turn = [&] (double ceiling, double attack, double release, bool on)
    {
        dial ("ceiling")->setValue (ceiling, juce::sendNotificationSync);
        dial ("attack")->setValue (attack, juce::sendNotificationSync);
        dial ("release")->setValue (release, juce::sendNotificationSync);
        onButton->setToggleState (on, juce::sendNotificationSync);
    };
    // Reads only the panel's controls; the label says which of the two checks failed, since both
    // go through the same lines.
    const auto expectShown = [&] (double ceiling, double attack, double release, bool on, const char* when)
    {
        EXPECT_NEAR (dial ("ceiling")->getValue(), ceiling, 1.0e-4) << when;
        EXPECT_NEAR (dial ("attack")->getValue(), attack, 1.0e-4) << when;
        EXPECT_NEAR (dial ("release")->getValue(), release, 1.0e-4) << when;
        EXPECT_EQ (onButton->getToggleState(), on) << when;
    };

    turn (0.7, 5.0, 300.0, false);
    ASSERT_FLOAT_EQ (limiter.ceiling.load(), 0.7f);
    const auto file = TestEnvironment::makeTempFolder ("session-master").getChildFile ("Master.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));

    // All four values differ from the saved ones and from the reset's, so a control that was not
    // refreshed cannot pass by chance.
    turn (0.9, 1.0, 50.0, true);
    ASSERT_TRUE (console->loadSessionFile (file));
    expectShown (0.7, 5.0, 300.0, false, "after loading");

    console->resetEverything();
    // The values the reset must leave: ceiling 0.98, attack 0.5, release 100 and the limiter
    // switched on, though the session just loaded had it off.
    expectShown (0.98, 0.5, 100.0, true, "after the reset");
}

// Changes the pads through the engine and never through the panel, so every label checked here
// shows that the panel follows the engine.
TEST_F (ConsoleSessionFiles, ThePadPanelShowsThePadsASessionAndTheResetLeave)
{
    const auto sample = writeWav (TestEnvironment::makeTempFolder ("session-pads"), "kick.wav");
    auto& pads = console->engine.pads;
    auto& panel = *console->samplePadPanel;
    // Reads the button afresh on each call, because the label is expected to change between
    // checks.
    const auto label = [&panel] (int pad) { return panel.padButtons[(size_t) pad]->label; };

    ASSERT_TRUE (pads.loadPadSample (3, sample.getFullPathName()));
    const auto file = sample.getSiblingFile ("Pads.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));

    pads.clearPad (3);
    ASSERT_EQ (label (3), "---");
    ASSERT_TRUE (console->loadSessionFile (file));
    ASSERT_TRUE (pads.slots[3].loaded.load());
    // The label is the sample's file name without its extension, so "kick.wav" gives "kick".
    EXPECT_EQ (label (3), "kick");

    // The reset empties the pads and closes the siren's row, which the pad panel shares.
    console->sectionToggled (MainComponent::Section::sirenPads, true);
    ASSERT_TRUE (panel.expanded);
    console->resetEverything();
    EXPECT_EQ (label (3), "---");
    EXPECT_FALSE (panel.expanded) << "the pad panel's copy of the section closes with the console's";
}

// Two menus work on the same vinyl settings with ids 100 apart: 22 and 122 both choose Fast. A
// choice made in one has to show in the other, and a loaded session has to show in both the saved
// file's terms and the menu's ticks.
TEST_F (ConsoleSessionFiles, TheAudioMenuAndTheSettingsMenuKeepOneSetOfVinylSettings)
{
    // Switched from AUDIO SETUP's menu: Fast, stop delay off.
    console->audioMenus.handleAudioMenuResult (22);
    console->audioMenus.handleAudioMenuResult (23);

    const auto settingsLines = describe (console->buildSettingsMenu());
    // A line holds the item's indent, id and text, with " *" at the end when it is ticked. The
    // array compares whole lines, so the next check, without a star, also proves that the stop
    // delay is off.
    EXPECT_TRUE (settingsLines.contains ("    122 Fast *"));
    EXPECT_TRUE (settingsLines.contains ("    123 Stop Delay On/Off"));

    const auto file = TestEnvironment::makeTempFolder ("vinyl-settings").getChildFile ("Vinyl.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));
    const auto document = XmlReader::parseFile (file);
    ASSERT_NE (document, nullptr);
    // Read back through the same parser that a load uses, which checks the stored values without
    // changing the console.
    const auto saved = SessionFile::readConsolePart (*document);
    ASSERT_TRUE (saved.vinyl.has_value());
    EXPECT_EQ (saved.vinyl->stopSpeed, 2) << "the session holds what the AUDIO menu chose";
    EXPECT_FALSE (saved.vinyl->stopDelayOn);

    // Switched back from SETTINGS, then a session loaded: AUDIO SETUP's menu reads the same.
    console->handleSettingsMenuResult (120);
    // Moves a third setting, the rewind delay, which was on when the session was saved. Its star
    // is gone below and must return with the load.
    console->handleSettingsMenuResult (124);
    auto audioLines = describe (console->audioMenus.buildAudioMenu());
    EXPECT_TRUE (audioLines.contains ("  20 Slow *"));
    EXPECT_TRUE (audioLines.contains ("  24 Rewind Delay On/Off"));

    ASSERT_TRUE (console->loadSessionFile (file));
    audioLines = describe (console->audioMenus.buildAudioMenu());
    EXPECT_TRUE (audioLines.contains ("  22 Fast *"));
    EXPECT_TRUE (audioLines.contains ("  23 Stop Delay On/Off"));
    EXPECT_TRUE (audioLines.contains ("  24 Rewind Delay On/Off *"));
}

// Feeds the loader numbers out of range and a path given twice. The load still succeeds: each odd
// value is limited, replaced or merged on its own, and none makes the whole file fail.
TEST_F (ConsoleSessionFiles, HandEditedConsolePartsLoadSafely)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-edited");
    const auto a = writeWav (folder, "a.wav").getFullPathName();
    const auto file = folder.getChildFile ("edited.zbx");
    ASSERT_TRUE (file.replaceWithText (
        "<ZembraxSession><DeckSlots><Slot index=\"1\" volume=\"50\" pitch=\"1e6\"/></DeckSlots>"
        "<Playlist><Track path=\"" + a + "\"/><Track path=\"" + a + "\" played=\"1\"/>"
        "<Track path=\"" + folder.getChildFile ("missing.wav").getFullPathName() + "\" played=\"1\"/></Playlist>"
        "<VinylSettings stopSpeed=\"7\" radioStation=\"9\"/></ZembraxSession>"));

    // Starts at a station other than 0, so that the 0 expected below is the loader's answer to the
    // unknown station 9 and not a leftover.
    console->radioStation = 2;
    ASSERT_TRUE (console->loadSessionFile (file));

    // Values beyond the range stop at its upper end: volume 50 becomes 1.0, and pitch 1e6 becomes
    // 3000.
    EXPECT_FLOAT_EQ (console->sirenPanel->slots[1].volume, 1.0f);
    EXPECT_FLOAT_EQ (console->sirenPanel->slots[1].pitch, 3000.0f);
    ASSERT_EQ (console->playlistPanel->getTracks().size(), 2u) << "one row for a path given twice, and the missing row";
    // The first row for this path has no mark and the second has played="1". The merged row takes
    // the place of the first and the mark of the second.
    EXPECT_TRUE (console->playlistPanel->getTracks()[0].played) << "either mark sets it";
    EXPECT_TRUE (console->playlistPanel->getTracks()[1].missing);
    EXPECT_EQ (console->vinylStopSpeed, 7);
    // The field keeps the unknown speed 7 as it was read, while the tape stop falls to 0.9, giving
    // a brake rate of 1/0.9.
    EXPECT_DOUBLE_EQ (console->engine.deck2TapeStop.brakeRate.load(), 1.0 / (double) 0.9f);
    EXPECT_EQ (console->radioStation, 0);
}

// A row whose file was not there (a drive not plugged in yet) used to vanish without a word, and
// the next save lost it for good.
TEST_F (ConsoleSessionFiles, RowsWhoseFilesAreNotFoundAreNamedKeptAndSavedAgain)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-missing-rows");
    const auto a = writeWav (folder, "a.wav");
    // The "usb" folder is not created yet, so both paths in it lead nowhere, like those on a drive
    // that is not plugged in.
    const auto plate = folder.getChildFile ("usb").getChildFile ("Dub Plate Special.wav");
    const auto version = folder.getChildFile ("usb").getChildFile ("Version.flac");
    // A FIFO exists but is not a regular file. It tests the line between a row that may come back,
    // which is kept, and one that can never be a track, which is dropped.
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("pipe.wav"));
    const auto file = folder.getChildFile ("gig.zbx");
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSession><Playlist>"
                                       "<Track path=\"" + a.getFullPathName() + "\"/>"
                                       "<Track path=\"" + plate.getFullPathName() + "\" played=\"1\"/>"
                                       "<Track path=\"" + fifo.getFullPathName() + "\"/>"
                                       "<Track path=\"" + version.getFullPathName() + "\"/>"
                                       "</Playlist></ZembraxSession>"));

    ASSERT_TRUE (console->loadSessionFile (file));

    auto& playlist = *console->playlistPanel;
    // Four rows go in and three stay. Without the FIFO, "Version.flac" moves up to index 2, and
    // the plate keeps index 1, which the menu calls below rely on.
    ASSERT_EQ (playlistPaths (playlist), juce::StringArray (a.getFullPathName(), plate.getFullPathName(), version.getFullPathName()))
        << "rows not found keep their places; a FIFO is still no track";
    EXPECT_FALSE (playlist.getTracks()[0].missing);
    EXPECT_TRUE (playlist.getTracks()[1].missing && playlist.getTracks()[2].missing);
    EXPECT_TRUE (playlist.getTracks()[1].played);

    // The console is not on screen here, so the list has no room: deck 1's strip tells it.
    auto& shown = playlist.isShowing() ? playlist.notice : console->deck1Panel->notice;
    EXPECT_TRUE (shown.isShowing());
    // Counts the two missing files and leaves the FIFO out; the name shown is the first missing
    // row's, without folder or extension.
    EXPECT_EQ (shown.getText(), "2 playlist rows not found, the first \"Dub Plate Special\"");

    // Saved under a new name, so the rows read back come from this save and not from the text
    // written by hand above.
    const auto again = folder.getChildFile ("gig again.zbx");
    ASSERT_TRUE (console->saveSessionFile (again));
    const auto document = XmlReader::parseFile (again);
    ASSERT_NE (document, nullptr);
    juce::StringArray saved;
    // The played mark is folded into the string, so one comparison covers path, order and mark.
    for (auto* track : document->getChildByName ("Playlist")->getChildIterator())
        saved.add (track->getStringAttribute ("path") + (track->getBoolAttribute ("played") ? " played" : ""));
    EXPECT_EQ (saved, juce::StringArray (a.getFullPathName(), plate.getFullPathName() + " played", version.getFullPathName()));

    // A deck refuses the row, and says why.
    console->deck2Panel->notice.dismiss();
    // Both strips are cleared of the notice from the load. Otherwise the wait below could end at
    // once on the old text.
    console->deck1Panel->notice.dismiss();
    playlist.rowMenuItemChosen (2 /* "Load to Deck 2" */, 1);
    auto& refusal = console->deck2Panel->isVisible() ? console->deck2Panel->notice : console->deck1Panel->notice;
    ASSERT_TRUE (pumpUntil ([&] { return refusal.isShowing(); }));
    EXPECT_EQ (refusal.getText(), "Can't play \"Dub Plate Special\": file not found");
    EXPECT_TRUE (console->engine.deck2Player.filePath.isEmpty());

    // The drive plugged in: the row loads, and is a track like any other again.
    ASSERT_TRUE (plate.getParentDirectory().createDirectory());
    ASSERT_TRUE (TestWav::write (plate, TestWav::Signal {}, 2, 0.1, 44100.0, 16).existsAsFile());
    // The same menu item on the same row as before; only the file on disk has changed. The row has
    // to be tried again, not refused because it was marked missing.
    playlist.rowMenuItemChosen (2, 1);
    ASSERT_TRUE (pumpUntil ([&] { return console->engine.deck2Player.filePath == plate.getFullPathName(); }));
    // The deck has its file before the playlist has finished reading the row, so the missing mark
    // and the duration may be checked only after this second wait.
    ASSERT_TRUE (pumpUntil ([&] { return ! playlist.isReadingFiles(); }, 60000));
    EXPECT_FALSE (playlist.getTracks()[1].missing);
    EXPECT_EQ (playlist.getTracks()[1].durationText, "0:00");
}

// The session hands its rows to the playlist, whose worker alone opens their files.
TEST_F (ConsoleSessionFiles, APlaylistFileSlowToOpenDoesNotHoldUpTheSessionLoad)
{
    // Two seconds long, so that the finished duration "0:02" can be told from the "..." of a row
    // still being read.
    const auto folder = TestEnvironment::makeTempFolder ("session-slow-row");
    const auto a = TestWav::write (folder.getChildFile ("a.wav"), TestWav::Signal {}, 2, 2.0, 44100.0, 16);
    const auto b = TestWav::write (folder.getChildFile ("b.wav"), TestWav::Signal {}, 2, 2.0, 44100.0, 16);
    const auto file = folder.getChildFile ("slow.zbx");
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSession><Playlist><Track path=\"" + b.getFullPathName()
                                       + "\" played=\"1\"/><Track path=\"" + a.getFullPathName()
                                       + "\"/></Playlist></ZembraxSession>"));

    // Holds b, the first row of the session, so a load that opened its playlist files itself would
    // meet the slow one before any other.
    SlowToOpenFile slow (b);
    ASSERT_TRUE (slow.isHeld());
    ASSERT_TRUE (console->loadSessionFile (file));

    auto& playlist = *console->playlistPanel;
    EXPECT_EQ (playlistPaths (playlist), juce::StringArray (b.getFullPathName(), a.getFullPathName()));
    EXPECT_TRUE (playlist.getTracks()[0].played);
    // The row is complete except for its duration: path, order and played mark come from the
    // session text and need no open file.
    EXPECT_EQ (playlist.getTracks()[0].durationText, "...");

    // Must come before the wait, which ends only when the playlist has no file left to read.
    slow.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! playlist.isReadingFiles(); }, 60000));
    EXPECT_EQ (playlist.getTracks()[0].durationText, "0:02");
    EXPECT_EQ (playlist.getTracks()[1].durationText, "0:02");
}

// The same file is loaded twice, with radio on and then off. Only the mode differs, so it alone
// decides whether the saved station 2 replaces the current one.
TEST_F (ConsoleSessionFiles, ASessionLoadedDuringRadioKeepsTheLiveStation)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-radio");
    const auto file = folder.getChildFile ("radio.zbx");
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSession><VinylSettings radioStation=\"2\"/></ZembraxSession>"));

    // Sets the flag directly, so no stream is started; the load needs only the mode and the
    // station.
    console->radioMode = true;
    console->radioStation = 1;
    ASSERT_TRUE (console->loadSessionFile (file));
    EXPECT_EQ (console->radioStation, 1);

    console->radioMode = false;
    ASSERT_TRUE (console->loadSessionFile (file));
    EXPECT_EQ (console->radioStation, 2);
}

// A load must accept or refuse a session as a whole. The three texts fail in different ways: an
// unclosed root, another root name, and the right name in the wrong case. Each carries a gain and
// a stop speed that would show if any part were applied.
TEST_F (ConsoleSessionFiles, BrokenOrForeignFilesChangeNothing)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-broken");
    const std::pair<const char*, juce::String> cases[] {
        { "broken.zbx", "<ZembraxSession><Master gain=\"0.2\"/><VinylSettings stopSpeed=\"0\"/>" },
        { "foreign.zbx", "<SomethingElse><Master gain=\"0.2\"/><VinylSettings stopSpeed=\"0\"/></SomethingElse>" },
        { "lowercase.zbx", "<zembraxsession><Master gain=\"0.2\"/><VinylSettings stopSpeed=\"0\"/></zembraxsession>" },
    };

    // Gives the mapper something to lose, since the empty sidecar written beside each file would
    // clear it if it were read before the session was accepted.
    console->midiMapper.keyMappings[int ('q')] = "d1_play";
    const auto keysBefore = console->midiMapper.keyMappings;

    for (const auto& [name, text] : cases)
    {
        alerts.clear();
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText (text));

        // A sidecar beside it that would clear the keys.
        ASSERT_TRUE (SessionFile::sidecarFor (file).replaceWithText (
            "<ZembraxMidi><MidiMappings/><KeyMappings/></ZembraxMidi>"));

        EXPECT_FALSE (console->loadSessionFile (file)) << name;
        // The file says 0.2 and the console starts at 1.0. Likewise, the stop speed below stays at
        // 1 although the file says 0.
        EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 1.0f) << name;
        EXPECT_EQ (console->vinylStopSpeed, 1) << name;
        EXPECT_EQ (console->midiMapper.keyMappings, keysBefore) << name;
        // A refused file must not enter the recent list, where it would be offered again.
        EXPECT_TRUE (MainComponent::readRecentSessions().isEmpty()) << name;

        // The list is cleared at the top of each pass, so this means one alert per file, not one
        // in total.
        ASSERT_EQ (alerts.size(), 1u) << name;
        EXPECT_EQ (alerts[0].options.getTitle(), "Session Not Loaded");
        EXPECT_TRUE (alerts[0].options.getMessage().contains (file.getFullPathName())) << name;
    }

    // Paths that name no file do nothing at all, as the choosers never pass one.
    alerts.clear();
    // The first path does not exist and the second is a folder. Both return false without an
    // alert, unlike a file that exists but cannot be read as a session.
    EXPECT_FALSE (console->loadSessionFile (folder.getChildFile ("none.zbx")));
    EXPECT_FALSE (console->loadSessionFile (folder));
    EXPECT_TRUE (alerts.empty());
}

TEST_F (ConsoleSessionFiles, ASessionWithALongNameOrASecondNameSavesAndKeepsBoth)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-names");
    console->engine.masterGain.store (0.5f);

    // 82 CJK characters and ".zbx": 250 bytes, which loaded but could never be saved.
    juce::String longName;
    // Each of these characters takes three bytes in UTF-8, so 82 of them make 246 bytes, and the
    // extension brings the name to 250. The sidecar's name is 246 + 9 = 255 bytes, just within the
    // limit.
    for (int i = 0; i < 82; ++i)
        longName += juce::String::charToString ((juce::juce_wchar) (0x6c34 + i));
    longName += ".zbx";
    ASSERT_EQ (longName.getNumBytesAsUTF8(), (size_t) 250);
    const auto longFile = folder.getChildFile (longName);
    ASSERT_TRUE (console->saveSessionFile (longFile));
    // The second save meets an existing file, while the first one created it; the long name has to
    // work for both.
    ASSERT_TRUE (console->saveSessionFile (longFile)) << "and saved again over itself";
    EXPECT_TRUE (alerts.empty());
    EXPECT_NE (XmlReader::parseFile (longFile), nullptr);
    EXPECT_TRUE (SessionFile::sidecarFor (longFile).existsAsFile());

    // A session the performer also keeps under a second name (a hard link) stays one file.
    const auto file = folder.getChildFile ("gig.zbx");
    const auto otherName = folder.getChildFile ("tonight.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));
    // After this both names lead to the same file on disk. A save that put a new file in place of
    // "gig.zbx" would leave "tonight.zbx" with the old contents.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);
    console->engine.masterGain.store (0.25f);
    ASSERT_TRUE (console->saveSessionFile (file));
    EXPECT_EQ (otherName.loadFileAsString(), file.loadFileAsString());

    // Neither 0.5 nor 0.25, the two gains that were saved, so the load through the second name has
    // to supply the value checked next.
    console->engine.masterGain.store (1.0f);
    ASSERT_TRUE (console->loadSessionFile (otherName));
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.25f);
}

// A session name of up to 255 bytes is one the file system takes, but the sidecar's name, longer
// by "_midi.xml" less the extension, is not: such a session loaded and could never be saved.
TEST_F (ConsoleSessionFiles, ASessionNamedToTheLastByteSavesAndLoadsWithItsMappings)
{
    // Covers names whose plain sidecar name would pass 255 bytes, so that it has to be shortened.
    // Loading has to arrive at the same shortened name as saving, or the mappings would not be
    // found.
    const auto folder = TestEnvironment::makeTempFolder ("session-longest-names");
    juce::String cjk;
    for (int i = 0; i < 83; ++i)
        cjk += juce::String::charToString ((juce::juce_wchar) (0x6c34 + i));

    // The 83 characters take 249 bytes, so the names have 253, 255 and 250 bytes, the last without
    // an extension. With "_midi.xml" added to their stems, the sidecars would need 258, 260 and
    // 259 bytes.
    for (const auto& name : { cjk + ".zbx", cjk + "ab.zbx", cjk + "a" })
    {
        SCOPED_TRACE (name.getNumBytesAsUTF8());
        ASSERT_LE (name.getNumBytesAsUTF8(), (size_t) 255);
        const auto file = folder.getChildFile (name);
        const auto sidecar = SessionFile::sidecarFor (file);
        EXPECT_LE (sidecar.getFileName().getNumBytesAsUTF8(), (size_t) 255);
        EXPECT_TRUE (sidecar.getFileName().endsWith ("_midi.xml"));
        // At least the first 75 characters, 225 bytes, must survive the cut, so that the sidecar
        // can still be recognised beside its session.
        EXPECT_TRUE (sidecar.getFileName().startsWith (cjk.substring (0, 75)));
        EXPECT_EQ (sidecar.getParentDirectory(), folder);

        console->midiMapper.keyMappings.clear();
        console->midiMapper.keyMappings[int ('q')] = "d1_play";
        ASSERT_TRUE (console->saveSessionFile (file)) << (alerts.empty() ? juce::String() : alerts.back().options.getMessage());
        EXPECT_TRUE (alerts.empty());
        EXPECT_TRUE (sidecar.existsAsFile());

        // Emptied between save and load, so the mapping found afterwards must have been read from
        // the sidecar.
        console->midiMapper.keyMappings.clear();
        ASSERT_TRUE (console->loadSessionFile (file));
        EXPECT_EQ (console->midiMapper.keyMappings[int ('q')], "d1_play") << "the mappings come back from the sidecar";
    }
}

// Two sessions whose names are alike up to where their sidecars' names are cut keep their own
// mappings; a short name keeps the sidecar name it always had.
TEST_F (ConsoleSessionFiles, SessionsWithLongNamesAlikeKeepTheirOwnMappings)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-alike-names");
    // 246 bytes, so each long session name has 252 and is valid, while its sidecar would need 248
    // + 9 = 257. The names differ only in the last character before the extension, which a plain
    // cut would lose.
    const auto common = juce::String::repeatedString ("dub", 82);
    const auto night = folder.getChildFile (common + "-1.zbx");
    const auto dawn = folder.getChildFile (common + "-2.zbx");
    const auto shortName = folder.getChildFile ("Night.zbx");

    const std::pair<juce::File, const char*> sessions[] { { night, "d1_play" }, { dawn, "d2_play" }, { shortName, "d1_cue" } };

    // All three are saved before any is loaded. If two shared a sidecar, the later save would
    // overwrite the earlier mappings, and the loads below would show it.
    for (const auto& [file, target] : sessions)
    {
        console->midiMapper.keyMappings.clear();
        console->midiMapper.keyMappings[int ('q')] = target;
        ASSERT_TRUE (console->saveSessionFile (file));
    }

    EXPECT_TRUE (alerts.empty());
    EXPECT_TRUE (folder.getChildFile ("Night_midi.xml").existsAsFile());
    // Three sessions need three sidecars; two long names cut to the same text would leave only
    // two.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*_midi.xml").size(), 3);

    for (const auto& [file, target] : sessions)
    {
        console->midiMapper.keyMappings.clear();
        ASSERT_TRUE (console->loadSessionFile (file));
        // The end of the name goes into the message, because the two long names are the same up to
        // there.
        EXPECT_EQ (console->midiMapper.keyMappings[int ('q')], target) << file.getFileName().getLastCharacters (10);
    }
}

// A session kept under a second name whose save was killed halfway loads in the console as the
// old session or the new one, where it was "not a Zembrax session, or damaged".
TEST_F (ConsoleSessionFiles, ASessionWithASecondNameKilledMidSaveLoadsWhole)
{
    const auto& road = KilledSave::roadNamed ("session");
    // Measured once before the loop and handed to each pass together with its number, so the nine
    // kills are all based on the same save time.
    const auto saveTime = KilledSave::timeOfASave (road);
    constexpr int kills = 9;

    for (int kill = 0; kill < kills; ++kill)
    {
        SCOPED_TRACE (kill);
        const auto folder = TestEnvironment::makeTempFolder ("session-killed");
        const auto file = folder.getChildFile ("gig.zbx");
        // Puts the old session in place without the console's own save, and the second name is
        // added before the kill, so the interrupted save starts from a file with two names.
        KilledSave::writeStraight (file, road.oldText());
        ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), folder.getChildFile ("tonight.zbx").getFullPathName().toRawUTF8()), 0);
        ASSERT_TRUE (KilledSave::killMidSave (file, road, kill, kills, saveTime));

        // Neither of the two gains accepted below, so a load that applied nothing would be caught.
        console->engine.masterGain.store (1.0f);
        EXPECT_TRUE (console->loadSessionFile (file));
        const auto gain = console->engine.masterGain.load();
        // Exact comparison is right here, as 0.25 and 0.5 have exact float values. Any other gain
        // would mean a mixture of the two sessions or none.
        EXPECT_TRUE (gain == 0.25f || gain == 0.5f) << gain;
        EXPECT_TRUE (alerts.empty());
        folder.deleteRecursively();
    }
}

// Makes a save fail at the session's path and then at the sidecar's. In both cases the caller gets
// false, one alert is shown and the recent list stays empty.
TEST_F (ConsoleSessionFiles, AFailedSaveIsShownAndNotRemembered)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-unwritable");
    // A plain file used as if it were a folder: no path below it can be created, whatever rights
    // the test runs with.
    const auto blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    // Starts as true, so the false checked below proves that the callback was called, and before
    // saveSessionChosen returned.
    bool saved = true;
    console->saveSessionChosen (blocker.getChildFile ("mix.zbx"), [&] (bool s) { saved = s; });

    EXPECT_FALSE (saved);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Session Not Saved");
    EXPECT_TRUE (alerts[0].options.getMessage().contains ("mix.zbx"));
    EXPECT_TRUE (MainComponent::readRecentSessions().isEmpty());

    // A sidecar that cannot be written fails the save too, and the session is not written alone.
    const auto session = folder.getChildFile ("s.zbx");
    // A folder standing at the sidecar's path keeps a file from being written there, while the
    // session's own path remains free.
    ASSERT_TRUE (SessionFile::sidecarFor (session).createDirectory());
    alerts.clear();
    EXPECT_FALSE (console->saveSessionFile (session));
    EXPECT_FALSE (session.exists());
    EXPECT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (MainComponent::readRecentSessions().isEmpty());
}

//==================================================================================================
using ConsoleSessionCommands = ConsoleSessionTest;

TEST_F (ConsoleSessionCommands, TheSaveChooserSuggestsADatedNameAndGivesTheExtension)
{
    // Months in juce::Time count from 0, so month 4 gives "05" in the name. The time is written
    // with a dash, 21-30, instead of a colon.
    EXPECT_EQ (MainComponent::suggestedSessionName (juce::Time (2025, 4, 1, 21, 30, 0, 0, true)),
               "Session 2025-05-01 21-30.zbx");

    const juce::File folder ("/sets");
    const std::pair<const char*, const char*> names[] {
        { "mix.txt", "mix.zbx" }, { "mix.ZBX", "mix.ZBX" }, { "mix", "mix.zbx" }, { "mix.zbx", "mix.zbx" },
    };
    // Another extension is replaced and a missing one added, but "mix.ZBX" stays as typed, because
    // the extension is compared without regard to case.
    for (const auto& [typed, saved] : names)
        EXPECT_EQ (MainComponent::withSessionExtension (folder.getChildFile (typed)), folder.getChildFile (saved)) << typed;

    // A fixed clock makes the suggested name predictable; the real one could pass a minute between
    // the call and the check.
    console->currentTime = [] { return juce::Time (2025, 4, 1, 21, 30, 0, 0, true); };
    console->showSaveSessionDialog();
    ASSERT_EQ (choosers.size(), 1u);
    const auto& request = choosers[0].request;
    EXPECT_EQ (request.title, "Save Session");
    EXPECT_EQ (request.initial, MainComponent::getSessionsFolder().getChildFile ("Session 2025-05-01 21-30.zbx"));
    EXPECT_EQ (request.patterns, "*.zbx");
    EXPECT_TRUE ((request.flags & juce::FileBrowserComponent::saveMode) != 0);
    EXPECT_TRUE ((request.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0);
    EXPECT_TRUE (MainComponent::getSessionsFolder().isDirectory()) << "made before the chooser opens";

    const auto typed = TestEnvironment::makeTempFolder ("save-chooser").getChildFile ("mix.txt");
    // The name typed ends in ".txt". The session and its sidecar are both named after the
    // corrected "mix.zbx", and nothing is written under the name as typed.
    choosers[0].choose (typed);
    EXPECT_TRUE (typed.withFileExtension ("zbx").existsAsFile());
    EXPECT_FALSE (typed.existsAsFile());
    EXPECT_TRUE (typed.getSiblingFile ("mix_midi.xml").existsAsFile());
}

// The chooser warns only about the exact name it returns. When the extension is changed
// afterwards, or a sidecar would be replaced, the console has to ask for itself before it writes.
TEST_F (ConsoleSessionCommands, NamesTheChooserDidNotAskAboutAreAskedAbout)
{
    const auto folder = TestEnvironment::makeTempFolder ("save-unasked");
    const auto existing = folder.getChildFile ("mix.zbx");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    std::vector<bool> results;
    // Collects each outcome, so the tests can tell no answer yet from an answer of false.
    const auto note = [&] (bool saved) { results.push_back (saved); };

    console->saveSessionChosen (folder.getChildFile ("mix.txt"), note);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Replace Session?");
    EXPECT_TRUE (alerts[0].options.getMessage().contains ("mix.zbx"));
    EXPECT_EQ (buttonsOf (alerts[0].options), juce::StringArray ({ "Replace", "Cancel" }));
    EXPECT_TRUE (results.empty()) << "nothing is decided before the answer";

    // The answers follow the button order with the last button as 0: here 1 is Replace and 0 is
    // Cancel.
    alerts[0].answer (0);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (results, std::vector<bool> { false });

    // A mappings file of the same name, beside no session, is not replaced unasked either.
    const auto lonelySidecar = folder.getChildFile ("other_midi.xml");
    ASSERT_TRUE (lonelySidecar.replaceWithText ("mine"));
    console->saveSessionChosen (folder.getChildFile ("other.zbx"), note);
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_TRUE (alerts[1].options.getMessage().contains ("other_midi.xml"));
    alerts[1].answer (1);
    EXPECT_TRUE (folder.getChildFile ("other.zbx").existsAsFile());
    EXPECT_EQ (results, (std::vector<bool> { false, true }));

    // The chooser itself asked about the name it returned: no second question.
    console->saveSessionChosen (existing, note);
    EXPECT_EQ (alerts.size(), 2u);
    EXPECT_NE (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (results.back(), true);

    console->saveSessionChosen ({}, note);   // cancelled
    // The entry before it was true, so this false is a new one: a cancelled chooser still reports
    // back, which a caller waiting to quit depends on.
    EXPECT_EQ (results.back(), false);
}

TEST_F (ConsoleSessionCommands, TheSessionMenuOffersWhatExists)
{
    const auto folder = TestEnvironment::makeTempFolder ("session-menu");

    // With no last session the item is still listed, but disabled, and with no recent ones their
    // submenu is left out.
    EXPECT_EQ (describe (console->buildSessionMenu (MainComponent::readRecentSessions())),
               juce::StringArray ({ "[SESSION]", "1 Save Session...", "2 Load Session...", "---",
                                    "4 Load Last Session (disabled)", "---", "3 Reset to Defaults" }));

    ASSERT_TRUE (MainComponent::getLastSessionFile().replaceWithText ("<ZembraxSession><Master gain=\"0.75\"/></ZembraxSession>"));
    juce::StringArray sessions;
    for (auto name : { "old.zbx", "Set.late.zbx", "new.zbx" })
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("<ZembraxSession/>"));
        // Each addition goes to the front, so the list ends up as new, Set.late, old, the reverse
        // of the order of these calls.
        ASSERT_TRUE (MainComponent::addRecentSession (file.getFullPathName()));
        sessions.add (file.getFullPathName());
    }

    const auto recent = MainComponent::readRecentSessions();
    ASSERT_TRUE (folder.getChildFile ("Set.late.zbx").deleteFile());   // gone after the list was read

    // Ids are 100 plus the position in the list that was read. The deleted Set.late would have
    // been 101; it is left out, and old keeps 102 instead of moving up.
    EXPECT_EQ (describe (console->buildSessionMenu (recent)),
               juce::StringArray ({ "[SESSION]", "1 Save Session...", "2 Load Session...", "---",
                                    "4 Load Last Session", "---", "> Recent Sessions", "  100 new",
                                    "  102 old", "---", "3 Reset to Defaults" }));

    // Results: the ids of the list the menu was built from.
    console->engine.masterGain.store (0.5f);
    ASSERT_TRUE (folder.getChildFile ("old.zbx").replaceWithText ("<ZembraxSession><Master gain=\"0.25\"/></ZembraxSession>"));
    console->handleSessionMenuResult (101, recent);   // its file has gone: nothing
    // 108 lies beyond the end of a list of three, and 0 is what a menu closed without a choice
    // returns. Both must be ignored.
    console->handleSessionMenuResult (108, recent);
    console->handleSessionMenuResult (0, recent);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.5f);
    EXPECT_TRUE (alerts.empty());
    console->handleSessionMenuResult (102, recent);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.25f);
    // Loading moved old to the front; sessions[0] is old, since that array keeps the order in
    // which the names were added.
    EXPECT_EQ (MainComponent::readRecentSessions()[0], sessions[0]);

    console->handleSessionMenuResult (4, recent);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.75f) << "the last session";

    console->handleSessionMenuResult (2, recent);
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].request.title, "Load Session");
    EXPECT_EQ (choosers[0].request.initial, MainComponent::getSessionsFolder());
    choosers[0].choose ({});   // cancelled: nothing
    // The recorded callback can be called more than once, so the same chooser stands for a
    // cancelled choice and then a real one.
    choosers[0].choose (folder.getChildFile ("old.zbx"));
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.25f);

    // The reset only asks here; no answer is given, so nothing is reset.
    console->handleSessionMenuResult (3, recent);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Reset to Defaults?");
}

// Goes through each way out of the quit question with one console. The quit callback only counts,
// so the console lives on, and every route has to clear the open flag or the next confirmQuit
// would show nothing.
TEST_F (ConsoleSessionCommands, TheQuitQuestionQuitsOnlyWhenItMay)
{
    int quits = 0;
    const auto quit = [&] { ++quits; };

    console->confirmQuit (quit);
    console->confirmQuit (quit);
    ASSERT_EQ (alerts.size(), 1u) << "two closes, one question";
    EXPECT_EQ (alerts[0].options.getTitle(), "Quit Zembrax");
    EXPECT_EQ (alerts[0].options.getMessage(), "Do you want to save the current session before quitting?");
    EXPECT_EQ (buttonsOf (alerts[0].options), juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
    EXPECT_EQ (alerts[0].options.getAssociatedComponent(), console.get());

    // Cancel is the last of the three buttons and so answers 0; Save is 1 and Don't Save is 2.
    alerts[0].answer (0);   // Cancel
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (console->quitDialogOpen);

    // Save, then the chooser is cancelled: still running, and the next close asks again.
    console->confirmQuit (quit);
    alerts.back().answer (1);
    ASSERT_EQ (choosers.size(), 1u);
    // The flag stays set from the question until the chooser has been dealt with, so this call
    // adds no third alert.
    console->confirmQuit (quit);
    EXPECT_EQ (alerts.size(), 2u) << "no question while the chooser is open";
    choosers[0].choose ({});
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (console->quitDialogOpen);

    // Save into a place that cannot be written: not saved, so no quit.
    const auto folder = TestEnvironment::makeTempFolder ("quit-save");
    ASSERT_TRUE (folder.getChildFile ("blocker").replaceWithText ("x"));
    console->confirmQuit (quit);
    alerts.back().answer (1);
    choosers.back().choose (folder.getChildFile ("blocker").getChildFile ("s.zbx"));
    EXPECT_EQ (quits, 0);
    // The failed save adds its own alert after the question. The confirmQuit that follows must add
    // another, or the next answer would go to this message instead of to a quit question.
    EXPECT_EQ (alerts.back().options.getTitle(), "Session Not Saved");

    console->confirmQuit (quit);
    alerts.back().answer (1);
    choosers.back().choose (folder.getChildFile ("last night.zbx"));
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (folder.getChildFile ("last night.zbx").existsAsFile());

    console->confirmQuit (quit);
    alerts.back().answer (2);   // Don't Save
    EXPECT_EQ (quits, 2);
}

// Dialogs can outlive the console that opened them, so their callbacks must notice that it is gone
// before they touch it.
TEST_F (ConsoleSessionCommands, AnswersArrivingAfterTheConsoleIsGoneDoNothing)
{
    int quits = 0;
    console->confirmQuit ([&] { ++quits; });
    // Counts any report, true or false, so even a late word that the save was cancelled would fail
    // the test.
    console->showSaveSessionDialog ([&] (bool) { ++quits; });
    // Copied before the console is destroyed, so that the callbacks can still be called
    // afterwards.
    auto answer = alerts.back().answer;
    auto choose = choosers.back().choose;

    console.reset();
    // Don't Save would quit at once on a living console, which makes it the strictest answer to
    // send to one that is gone.
    answer (2);
    choose (TestEnvironment::makeTempFolder ("late").getChildFile ("late.zbx"));
    EXPECT_EQ (quits, 0);
}

TEST_F (ConsoleSessionCommands, TheQuitQuestionAndItsMenuOnScreen)
{
    // Replaces the recording alert with a real window, so the button order, the answer numbers and
    // the look are checked as they appear on screen.
    console->showAlert = [] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (options, std::move (answer));
    };
    console->setSize (1440, 800);
    showOnDesktop();

    int quits = 0;
    console->confirmQuit ([&] { ++quits; });
    ASSERT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::AlertWindow>() != nullptr; }));
    // Gives the window time to settle and paint before its picture is taken.
    pumpFor (100);
    auto* alert = shownOnDesktop<juce::AlertWindow>();
    PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), "console_quit_question.png");

    auto* cancel = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    // A triggered click is delivered through the message loop, so the result has to be waited for
    // and cannot be checked on the next line.
    cancel->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! console->quitDialogOpen; }));
    EXPECT_EQ (quits, 0);

    // The SESSION menu as it pops up beside its button.
    captureMenu ([this] { console->showSessionMenu(); }, "console_session_menu.png");
}
