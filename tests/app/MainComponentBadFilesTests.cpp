#include "ConsoleSessionTestSupport.h"

#include "persistence/SamplePadFile.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlReader.h"
#include "playlist/PlaylistPanel.h"
#include "support/FileSizeLimit.h"
#include "support/SpecialFiles.h"
#include "support/TestWav.h"
#include "support/UnwritableFolder.h"

namespace
{
    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), TestWav::Signal {}, 2, 0.1, 44100.0, 16);
    }

    /** A session as make-special-inputs writes it, whose deck, pad and playlist rows name the FIFO,
        with one playable row after it. */
    juce::String sessionNaming (const juce::File& fifo, const juce::File& playable)
    {
        const auto fifoPath = fifo.getFullPathName();
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZembraxSession version=\"1\">\r\n"
               "  <Master gain=\"0.5\"/>\r\n"
               "  <Samples>\r\n    <Pad index=\"2\" path=\"" + fifoPath + "\"/>\r\n  </Samples>\r\n"
               "  <Decks>\r\n    <Deck index=\"0\" path=\"" + fifoPath + "\"/>\r\n  </Decks>\r\n"
               "  <Playlist>\r\n    <Track path=\"" + fifoPath + "\"/>\r\n"
               "    <Track path=\"" + playable.getFullPathName() + "\"/>\r\n  </Playlist>\r\n"
               "</ZembraxSession>\r\n";
    }
}

class ConsoleBadFiles : public ConsoleSessionTest
{
protected:
    void TearDown() override
    {
        ConsoleSessionTest::TearDown();

        for (const auto& file : { MidiMapper::getMidiMappingsFile(), SamplePadFile::getSamplePadsFile() })
        {
            file.deleteRecursively();
            file.getSiblingFile (file.getFileName() + ".bak").deleteFile();
        }
    }

    /** A console started afresh on the files as they are now, its dialogs recorded from the start. */
    void restartConsole()
    {
        console.reset();
        alerts.clear();
        console = std::make_unique<MainComponent>();
        recordDialogs();
    }

    juce::String messageOf (size_t alert) const { return alerts[alert].options.getMessage(); }
};

// A session whose row named a FIFO held Load Session for ever: the deck, the pad and the row are
// passed over as files that have gone, and the rest of the session loads.
TEST_F (ConsoleBadFiles, ASessionNamingAFifoLoadsAtOnceWithoutIt)
{
    const auto folder = TestEnvironment::makeTempFolder ("bad-session");
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("track.wav"));
    const auto playable = writeWav (folder, "playable.wav");
    const auto session = folder.getChildFile ("session-fifo.zbx");
    ASSERT_TRUE (session.replaceWithText (sessionNaming (fifo, playable)));

    bool loaded = false;
    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&] { loaded = console->loadSessionFile (session); }));
    EXPECT_TRUE (loaded);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.5f);
    EXPECT_FALSE (console->engine.deck1Player.loaded.load());
    EXPECT_FALSE (console->engine.pads.slots[2].loaded.load());
    ASSERT_EQ (console->playlistPanel->getTracks().size(), 1u);
    EXPECT_EQ (console->playlistPanel->getTracks()[0].path, playable.getFullPathName());
    EXPECT_TRUE (alerts.empty());

    // The session file itself a FIFO: refused as an unreadable session is.
    const auto fifoSession = SpecialFiles::makeFifo (folder.getChildFile ("pipe.zbx"));
    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifoSession, [&] { loaded = console->loadSessionFile (fifoSession); }));
    EXPECT_FALSE (loaded);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Session Not Loaded");
}

// "/dev/zero" in the recent list hung the console with its memory growing.
TEST_F (ConsoleBadFiles, ADeviceInTheRecentListIsNeitherOfferedNorRead)
{
    ASSERT_TRUE (RecentSessions::defaultLocation().getParentDirectory().createDirectory());
    ASSERT_TRUE (RecentSessions::defaultLocation().replaceWithText ("/dev/zero\r\n"));

    EXPECT_TRUE (MainComponent::readRecentSessions().isEmpty());
    EXPECT_FALSE (describe (console->buildSessionMenu (MainComponent::readRecentSessions())).joinIntoString ("|").contains ("Recent Sessions"));

    // Even handed over as a menu entry it is passed over, and loaded by name it is refused at once.
    console->handleSessionMenuResult (MainComponent::recentSessionBaseId, juce::StringArray ("/dev/zero"));
    EXPECT_TRUE (alerts.empty());
    EXPECT_FALSE (console->loadSessionFile (juce::File ("/dev/zero")));
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Session Not Loaded");
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 1.0f);
}

