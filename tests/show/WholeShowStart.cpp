#include "WholeShow.h"

#include "panels/deck/PlayerPanel.h"
#include "platform/EncodedFixtures.h"
#include "playlist/PlaylistPanel.h"
#include "support/TestWav.h"

namespace
{
    constexpr double fileRate = 48000.0;
    // Each deck loops its track once loaded: under load the show's steps can take longer than
    // any track of a size worth encoding in the set-up, and a deck that runs out fails every
    // step after it for a reason that has nothing to do with that step.
    constexpr double fileSeconds = 90.0;

    /** The show's four tracks: one tone each, so that the output tells which deck plays. */
    struct Track { const char* extension; double frequency; };
    constexpr Track tracks[] { { ".wav", 220.0 }, { ".flac", 330.0 }, { ".mp3", 440.0 }, { ".m4a", 550.0 } };

    juce::Array<juce::File> makeTracks()
    {
        const auto folder = TestEnvironment::makeTempFolder ("show-music");
        juce::Array<juce::File> files;

        for (auto& track : tracks)
        {
            const auto audio = TestWav::render ({ TestWav::Shape::sine, track.frequency, 0.4f }, 2,
                                                (int) (fileSeconds * fileRate), fileRate);
            const auto file = EncodedFixtures::write (folder, "Tone " + juce::String (track.frequency, 0),
                                                      track.extension, audio, fileRate);
            EXPECT_TRUE (file.existsAsFile()) << track.extension;
            files.add (file);
        }

        return files;
    }

    /** Two real clicks on a playlist row's name, through the window. */
    void doubleClickRow (MainComponent& console, int row)
    {
        auto& panel = *console.playlistPanel;
        juce::TableListBox* found = nullptr;
        for (auto* child : panel.getChildren())
            if (auto* t = dynamic_cast<juce::TableListBox*> (child))
                found = t;
        ASSERT_NE (found, nullptr);
        auto& table = *found;
        auto* peer = panel.getPeer();
        ASSERT_NE (peer, nullptr);
        table.scrollToEnsureRowIsOnscreen (row);
        const auto cell = table.getCellPosition (PlaylistPanel::nameColumn, row, true).getCentre();
        const auto at = peer->getComponent().getLocalPoint (&table, cell).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

        for (int click = 0; click < 2; ++click)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, left, 1.0f, 0.0f, time + click * 60);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, time + click * 60 + 20);
        }
    }
}

void WholeShow::welcomeScreenThenFullControl()
{
    // settings.xml names the device; the device type is JACK, as AUDIO SETUP would leave it.
    const auto settings = engine().settingsFile;
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings audioOutputDevice=\"system\"/>"));
    engine().deviceManager.getAvailableDeviceTypes();
    engine().deviceManager.setCurrentAudioDeviceType ("JACK", true);
    engine().deviceManager.closeAudioDevice();

    ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen != nullptr
                                            && window().welcomeScreen->getAlpha() >= 1.0f; }));
    screenshot ("01_welcome");
    ASSERT_TRUE (PanelTest::clickThroughWindow (window().welcomeScreen->fullButton));
    ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen == nullptr; }));
    ASSERT_TRUE (pumpUntil ([this] { return engine().deviceManager.getCurrentAudioDevice() != nullptr; }));

    auto* device = engine().deviceManager.getCurrentAudioDevice();
    EXPECT_EQ (device->getName(), "system");

    patch = std::make_unique<JackPatchClient> (server.getName());
    ASSERT_TRUE (patch->isOpen());
    ASSERT_TRUE (patch->connectToProgramOutputs());
    ASSERT_TRUE (patch->waitForFrames (4800, eventTimeoutMs)) << "the server runs";

    const auto silence = outputLevel (0.5);
    EXPECT_LT (silence, 1.0e-4) << "nothing plays yet";
    log.step ("1 full control: device " + device->getName() + " at " + juce::String (device->getCurrentSampleRate())
              + " Hz, output rms " + juce::String (silence, 6));
    screenshot ("01_console");
}

