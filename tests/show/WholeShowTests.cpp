// The program played as a performer plays it, from the welcome screen to the quit: the
// application object and its window as the program starts them, HOME in a temporary folder, a
// JACK server of its own with the dummy driver, and the console's output captured on that server.
#include "JackPatchClient.h"

#include "app/ZembraxApplication.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "platform/EncodedFixtures.h"
#include "playlist/PlaylistPanel.h"
#include "support/JackDummyServer.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

namespace
{
    juce::JUCEApplicationBase* noSecondInstance() { return nullptr; }

    constexpr double fileRate = 48000.0;
    constexpr double fileSeconds = 40.0;

    /** The show's four tracks: one tone each, so that the output tells which deck plays. */
    struct Track { const char* extension; double frequency; };
    constexpr Track tracks[] { { ".wav", 220.0 }, { ".flac", 330.0 }, { ".mp3", 440.0 }, { ".m4a", 550.0 } };

    /** One line per step, with what was measured, written as it goes so that a failed run still
        tells how far the show got. */
    class ShowLog
    {
    public:
        ShowLog() : file (TestEnvironment::artifactsFolder().getChildFile ("whole_show_log.txt"))
        {
            file.replaceWithText ({});
        }

        void step (const juce::String& text)
        {
            file.appendText (text + "\n");
            std::cout << "[show] " << text << std::endl;
        }

    private:
        juce::File file;
    };
}