// The session was replaced before its mappings file was written: a failed sidecar left the new
// session beside the old mappings, under an alert that said nothing was saved.
TEST_F (ConsoleBadFiles, ASessionIsSavedWholeOrNotAtAllAndTheAlertSaysWhich)
{
    const auto folder = TestEnvironment::makeTempFolder ("half-saved");
    const auto session = folder.getChildFile ("Night.zbx");
    const auto sidecar = SessionFile::sidecarFor (session);

    console->midiMapper.keyMappings[int ('q')] = "d1_play";
    ASSERT_TRUE (console->saveSessionFile (session));
    const auto oldSession = session.loadFileAsString(), oldSidecar = sidecar.loadFileAsString();
    ASSERT_TRUE (oldSidecar.contains ("d1_play"));

    console->engine.masterGain.store (0.25f);
    console->midiMapper.keyMappings[int ('w')] = "d2_play";

    const auto unchanged = [&]
    {
        return session.loadFileAsString() == oldSession && sidecar.loadFileAsString() == oldSidecar
            && folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp").isEmpty();
    };

    struct Case
    {
        const char* failure;
        std::function<std::shared_ptr<void>()> arrange;
        juce::String failedName, reason;
    };

    const Case cases[] = {
        { "read-only folder", [&] { return std::make_shared<UnwritableFolder> (folder); },
          sidecar.getFileName(), "the folder is not writable" },
        { "full disk", [] { return std::make_shared<FileSizeLimit> (2000); },
          session.getFullPathName(), "the file is larger than the system allows" },
    };

    for (const auto& c : cases)
    {
        alerts.clear();
        bool saved = true;
        {
            const auto failing = c.arrange();
            saved = console->saveSessionFile (session);
        }

        EXPECT_FALSE (saved) << c.failure;
        EXPECT_TRUE (unchanged()) << c.failure;
        ASSERT_EQ (alerts.size(), 1u) << c.failure;
        EXPECT_EQ (alerts[0].options.getTitle(), "Session Not Saved");
        EXPECT_TRUE (messageOf (0).contains (c.failedName)) << messageOf (0);
        EXPECT_TRUE (messageOf (0).contains (c.reason)) << messageOf (0);
        EXPECT_TRUE (messageOf (0).contains ("Nothing was changed")) << messageOf (0);
    }

    // A folder where the mappings file goes: the session is not written either.
    const auto fresh = folder.getChildFile ("Fresh.zbx");
    ASSERT_TRUE (SessionFile::sidecarFor (fresh).createDirectory());
    alerts.clear();
    EXPECT_FALSE (console->saveSessionFile (fresh));
    EXPECT_FALSE (fresh.exists());
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (messageOf (0).contains ("its MIDI mappings file Fresh_midi.xml could not be written, because a folder of that name is in the way"))
        << messageOf (0);
    EXPECT_EQ (MainComponent::readRecentSessions(), juce::StringArray (session.getFullPathName()));

    // Once the way is clear, both change together.
    alerts.clear();
    ASSERT_TRUE (console->saveSessionFile (session));
    EXPECT_TRUE (alerts.empty());
    EXPECT_TRUE (sidecar.loadFileAsString().contains ("d2_play"));
    EXPECT_TRUE (session.loadFileAsString().contains ("gain=\"0.25\""));
}