void WholeShow::tracksDroppedAnalysedAndDeck1Played()
{
    trackFiles = makeTracks();
    juce::StringArray paths;
    for (auto& f : trackFiles)
        paths.add (f.getFullPathName());

    auto& playlist = *console().playlistPanel;
    ASSERT_TRUE (playlist.isInterestedInFileDrag (paths));
    playlist.filesDropped (paths, 20, 60);
    ASSERT_TRUE (pumpUntil ([&] { return playlist.getTracks().size() == 4 && ! playlist.isAnalysing(); }, 60000))
        << "four tracks, analysed";

    juce::StringArray analysed;
    for (auto& t : playlist.getTracks())
        analysed.add (t.title + " " + t.durationText + " " + t.bpmText + " " + t.key);
    screenshot ("02_playlist");

    doubleClickRow (console(), 0);
    ASSERT_TRUE (pumpUntil ([this] { return juce::File (engine().deck1Player.filePath).getFileName().startsWith ("Tone 220"); }))
        << "the double-click loads deck 1";
    engine().deck1Player.setLooping (true);
    ASSERT_TRUE (engine().deck1Player.isLooping());
    EXPECT_FALSE (deckPlays (0)) << "the first load after start only cues";

    ASSERT_TRUE (PanelTest::clickThroughWindow (console().deck1Panel->playButton));
    ASSERT_TRUE (pumpUntil ([this] { return deckPlays (0); }));
    nowHeard ("deck 1", 220.0);
    EXPECT_TRUE (toneRisesAbove (220.0, -30.0)) << "deck 1's tone is heard";
    pumpFor (500);
    log.step ("2 playlist: " + analysed.joinIntoString (" | ") + "; deck 1 plays: " + levels ({ 220.0, 330.0 }));
    screenshot ("02_deck1_plays");
}

void WholeShow::deck2LoadedAndPlayedInVinylStopMode()
{
    ASSERT_TRUE (PanelTest::clickThroughWindow (console().twoDecksButton));
    ASSERT_TRUE (engine().vinylStopMode.load());

    // LOAD 2 on the playlist row of the FLAC track.
    console().playlistPanel->rowMenuItemChosen (2 /* "Load to Deck 2" */, 1);
    ASSERT_TRUE (pumpUntil ([this] { return juce::File (engine().deck2Player.filePath).getFileName().startsWith ("Tone 330"); }));
    engine().deck2Player.setLooping (true);
    ASSERT_TRUE (engine().deck2Player.isLooping());

    ASSERT_TRUE (console().deck2Panel->playButton.isShowing()) << "2 DECKS shows deck 2";
    ASSERT_TRUE (PanelTest::clickThroughWindow (console().deck2Panel->playButton));
    ASSERT_TRUE (pumpUntil ([this] { return deckPlays (1); }));
    ASSERT_TRUE (pumpUntil ([this] { return ! deckPlays (0); })) << "deck 1 brakes to a stop";
    nowHeard ("deck 2", 330.0);
    EXPECT_TRUE (toneRisesAbove (330.0, -30.0)) << "deck 2's tone is heard";
    EXPECT_TRUE (toneFallsBelow (220.0, -60.0)) << "deck 1 is silent";
    pumpFor (500);
    log.step ("3 deck 2 plays, deck 1 braked: " + levels ({ 220.0, 330.0 }));
    screenshot ("03_deck2_plays");
}


void WholeShow::aRefusedRowLeavesDeck2Playing()
{
    // A row that is no sound at all, double-clicked while deck 2 plays: the room must not go quiet.
    const auto letter = TestEnvironment::makeTempFolder ("show-bad-row").getChildFile ("Not A Tune.mp3");
    ASSERT_TRUE (letter.replaceWithText ("a letter, not a song"));
    auto& playlist = *console().playlistPanel;
    playlist.filesDropped ({ letter.getFullPathName() }, 20, 60);
    ASSERT_TRUE (pumpUntil ([&] { return playlist.getTracks().size() == 5; })) << "listed, with no length";
    ASSERT_EQ (playlist.getTracks()[4].path, letter.getFullPathName());

    auto& notice = console().deck1Panel->notice;
    doubleClickRow (console(), 4);
    ASSERT_TRUE (pumpUntil ([&] { return notice.isShowing(); })) << "the performer is told";
    EXPECT_EQ (notice.getText(), "Can't play \"Not A Tune\": not an audio file");
    screenshot ("03_refused_row");

    // Judged on a stretch the server handed on whole: a late cycle or frames the patch missed
    // smear the tone, and on a loaded machine that alone can sink its level by tens of decibels.
    const auto afterRefusal = cleanNextSeconds (1.0, eventTimeoutMs);
    EXPECT_GT (SignalMeter::decibels (SignalMeter::toneLevel (afterRefusal, 0, 330.0, patch->getSampleRate())), -40.0)
        << "deck 2 is still heard";
    EXPECT_TRUE (deckPlays (1));
    EXPECT_FALSE (engine().deck2TapeStop.stopping.load()) << "nor braking";
    EXPECT_TRUE (juce::File (engine().deck1Player.filePath).getFileName().startsWith ("Tone 220")) << "deck 1 keeps its track";
    log.step ("3 a row that is no sound refused while deck 2 plays: \"" + notice.getText() + "\", " + levels ({ 220.0, 330.0 }));

    // The row goes as it came, so that the rest of the show finds its four tracks.
    for (auto* child : playlist.getChildren())
        if (auto* table = dynamic_cast<juce::TableListBox*> (child))
            table->selectRow (4);
    playlist.removeSelectedTracks();
    ASSERT_EQ (playlist.getTracks().size(), 4u);
}