class WholeShow : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << server.getLog();

        // The application object is made here, as START_JUCE_APPLICATION would make it.
        juce::JUCEApplicationBase::createInstance = &noSecondInstance;
        app = std::make_unique<ZembraxApplication>();
        app->initialise ({});
        ASSERT_NE (app->mainWindow, nullptr);
        app->mainWindow->quitApplication = [this] { ++quits; };
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();
        app.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;

        // The console's start-up steps free themselves only when they fire.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingStartUpSteps() == 0; }, 10000));
    }

    MainWindow& window() { return *app->mainWindow; }
    AudioEngine& engine() { return window().mainComponent->engine; }

    void screenshot (const juce::String& name)
    {
        PanelTest::saveScreenshot (window().createComponentSnapshot (window().getLocalBounds(), true, 1.0f),
                                   "whole_show_" + name + ".png");
    }

    MainComponent& console() { return *window().mainComponent; }

    /** Level of the console's output over the last stretch of time, after letting it play. */
    double outputLevel (double seconds)
    {
        pumpFor ((int) (seconds * 1000.0));
        const auto audio = patch->lastSeconds (seconds);
        EXPECT_TRUE (SignalMeter::allFinite (audio));
        return SignalMeter::rms (audio.getReadPointer (0), audio.getNumSamples());
    }

    /** Level of one tone in the output over the last stretch of time, after letting it play. */
    double toneLevel (double frequency, double seconds = 0.5)
    {
        pumpFor ((int) (seconds * 1000.0));
        const auto audio = patch->lastSeconds (seconds);
        EXPECT_TRUE (SignalMeter::allFinite (audio));
        return SignalMeter::toneLevel (audio, 0, frequency, patch->getSampleRate());
    }

    juce::String levels (std::initializer_list<double> frequencies)
    {
        const auto audio = patch->lastSeconds (0.5);
        juce::StringArray parts;
        for (auto f : frequencies)
            parts.add (juce::String (f, 0) + " Hz " + juce::String (SignalMeter::decibels (
                           SignalMeter::toneLevel (audio, 0, f, patch->getSampleRate())), 1) + " dB");
        return parts.joinIntoString (", ");
    }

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
    void doubleClickRow (int row)
    {
        auto& panel = *console().playlistPanel;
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

    bool deckPlays (int deck)
    {
        auto& player = deck == 0 ? engine().deck1Player : engine().deck2Player;
        return player.isPlaying();
    }

    //==============================================================================================
    void welcomeScreenThenFullControl()
    {
        // settings.xml names the device; the device type is JACK, as AUDIO SETUP would leave it.
        const auto settings = engine().settingsFile;
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings audioOutputDevice=\"system\"/>"));
        engine().deviceManager.getAvailableDeviceTypes();
        engine().deviceManager.setCurrentAudioDeviceType ("JACK", true);
        engine().deviceManager.closeAudioDevice();

        ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen != nullptr
                                                && window().welcomeScreen->getAlpha() >= 1.0f; }, 5000));
        screenshot ("01_welcome");
        ASSERT_TRUE (PanelTest::clickThroughWindow (window().welcomeScreen->fullButton));
        ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen == nullptr; }, 5000));
        ASSERT_TRUE (pumpUntil ([this] { return engine().deviceManager.getCurrentAudioDevice() != nullptr; }, 10000));

        auto* device = engine().deviceManager.getCurrentAudioDevice();
        EXPECT_EQ (device->getName(), "system");

        patch = std::make_unique<JackPatchClient> (server.getName());
        ASSERT_TRUE (patch->isOpen());
        ASSERT_TRUE (patch->connectToProgramOutputs());
        ASSERT_TRUE (patch->waitForFrames (4800, 5000)) << "the server runs";

        const auto silence = outputLevel (0.5);
        EXPECT_LT (silence, 1.0e-4) << "nothing plays yet";
        log.step ("1 full control: device " + device->getName() + " at " + juce::String (device->getCurrentSampleRate())
                  + " Hz, output rms " + juce::String (silence, 6));
        screenshot ("01_console");
    }

    void tracksDroppedAnalysedAndDeck1Played()
    {
        const auto files = makeTracks();
        juce::StringArray paths;
        for (auto& f : files)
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

        doubleClickRow (0);
        ASSERT_TRUE (pumpUntil ([this] { return juce::File (engine().deck1Player.filePath).getFileName().startsWith ("Tone 220"); }, 10000))
            << "the double-click loads deck 1";
        EXPECT_FALSE (deckPlays (0)) << "the first load after start only cues";

        ASSERT_TRUE (PanelTest::clickThroughWindow (console().deck1Panel->playButton));
        ASSERT_TRUE (pumpUntil ([this] { return deckPlays (0); }, 5000));
        EXPECT_GT (SignalMeter::decibels (toneLevel (220.0, 1.0)), -30.0) << "deck 1's tone is heard";
        log.step ("2 playlist: " + analysed.joinIntoString (" | ") + "; deck 1 plays: " + levels ({ 220.0, 330.0 }));
        screenshot ("02_deck1_plays");
    }

    void deck2LoadedAndPlayedInVinylStopMode()
    {
        ASSERT_TRUE (PanelTest::clickThroughWindow (console().twoDecksButton));
        ASSERT_TRUE (engine().vinylStopMode.load());

        // LOAD 2 on the playlist row of the FLAC track.
        console().playlistPanel->rowMenuItemChosen (2 /* "Load to Deck 2" */, 1);
        ASSERT_TRUE (pumpUntil ([this] { return juce::File (engine().deck2Player.filePath).getFileName().startsWith ("Tone 330"); }, 10000));

        ASSERT_TRUE (console().deck2Panel->playButton.isShowing()) << "2 DECKS shows deck 2";
        ASSERT_TRUE (PanelTest::clickThroughWindow (console().deck2Panel->playButton));
        ASSERT_TRUE (pumpUntil ([this] { return deckPlays (1); }, 5000));
        ASSERT_TRUE (pumpUntil ([this] { return ! deckPlays (0); }, 8000)) << "deck 1 brakes to a stop";
        EXPECT_GT (SignalMeter::decibels (toneLevel (330.0, 1.0)), -30.0) << "deck 2's tone is heard";
        EXPECT_LT (SignalMeter::decibels (toneLevel (220.0, 1.0)), -60.0) << "deck 1 is silent";
        log.step ("3 deck 2 plays, deck 1 braked: " + levels ({ 220.0, 330.0 }));
        screenshot ("03_deck2_plays");
    }

    void setTarget (const juce::String& id, float value)
    {
        const auto* target = console().midiMapper.findTarget (id);
        ASSERT_NE (target, nullptr) << id;
        ASSERT_TRUE (target->setter != nullptr) << id;
        target->setter (value);
    }

    float targetValue (const juce::String& id)
    {
        const auto* target = console().midiMapper.findTarget (id);
        return target != nullptr && target->getter ? target->getter() : -1.0f;
    }

    juce::String saveSession (const juce::String& name)
    {
        const auto file = sessionFolder.getChildFile (name + ".zbx");
        bool saved = false;
        console().saveSessionChosen (file, [&] (bool ok) { saved = ok; });
        EXPECT_TRUE (pumpUntil ([&] { return saved; }, 5000)) << name;
        return file.loadFileAsString();
    }

    void sessionSavedResetAndLoaded()
    {
        const juce::StringArray moved { "eq_gain_0", "delay_feedback", "d1_vol", "xover_freq_1", "reverb_dwell" };
        for (auto& id : moved)
            setTarget (id, 0.3f);
        pumpFor (300);

        const auto before = saveSession ("show");
        ASSERT_TRUE (before.isNotEmpty());

        console().resetConfirmationAnswered (1);
        pumpFor (300);
        juce::StringArray afterReset;
        for (auto& id : moved)
            afterReset.add (id + " " + juce::String (targetValue (id), 2));
        screenshot ("09_reset");

        console().loadSessionChosen (sessionFolder.getChildFile ("show.zbx"));
        pumpFor (500);
        for (auto& id : moved)
            EXPECT_NEAR (targetValue (id), 0.3f, 0.01f) << id << " comes back from the session";

        const auto after = saveSession ("show-again");
        EXPECT_EQ (after, before) << "the session holds the same console after the round trip";
        log.step ("9 session: saved, reset (" + afterReset.joinIntoString (", ") + "), loaded back; files equal: "
                  + juce::String (after == before ? "yes" : "no"));
        screenshot ("09_loaded");
    }

    void compactModeAndBack()
    {
        const auto full = window().getBounds();
        console().setCompactPlayerMode (true);
        ASSERT_TRUE (pumpUntil ([this] { return window().getWidth() == MainWindow::compactWidth; }, 3000));
        screenshot ("10_compact");
        console().setCompactPlayerMode (false);
        ASSERT_TRUE (pumpUntil ([&] { return window().getWidth() == full.getWidth(); }, 3000));
        log.step ("10 compact " + juce::String (MainWindow::compactWidth) + " wide and back to "
                  + juce::String (window().getWidth()) + " x " + juce::String (window().getHeight()));
    }

    void quitWithoutSaving()
    {
        window().requestClose();
        EXPECT_EQ (quits, 0) << "the console asks first";

        // The quit question as the performer sees it, answered with its own button.
        juce::TextButton* dontSave = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dontSave == nullptr; ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    dontSave = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b)
                    {
                        return b.getButtonText() == "Don't Save";
                    });
            return dontSave != nullptr;
        }, 5000)) << "the quit question";
        dontSave->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return quits == 1; }, 5000));
        log.step ("10 quit");
    }

    juce::File sessionFolder { TestEnvironment::makeTempFolder ("show-sessions") };
    ScopedJackDummyServer server { 4 };
    std::unique_ptr<ZembraxApplication> app;
    std::unique_ptr<JackPatchClient> patch;
    ShowLog log;
    int quits = 0;
};

TEST_F (WholeShow, PlayedFromTheWelcomeScreenToTheQuit)
{
    // Each step needs the one before it: the show stops at the first step that fails.
    const std::function<void()> steps[] {
        [this] { welcomeScreenThenFullControl(); },
        [this] { tracksDroppedAnalysedAndDeck1Played(); },
        [this] { sessionSavedResetAndLoaded(); },
        [this] { compactModeAndBack(); },
        [this] { quitWithoutSaving(); },
    };

    for (auto& step : steps)
    {
        step();
        if (HasFatalFailure())
            return;
    }
}