// A broken byte in either file left the console with no mappings or no pads and no word, and the
// first change wrote over what was lost.
TEST_F (ConsoleBadFiles, UnreadableMappingsAndPadsAreKeptAndToldOnceAtTheStart)
{
    const auto mappingsFile = MidiMapper::getMidiMappingsFile(), padsFile = SamplePadFile::getSamplePadsFile();
    const juce::String brokenMappings ("<ZembraxMidi><MidiMappings><Map cc=\"7\" param=\"master_gain\"\x01/></MidiMappings></ZembraxMidi>");
    const juce::String brokenPads ("<ZembraxSamplePads><Pad index=\"0\" path=\"/a.wav\"/><</ZembraxSamplePads>");
    ASSERT_TRUE (mappingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (mappingsFile.replaceWithText (brokenMappings));
    ASSERT_TRUE (padsFile.replaceWithText (brokenPads));

    restartConsole();
    EXPECT_TRUE (alerts.empty()) << "told once the window is up, not while the console is built";
    ASSERT_TRUE (pumpUntil ([this] { return ! alerts.empty(); }));
    pumpFor (50);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Mappings and Pads Not Loaded");
    EXPECT_EQ (buttonsOf (alerts[0].options), juce::StringArray ("OK"));
    EXPECT_TRUE (messageOf (0).contains ("midi_mappings.xml could not be read (")) << messageOf (0);
    EXPECT_TRUE (messageOf (0).contains ("The console starts without MIDI and key mappings. A copy is kept as midi_mappings.xml.bak."));
    EXPECT_TRUE (messageOf (0).contains ("sample_pads.xml could not be read ("));
    EXPECT_TRUE (messageOf (0).contains ("The sample pads start empty. A copy is kept as sample_pads.xml.bak."));

    const auto mappingsBackup = mappingsFile.getSiblingFile ("midi_mappings.xml.bak");
    const auto padsBackup = padsFile.getSiblingFile ("sample_pads.xml.bak");
    EXPECT_EQ (mappingsBackup.loadFileAsString(), brokenMappings);
    EXPECT_EQ (padsBackup.loadFileAsString(), brokenPads);

    // The first changes start new files and leave the copies as they were.
    console->padOperations.clearPadSample (0);
    console->midiMapper.keyMappings[int ('q')] = "d1_play";
    ASSERT_TRUE (console->saveMidiMappingsFile (false));
    EXPECT_NE (XmlReader::parseFile (padsFile), nullptr);
    EXPECT_NE (XmlReader::parseFile (mappingsFile), nullptr);
    EXPECT_EQ (mappingsBackup.loadFileAsString(), brokenMappings);
    EXPECT_EQ (padsBackup.loadFileAsString(), brokenPads);

    // Files that read say nothing at the next start; a folder in the pad file's place does.
    ASSERT_TRUE (padsFile.deleteFile() && padsFile.createDirectory());
    restartConsole();
    ASSERT_TRUE (pumpUntil ([this] { return ! alerts.empty(); }));
    pumpFor (50);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].options.getTitle(), "Sample Pads Not Loaded");
    EXPECT_EQ (messageOf (0), "sample_pads.xml could not be read (it is not an ordinary file).\n"
                              "The sample pads start empty. It is left as it is.");
    EXPECT_EQ (console->midiMapper.keyMappings.count (int ('q')), 1u);
}

TEST_F (ConsoleBadFiles, TheNoticesOnScreen)
{
    const auto mappingsFile = MidiMapper::getMidiMappingsFile();
    ASSERT_TRUE (mappingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (mappingsFile.replaceWithText ("<ZembraxMidi><MidiMappings>"));

    console.reset();
    console = std::make_unique<MainComponent>();
    console->setSize (1440, 800);
    showOnDesktop();

    const auto captureAndClose = [this] (const juce::String& title, const juce::String& picture)
    {
        ASSERT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::AlertWindow>() != nullptr; }));
        pumpFor (100);
        auto* alert = shownOnDesktop<juce::AlertWindow>();
        EXPECT_EQ (alert->getName(), title);
        PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), picture);

        auto* ok = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; });
        ASSERT_NE (ok, nullptr);
        ok->triggerClick();
        EXPECT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::AlertWindow>() == nullptr; }));
    };

    captureAndClose ("MIDI Mappings Not Loaded", "console_unread_mappings_notice.png");

    const auto session = TestEnvironment::makeTempFolder ("half-saved").getChildFile ("Night.zbx");
    ASSERT_TRUE (SessionFile::sidecarFor (session).createDirectory());
    EXPECT_FALSE (console->saveSessionFile (session));
    captureAndClose ("Session Not Saved", "console_session_not_saved.png");
}
