/*
 * Plays REC presses through the console and checks the dialogs shown, the button's state and the
 * files left on disk. Opened choosers are collected in choosers and boxes in alerts; a test
 * answers them by calling choose and the console's handlers with a button number. A stereo take
 * runs pressRec, choose, onRecordingFormatChosen, feed, releaseRec, while a stems take starts as
 * soon as its file is chosen. Audio is pushed straight into the engine's recorders, and console
 * timers run only while a test pumps messages or ticks them by hand. Several tests take the
 * folder, the disk or the file size away in mid-take and compare what the console says with what
 * the files hold.
 */
#include "ConsoleSessionTestSupport.h"

#include "engine/RecordingFixtures.h"
#include "platform/AppFolders.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "support/TestWav.h"
#include "support/UnreadableFolder.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

/** The REC button's dialogs, answered through their named results; the takes are real files. */
class ConsoleRecordingTest : public ConsoleSessionTest
{
protected:
    // The base SetUp comes first because the hooks below are set on its console. Folders to be
    // revealed are collected in revealed instead of being opened.
    void SetUp() override
    {
        ConsoleSessionTest::SetUp();
        folder = TestEnvironment::makeTempFolder ("takes");
        console->revealInFileBrowser = [this] (const juce::File& shown) { revealed.add (shown); };
        // A fixed clock makes the offered file name predictable: this moment is 15 March 2024,
        // 21:30:05, which the chooser test expects as DubSession_20240315_213005.wav.
        console->currentTime = [] { return juce::Time (2024, 2, 15, 21, 30, 5); };   // months count from 0
    }

    // Both recorders are stopped before the base class tears down, because a failed ASSERT leaves
    // a test early and may leave a take running.
    void TearDown() override
    {
        console->engine.sessionRecorder.stop();
        console->engine.stemRecorder.stop();
        ConsoleSessionTest::TearDown();
    }

    /** REC pressed: the click handler sees the button already on. */
    void pressRec()
    {
        // Set without notification, so that the button's listeners stay silent and the call below
        // is the one that handles the press.
        console->recButton.setToggleState (true, juce::dontSendNotification);
        console->toggleRecording();
    }

    // The counterpart of pressRec. With a take running it stops it; with a dialog still open it
    // withdraws the press, which the late-answer test relies on.
    void releaseRec()
    {
        console->recButton.setToggleState (false, juce::dontSendNotification);
        console->toggleRecording();
    }

    /** Frames through the engine's own recorders, as the audio callback hands them over. */
    void feed (int frames)
    {
        // Both channels carry the same sine at a quarter of full scale. Its phase starts again at
        // 0 on each call, so a take fed in several calls has a jump at each seam; the tests count
        // frames and do not compare samples.
        juce::AudioBuffer<float> tone (2, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f)), tone.setSample (1, i, tone.getSample (0, i));

        auto& e = console->engine;
        // The same frames go to the stereo recorder and the three stem recorders whatever the
        // mode, so one feed serves both kinds of take. Frames may be written after this returns; a
        // test that needs them counted waits with allWrote.
        for (auto* recorder : { &e.sessionRecorder, &e.stemRecorder.master(), &e.stemRecorder.mic(), &e.stemRecorder.lineIn() })
            recorder->pushAudio (tone.getArrayOfReadPointers(), frames);
    }

    /** A stereo take through both dialogs with REC pressed. */
    void recordStereo (const juce::File& chosen, int format)
    {
        // Emptied so that a size of 1 proves this press opened exactly one chooser. An ASSERT that
        // fails in here leaves only this helper and the calling test goes on, so callers check
        // afterwards that a take really runs.
        choosers.clear();
        pressRec();
        ASSERT_EQ (choosers.size(), 1u);
        choosers.back().choose (chosen);
        ASSERT_FALSE (alerts.empty());
        EXPECT_EQ (alerts.back().options.getTitle(), "Recording Format");
        // The format box answers 1 for a single file, 2 for numbered parts and 0 for cancel. When
        // earlier files would be replaced, this call ends in another question and not yet in a
        // running take.
        console->onRecordingFormatChosen (format);
    }

    /** A stems take (mode 1) or a stereo take (format 1 or 2) at the chosen file. */
    void recordTake (const juce::File& chosen, int mode, int format)
    {
        // The mode has to be set before the press, since it decides whether a format is asked for.
        console->recordingMode = mode;
        if (mode == 1)
        {
            // Stems have no format question, so choosing the file already starts the three
            // recorders and the format argument goes unused.
            choosers.clear();
            pressRec();
            ASSERT_EQ (choosers.size(), 1u);
            choosers.back().choose (chosen);
        }
        else
        {
            recordStereo (chosen, format);
        }

        // A start that fails switches REC off again, so a button still on after the dialogs shows
        // that the take began.
        ASSERT_TRUE (console->recButton.getToggleState());
    }

    // The recorders a take in this mode writes with: three for stems, one otherwise. The pointers
    // lead into the console's engine and are not owned by the caller.
    std::vector<SessionRecorder*> recordersOf (int mode)
    {
        auto& e = console->engine;
        if (mode == 1)
            return { &e.stemRecorder.master(), &e.stemRecorder.mic(), &e.stemRecorder.lineIn() };
        return { &e.sessionRecorder };
    }

    // The count must match exactly and runs from the start of the take, not from the last feed:
    // after feeding 4800 and then 2400 frames, wait for 7200. Asking for too few frames would let
    // a pumpUntil run into its time limit.
    bool allWrote (int mode, juce::int64 frames)
    {
        for (auto* recorder : recordersOf (mode))
            if (recorder->framesTotal() != frames)
                return false;
        return true;
    }

    /** Alerts shown with this title since the given count. */
    std::vector<const Alert*> alertsTitled (const juce::String& title, size_t since = 0) const
    {
        // The since argument is an index, normally alerts.size() noted before the event under
        // test, so boxes from earlier steps are skipped. The pointers refer to elements of alerts;
        // use them before another alert can be added, as that may move the elements.
        std::vector<const Alert*> found;
        for (size_t i = since; i < alerts.size(); ++i)
            if (alerts[i].options.getTitle() == title)
                found.push_back (&alerts[i]);
        return found;
    }

    // Needs at least one alert, since back() on an empty container is undefined.
    const Alert& lastAlert() const { return alerts.back(); }

    juce::File folder;
    juce::Array<juce::File> revealed;
};

//==================================================================================================
TEST_F (ConsoleRecordingTest, RecInRadioModeIsRefusedWithoutAChooser)
{
    // The flag is set directly, without radioModeOn, so no stream is opened for this check.
    console->radioMode = true;
    pressRec();

    // pressRec switched the button on, so finding it off shows that the refusal itself put it
    // back.
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_TRUE (choosers.empty());
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (lastAlert().options.getTitle(), "Recording Unavailable");
    EXPECT_EQ (lastAlert().options.getMessage(), "Radio streams cannot be recorded.\n\nStop radio mode to record the master output.");
    EXPECT_EQ (buttonsOf (lastAlert().options), juce::StringArray ({ "OK" }));
    EXPECT_EQ (lastAlert().options.getIconType(), juce::MessageBoxIconType::InfoIcon);
    console->radioMode = false;
}

TEST_F (ConsoleRecordingTest, TheChooserOffersADatedNameInTheRecordingsFolder)
{
    // Removed first, so that finding the folder below proves the press created it for the chooser
    // to open in.
    AppFolders::recordings().deleteRecursively();
    pressRec();

    ASSERT_EQ (choosers.size(), 1u);
    const auto& request = choosers[0].request;
    EXPECT_EQ (request.title, "Save Recording As");
    EXPECT_EQ (request.patterns, "*.wav");
    EXPECT_EQ (request.initial, AppFolders::recordings().getChildFile ("DubSession_20240315_213005.wav"));
    EXPECT_TRUE (AppFolders::recordings().isDirectory());
    EXPECT_NE (request.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    // Single digits are padded with zeros: 1 January, 9:05:07, gives 20240101_090507.
    const auto& format = console->defaultRecordingName (juce::Time (2024, 0, 1, 9, 5, 7));
    EXPECT_EQ (format, "DubSession_20240101_090507.wav");
}

TEST_F (ConsoleRecordingTest, ASingleTakeIsAlwaysAWavAndIsReportedWithItsFolder)
{
    // Three ways to type a name: one without an extension gets .wav, a foreign extension is
    // replaced by it, and .WAV in capitals is kept as typed.
    for (const auto* typed : { "Take", "Take.mp3", "Take.WAV" })
    {
        SCOPED_TRACE (typed);
        alerts.clear();
        choosers.clear();
        // Both spellings go, since they are two files where names are case sensitive. A file left
        // from the previous pass would bring up the replace question and could be read back as if
        // this pass had written it.
        folder.getChildFile ("Take.wav").deleteFile();
        folder.getChildFile ("Take.WAV").deleteFile();

        recordStereo (folder.getChildFile (typed), 1);
        ASSERT_TRUE (console->engine.sessionRecorder.recording());
        EXPECT_TRUE (console->recTimeLabel.isVisible());

        feed (4800);
        releaseRec();
        EXPECT_FALSE (console->recTimeLabel.isVisible());
        // The label is back in its plain colour and the path held for the dialogs is cleared, so
        // nothing of this take carries over to the next.
        EXPECT_EQ (console->recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcc2020));
        EXPECT_TRUE (console->recordingDialogPath.isEmpty());

        const auto written = juce::String (typed) == "Take.WAV" ? folder.getChildFile ("Take.WAV") : folder.getChildFile ("Take.wav");
        const auto audio = TestWav::read (written);
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (audio.getNumSamples(), 4800);
        EXPECT_FALSE (folder.getChildFile ("Take.mp3").exists());

        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Saved");
        EXPECT_EQ (lastAlert().options.getMessage(), "Saved: " + written.getFileName() + "\n\nLocation:\n" + folder.getFullPathName());
        EXPECT_EQ (buttonsOf (lastAlert().options), juce::StringArray ({ "Show in Finder", "Close" }));
    }

    // The button order gives the answers: the first of the two, Show in Finder, is 1 and the last,
    // Close, is 0. An empty list at this point also shows that the three takes above opened no
    // folder of their own accord.
    console->revealRecordingFolder (0);
    EXPECT_TRUE (revealed.isEmpty()) << "Close does nothing";
    console->revealRecordingFolder (1);
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ folder }));
}

TEST_F (ConsoleRecordingTest, ASplitTakeWritesNumberedPartsAndStemsWriteThree)
{
    recordStereo (folder.getChildFile ("Long"), 2);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    // So short a take stays within its first part, so Long_pt1.wav holds the 2400 frames and
    // neither a second part nor an unnumbered file may exist.
    feed (2400);
    releaseRec();

    EXPECT_TRUE (folder.getChildFile ("Long_pt1.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Long_pt2.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("Long.wav").exists());
    EXPECT_EQ (TestWav::read (folder.getChildFile ("Long_pt1.wav")).getNumSamples(), 2400);
    EXPECT_EQ (lastAlert().options.getMessage(), "Saved in parts: Long_pt1.wav\n\nLocation:\n" + folder.getFullPathName())
        << "only the parts written are named";

    console->recordingMode = 1;
    choosers.clear();
    pressRec();
    choosers.back().choose (folder.getChildFile ("Band"));
    ASSERT_TRUE (console->engine.stemRecorder.anyRecording()) << "stems ask no format";
    EXPECT_TRUE (console->recTimeLabel.isVisible());
    // The time label turns orange while stems are recorded, and the stop must set it back to the
    // red of a stereo take.
    EXPECT_EQ (console->recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff9800));

    feed (1200);
    releaseRec();
    EXPECT_EQ (console->recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcc2020));
    // Each stem holds exactly the 1200 frames of its own take: the 2400 fed earlier also reached
    // the stem recorders, but before they had been started.
    for (auto* name : { "Band_Master.wav", "Band_Mic.wav", "Band_LineIn.wav" })
        EXPECT_EQ (TestWav::read (folder.getChildFile (name)).getNumSamples(), 1200) << name;
    EXPECT_TRUE (lastAlert().options.getMessage().startsWith ("Saved 3 stems: Band_Master.wav, Band_Mic.wav, Band_LineIn.wav"));
}

TEST_F (ConsoleRecordingTest, CancelledOrEmptyDialogsLeaveRecOffAndNoFile)
{
    // An empty juce::File is how a chooser reports that it was cancelled.
    pressRec();
    choosers.back().choose (juce::File());
    EXPECT_FALSE (console->recButton.getToggleState());

    // Here the file is chosen and the format box is cancelled with 0. Nothing may have been
    // created by then, which the empty folder below confirms.
    recordStereo (folder.getChildFile ("Nothing"), 0);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_FALSE (console->engine.sessionRecorder.recording());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (ConsoleRecordingTest, EarlierTakesAreNotReplacedWithoutAsking)
{
    // One stem of an earlier take is enough to ask, even though its two companions and Take.wav
    // itself do not exist.
    const auto mic = folder.getChildFile ("Take_Mic.wav");
    mic.replaceWithText ("an earlier take");
    const auto part3 = folder.getChildFile ("Old_pt3.wav");
    part3.replaceWithText ("part three");
    // Begins like a part of Old but has no number after _pt, so the search below must pass over it
    // and return part 3 alone.
    folder.getChildFile ("Old_ptx.wav").replaceWithText ("not a part");

    EXPECT_EQ (MainComponent::existingTakeFiles (folder.getChildFile ("Old.wav"), false, true),
               juce::Array<juce::File> ({ part3 }));

    console->recordingMode = 1;
    pressRec();
    // The chosen name is only a base for the stems: Take.wav leads to Take_Master, Take_Mic and
    // Take_LineIn, and the second of these collides.
    choosers.back().choose (folder.getChildFile ("Take.wav"));
    ASSERT_FALSE (console->engine.stemRecorder.anyRecording());
    ASSERT_EQ (lastAlert().options.getTitle(), "Replace Earlier Recording?");
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("Take_Mic.wav"));
    EXPECT_EQ (buttonsOf (lastAlert().options), juce::StringArray ({ "Replace", "Cancel" }));

    // Cancel is 0. The old file must keep its text, and no other stem may have been created before
    // the question was answered.
    console->onRecordingOverwriteAnswered (0);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_EQ (mic.loadFileAsString(), "an earlier take");
    EXPECT_FALSE (folder.getChildFile ("Take_Master.wav").exists());

    console->recordingMode = 0;
    // The question comes after the format here, because the part names matter only once format 2
    // is chosen. An old part 3 counts although the new take begins at part 1.
    recordStereo (folder.getChildFile ("Old"), 2);
    ASSERT_EQ (lastAlert().options.getTitle(), "Replace Earlier Recording?");
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("Old_pt3.wav"));
    console->onRecordingOverwriteAnswered (1);
    EXPECT_TRUE (console->engine.sessionRecorder.recording());
    releaseRec();
}

TEST_F (ConsoleRecordingTest, FailuresAreShownAndNeverReportedAsSaved)
{
    // A file where the folder should be: unwritable even for a user that permissions do not stop.
    const auto locked = folder.getChildFile ("locked");
    // The path below treats this file as a directory, so creating the take fails with "Not a
    // directory", the reason quoted in the message.
    locked.replaceWithText ("not a folder");

    recordStereo (locked.getChildFile ("Take"), 1);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_EQ (lastAlert().options.getTitle(), "Recording Failed");
    EXPECT_EQ (lastAlert().options.getMessage(),
               "The recording could not be started: \"Take.wav\" cannot be written in the folder\n\n" + locked.getFullPathName()
               + "\n\nReason: Not a directory\n\nNothing was recorded, and no file was left there."
                 "\n\nChoose a folder you can write to, with space on its disk.");

    // A disk that takes the header and refuses the audio once the take runs.
    struct Refusing : juce::OutputStream
    {
        explicit Refusing (std::unique_ptr<juce::FileOutputStream> s) : inner (std::move (s)) {}
        void flush() override { inner->flush(); }
        bool setPosition (juce::int64 p) override { return inner->setPosition (p); }
        juce::int64 getPosition() override { return inner->getPosition(); }
        // Small writes pass and blocks of 1024 bytes or more are refused without reaching the
        // file. The start therefore succeeds and the failure appears only when audio is written.
        bool write (const void* data, size_t n) override { return n < 1024 && inner->write (data, n); }
        std::unique_ptr<juce::FileOutputStream> inner;
    };
    // The console passes each new file stream through this hook, and it stays set for the rest of
    // the test. The wrapper owns the real stream, which closes together with it.
    console->recordingStreamWrapper = [] (std::unique_ptr<juce::FileOutputStream> s) -> std::unique_ptr<juce::OutputStream>
    {
        return std::make_unique<Refusing> (std::move (s));
    };

    choosers.clear();
    recordStereo (folder.getChildFile ("Broken"), 1);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    feed (4800);
    // The box must come from the running console while messages are pumped, as no one has released
    // REC yet. Until then the last alert is still the format question.
    ASSERT_TRUE (pumpUntil ([this] { return lastAlert().options.getTitle() == "Recording Stopped"; }))
        << "told while REC is still on, not at the stop";
    EXPECT_EQ (lastAlert().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("0.0 s of audio were kept"));
    EXPECT_TRUE (lastAlert().options.getMessage().endsWith ("Saved: Broken.wav\n\nLocation:\n" + folder.getFullPathName()));
    EXPECT_EQ (TestWav::read (folder.getChildFile ("Broken.wav")).getNumChannels(), 2) << "a valid, empty file";

    const auto shown = alerts.size();
    // The take has already been ended and reported, so releasing REC must add no second box.
    releaseRec();
    EXPECT_EQ (alerts.size(), shown);
}

TEST_F (ConsoleRecordingTest, ALateDialogResultNeverStartsAHiddenTake)
{
    // The two things that can happen while a dialog is still open. Either one must make the answer
    // that follows worthless.
    const struct { const char* name; std::function<void()> meanwhile; } cases[] {
        { "REC off", [this] { releaseRec(); } },
        { "radio on", [this] { console->radioMode = true; } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        choosers.clear();
        pressRec();
        // First round: the interruption falls between opening the chooser and choosing the file.
        // The format answer is sent as well, to show that it cannot start a take on its own.
        k.meanwhile();
        choosers.back().choose (folder.getChildFile ("Late"));
        console->onRecordingFormatChosen (1);
        EXPECT_FALSE (console->engine.sessionRecorder.recording());

        console->radioMode = false;
        choosers.clear();
        pressRec();
        ASSERT_EQ (choosers.size(), 1u);
        choosers.back().choose (folder.getChildFile ("Late"));
        // Second round: the file has been accepted and the interruption falls while the format is
        // being asked for. Late.wav must not exist afterwards, so no file may be created before
        // that answer.
        k.meanwhile();
        console->onRecordingFormatChosen (1);
        EXPECT_FALSE (console->engine.sessionRecorder.recording());
        EXPECT_FALSE (folder.getChildFile ("Late.wav").exists());
        console->radioMode = false;
    }
}

TEST_F (ConsoleRecordingTest, TheBoxesOnScreen)
{
    // Real alert windows replace the collected ones in this test. The alerts list therefore gets
    // no entries here, and the boxes have to be found on the desktop and clicked.
    console->showAlert = [] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (options, std::move (answer));
    };
    console->setSize (1440, 800);
    showOnDesktop();

    const auto capture = [this] (const juce::String& name)
    {
        // An ASSERT inside this lambda ends the lambda and not the test, so the steps after a
        // missing box still run and may fail in turn.
        ASSERT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::AlertWindow>() != nullptr; })) << name;
        pumpFor (100);
        auto* alert = shownOnDesktop<juce::AlertWindow>();
        PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), name);
    };

    const auto click = [this] (const juce::String& caption)
    {
        auto* alert = shownOnDesktop<juce::AlertWindow>();
        ASSERT_NE (alert, nullptr) << caption;
        auto* button = PanelTest::find<juce::TextButton> (*alert, [&] (juce::TextButton& b) { return b.getButtonText() == caption; });
        ASSERT_NE (button, nullptr) << caption;
        // Answering may delete the window, which a plain pointer would not notice. The SafePointer
        // turns null in that case, so the wait accepts a box that is gone as well as one merely
        // hidden.
        juce::Component::SafePointer<juce::Component> clicked (alert);
        // triggerClick only posts the click; it takes effect while the messages below are pumped.
        button->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return clicked == nullptr || ! clicked->isShowing(); })) << caption;
        pumpFor (50);
    };

    pressRec();
    choosers.back().choose (folder.getChildFile ("Shown"));
    capture ("console_recording_format.png");
    click ("Single File");
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    feed (2400);
    releaseRec();
    capture ("console_recording_saved.png");
    click ("Show in Finder");
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ folder }));

    const auto locked = folder.getChildFile ("locked");
    locked.replaceWithText ("not a folder");
    choosers.clear();
    pressRec();
    choosers.back().choose (locked.getChildFile ("Shown"));
    click ("Single File");
    capture ("console_recording_failed.png");
    click ("OK");
    EXPECT_FALSE (console->recButton.getToggleState());

    // A take whose folder goes away: told while it runs, then saved where it went.
    const auto drive = folder.getChildFile ("Drive");
    ASSERT_TRUE (drive.createDirectory());
    choosers.clear();
    pressRec();
    choosers.back().choose (drive.getChildFile ("Shown"));
    click ("Single File");
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    feed (2400);
    // The frames must have been written before the folder is deleted, so that there is a take with
    // audio in it to be moved.
    ASSERT_TRUE (pumpUntil ([this] { return allWrote (0, 2400); }));
    ASSERT_TRUE (drive.deleteRecursively());
    capture ("console_recording_moved.png");
    click ("OK");
    releaseRec();
    capture ("console_recording_rescued_saved.png");
    click ("Close");

    // A take the disk refuses.
    choosers.clear();
    pressRec();
    choosers.back().choose (folder.getChildFile ("Full"));
    click ("Single File");
    {
        // The limit ends with this block, before the screenshot below is written, which would
        // otherwise be held to the same size.
        FileSizeLimit limit (200000);
        // Each look feeds another 480 frames, so the file grows until it meets the limit and the
        // box appears.
        ASSERT_TRUE (pumpUntil ([this] { feed (480); return shownOnDesktop<juce::AlertWindow>() != nullptr; }));
    }
    capture ("console_recording_stopped.png");
    click ("Close");
}

TEST_F (ConsoleRecordingTest, ATakeWhoseFolderGoesAwayIsToldAtOnceAndReportedWhereItIs)
{
    const auto recordings = AppFolders::recordings();
    // A removed folder sends the take to the recordings folder under a marked name, and a renamed
    // one keeps both file and name. The mark comes at the end of a single file or stem but before
    // the number of a part: Take_rescued_pt1.wav.
    const struct Case
    {
        const char* what;
        int mode, format;
        bool removed;
        juce::StringArray names;   // in the recordings folder when removed, else in the renamed folder
    } cases[] = {
        { "one file, folder removed",   0, 1, true,  { "Take_rescued.wav" } },
        { "parts, folder removed",      0, 2, true,  { "Take_rescued_pt1.wav" } },
        { "stems, folder removed",      1, 0, true,  { "Take_Master_rescued.wav", "Take_Mic_rescued.wav", "Take_LineIn_rescued.wav" } },
        { "one file, folder renamed",   0, 1, false, { "Take.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto drive = folder.getChildFile ("Drive");
        const auto moved = folder.getChildFile ("Moved");
        ASSERT_TRUE (drive.createDirectory());
        recordTake (drive.getChildFile ("Take"), c.mode, c.format);

        feed (4800);
        ASSERT_TRUE (pumpUntil ([&] { return allWrote (c.mode, 4800); }));
        // Deleting and renaming both happen under the open files; only the first leaves the take
        // without a folder.
        ASSERT_TRUE (c.removed ? drive.deleteRecursively() : drive.moveFileTo (moved));

        // The console's own timer tells it, while the take goes on.
        const auto place = c.removed ? recordings : moved;
        const auto told = alerts.size();
        // Stems may be reported in one box or in several, so the texts of the new boxes are joined
        // and the wait ends once each file's full path has been named.
        ASSERT_TRUE (pumpUntil ([&]
        {
            juce::String said;
            for (auto* alert : alertsTitled ("Recording Moved", told))
                said << alert->options.getMessage();
            for (const auto& name : c.names)
                if (! said.contains (place.getChildFile (name).getFullPathName()))
                    return false;
            return true;
        }));
        EXPECT_TRUE (console->recButton.getToggleState());
        EXPECT_TRUE (alertsTitled ("Recording Moved", told).front()->options.getMessage().endsWith ("The recording goes on."));

        // Fed after the move to show that the take really goes on: 4800 frames from before and
        // 2400 from after must make 7200 in the one file.
        feed (2400);
        releaseRec();
        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Saved");
        const auto summary = (c.mode == 1 ? "Saved 3 stems: " : c.format == 2 ? "Saved in parts: " : "Saved: ")
                           + c.names.joinIntoString (", ") + "\n\nLocation:\n" + place.getFullPathName();
        EXPECT_EQ (lastAlert().options.getMessage(), summary);

        for (const auto& name : c.names)
            EXPECT_EQ (TestWav::read (place.getChildFile (name)).getNumSamples(), 7200) << name;

        revealed.clear();
        console->revealRecordingFolder (1);
        EXPECT_EQ (revealed, juce::Array<juce::File> ({ place }));

        // The next case uses the same names again. Leftovers would block the rename to Moved or
        // collide with the new rescued files.
        moved.deleteRecursively();
        recordings.deleteRecursively();
    }
}

TEST_F (ConsoleRecordingTest, ATakeThatCannotBeKeptAnywhereIsNeverReportedAsSaved)
{
    // Every rescue folder refused: the stop says what was lost, and no box says "Recording Saved".
    const auto drive = folder.getChildFile ("Drive");
    ASSERT_TRUE (drive.createDirectory());
    const auto blocked = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    // The folder offered would lie inside a plain file, so it can never be created and the rescue
    // has nowhere to go.
    console->engine.sessionRecorder.setRescueFolders ({ blocked.getChildFile ("Recordings") });
    recordStereo (drive.getChildFile ("Take"), 1);

    feed (4800);
    ASSERT_TRUE (pumpUntil ([&] { return allWrote (0, 4800); }));
    ASSERT_TRUE (drive.deleteRecursively());
    ASSERT_TRUE (pumpUntil ([&] { return ! alertsTitled ("Recording At Risk").empty(); }));
    EXPECT_TRUE (alertsTitled ("Recording At Risk").front()->options.getMessage().contains ("no folder could take"));

    // While the take runs the loss is only a risk, told as "Recording At Risk". The stop makes it
    // final, and the message names the full path the file had.
    releaseRec();
    EXPECT_EQ (lastAlert().options.getTitle(), "Recording Lost");
    EXPECT_FALSE (lastAlert().options.getMessage().contains ("Saved"));
    EXPECT_TRUE (lastAlert().options.getMessage().contains (drive.getChildFile ("Take.wav").getFullPathName()));
}

TEST_F (ConsoleRecordingTest, ATakeWhoseFolderOnlyTurnsUnreadableIsSavedWhereItIs)
{
    const auto rescue = folder.getChildFile ("Rescue");
    ASSERT_TRUE (rescue.createDirectory());
    ASSERT_EQ (::chmod (rescue.getFullPathName().toRawUTF8(), 0777), 0);   // a rescue would succeed

    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 1 ? "stems" : "one file");
        const auto drive = folder.getChildFile ("Share");
        ASSERT_TRUE (drive.createDirectory());
        // Set before the take starts. The recorders now have a rescue folder that works, so an
        // empty one at the end means they chose not to use it.
        for (auto* recorder : recordersOf (mode))
            recorder->setRescueFolders ({ rescue });
        recordTake (drive.getChildFile ("Take"), mode, 1);

        feed (4800);
        ASSERT_TRUE (pumpUntil ([&] { return allWrote (mode, 4800); }));
        const auto told = alerts.size();
        {
            UnreadableFolder unreadable (drive);
            struct stat status {};
            // The reason matters more than the failure: EACCES means the folder may not be
            // searched, while a missing file would give ENOENT. The check also holds for stems,
            // where no Take.wav exists, because the search is refused before the name is looked
            // up.
            ASSERT_NE (::stat (drive.getChildFile ("Take.wav").getFullPathName().toRawUTF8(), &status), 0);
            ASSERT_EQ (errno, EACCES) << "the folder cannot be looked into";

            // Every recorder has looked at the folder since, and the console has taken what they said.
            feed (2400);
            ASSERT_TRUE (pumpUntil ([&] { return allWrote (mode, 7200); }));
            feed (2400);
            ASSERT_TRUE (pumpUntil ([&] { return allWrote (mode, 9600); }));
            // Ticked by hand, so that the console has certainly polled the recorders before the
            // alert count is compared.
            console->timerTick();
            console->timerTick();
            EXPECT_EQ (alerts.size(), told) << lastAlert().options.getMessage();
            EXPECT_TRUE (console->recButton.getToggleState());

            // Released inside the block, so the take is closed while its folder is still
            // unreadable. The files are read only after access is restored.
            releaseRec();
        }

        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Saved");
        const auto message = lastAlert().options.getMessage();
        for (auto* word : { "removed", "rescued", "Lost", "LOST" })
            EXPECT_FALSE (message.contains (word)) << message;
        EXPECT_TRUE (message.startsWith (mode == 1 ? "Saved 3 stems: Take_Master.wav" : "Saved: Take.wav")) << message;

        // Picks the names that belong to the mode: Take.wav for a single file, the other three for
        // stems. The 9600 frames are the 4800 fed before and twice 2400 during the loss of access.
        for (auto* name : { "Take.wav", "Take_Master.wav", "Take_Mic.wav", "Take_LineIn.wav" })
            if (mode == (juce::String (name) == "Take.wav" ? 0 : 1))
                EXPECT_EQ (RecordingFixtures::framesTheHeaderTrulyCounts (drive.getChildFile (name)), 9600) << name;
        EXPECT_EQ (rescue.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing copied";

        drive.deleteRecursively();
    }
}

TEST_F (ConsoleRecordingTest, ADiskThatRefusesTheTakeIsToldAtOnceWithWhatWasKept)
{
    SmallDisk smallDisk (2);
    const struct Case { const char* what; int mode, format; bool onTmpfs; } cases[] = {
        { "one file, file size limit", 0, 1, false },
        { "stems, file size limit",    1, 0, false },
        { "one file, full tmpfs",      0, 1, true },
        { "stems, full tmpfs",         1, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.onTmpfs && ! smallDisk.isMounted())
            continue;   // no mount without root; the file size limit stands in for it

        const auto where = c.onTmpfs ? smallDisk.folder() : folder;
        recordTake (where.getChildFile ("Full"), c.mode, c.format);

        std::optional<FileSizeLimit> limit;
        // The tmpfs cases need no limit, since the small disk itself runs full. The other cases
        // share the ordinary folder and are stopped by the size of the file.
        if (! c.onTmpfs)
            limit.emplace ((rlim_t) 300000);

        const auto told = alerts.size();
        // The result is kept and asserted only after the limit is lifted, so the limit does not
        // reach into the checks below.
        const auto stopped = pumpUntil ([&]
        {
            feed (480);
            return ! alertsTitled ("Recording Stopped", told).empty();
        });
        limit.reset();
        ASSERT_TRUE (stopped);

        EXPECT_TRUE (console->recordingFault) << "a mark of the take cut short";
        EXPECT_FALSE (console->recButton.getToggleState()) << "nothing records, so REC is off";
        EXPECT_FALSE (console->recTimeLabel.isVisible());
        EXPECT_FALSE (console->engine.sessionRecorder.recording() || console->engine.stemRecorder.anyRecording());

        const auto message = alertsTitled ("Recording Stopped", told).front()->options.getMessage();
        EXPECT_TRUE (message.startsWith ("The disk refused the recording's data")) << message;
        EXPECT_TRUE (message.contains ("\n\nLocation:\n" + where.getFullPathName())) << message;

        // Each file reads back whole, ends where its chunks do, and the seconds stated are the ones
        // it holds.
        const juce::StringArray names = c.mode == 1 ? juce::StringArray { "Full_Master.wav", "Full_Mic.wav", "Full_LineIn.wav" }
                                                    : juce::StringArray { "Full.wav" };
        for (const auto& name : names)
        {
            const auto audio = TestWav::read (where.getChildFile (name));
            EXPECT_EQ (RecordingFixtures::framesTheHeaderTrulyCounts (where.getChildFile (name)), audio.getNumSamples()) << name;
            // More than 4800 frames is over 0.1 s at 48000 frames a second, so the seconds
            // compared next are not a bare 0.0.
            EXPECT_GT (audio.getNumSamples(), 4800) << name;
            // The stated length is worked out from the file and rounded to one decimal: 72000
            // frames, for example, must appear as "1.5 s".
            EXPECT_TRUE (message.contains (juce::String (audio.getNumSamples() / 48000.0, 1) + " s")) << name << ": " << message;
            EXPECT_TRUE (message.contains (name)) << name;
        }

        // The next press begins a new take, without a second report of this one.
        const auto before = alerts.size();
        choosers.clear();
        // REC went off by itself when the disk refused, so this press starts afresh and does not
        // stop anything. It clears the fault mark and opens one chooser.
        pressRec();
        EXPECT_EQ (alerts.size(), before);
        EXPECT_EQ (choosers.size(), 1u);
        EXPECT_FALSE (console->recordingFault);
        choosers.back().choose (juce::File());
        EXPECT_FALSE (console->recButton.getToggleState());

        // Gives the small disk its space back and keeps the next case from being asked about
        // replacing these files.
        for (const auto& name : names)
            where.getChildFile (name).deleteFile();
    }
}

TEST_F (ConsoleRecordingTest, RadioModeEndsATakeAndShowsWhatWasSaved)
{
    for (auto& station : console->radioStations)
        station.streamUrl = "http://127.0.0.1:9/";

    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 1 ? "stems" : "one file");
        recordTake (folder.getChildFile ("Live"), mode, 1);
        feed (4800);

        const auto told = alerts.size();
        // Nothing is pumped between this call and the checks, so radioModeOn itself must end the
        // take, switch REC off and show exactly one box.
        console->radioModeOn (0);
        EXPECT_FALSE (console->recButton.getToggleState());
        EXPECT_FALSE (console->engine.sessionRecorder.recording() || console->engine.stemRecorder.anyRecording());
        ASSERT_EQ (alerts.size(), told + 1);

        const auto saved = mode == 1 ? juce::String ("Saved 3 stems: Live_Master.wav, Live_Mic.wav, Live_LineIn.wav") : "Saved: Live.wav";
        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Saved");
        EXPECT_EQ (lastAlert().options.getMessage(),
                   "Radio mode stopped the recording.\n\n" + saved + "\n\nLocation:\n" + folder.getFullPathName());
        EXPECT_EQ (TestWav::read (folder.getChildFile (mode == 1 ? "Live_Mic.wav" : "Live.wav")).getNumSamples(), 4800);

        // The next pass records again, which REC refuses while radio mode is on.
        console->radioModeOff();
        console->engine.radio.stop();
        for (auto* name : { "Live.wav", "Live_Master.wav", "Live_Mic.wav", "Live_LineIn.wav" })
            folder.getChildFile (name).deleteFile();
    }
}

TEST_F (ConsoleRecordingTest, RecOnADiskAlreadyFullIsAFailedStartThatNamesItsFolderAndLeavesNoFile)
{
    SmallDisk smallDisk (1);
    // The reason is the system's own wording for each kind of refusal. For stems the file named is
    // the master.
    const struct Case { const char* what; int mode, format; bool onTmpfs; const char* file; const char* reason; } cases[] = {
        { "one file, full tmpfs",      0, 1, true,  "Full.wav",        "No space left on device" },
        { "parts, full tmpfs",         0, 2, true,  "Full_pt1.wav",    "No space left on device" },
        { "stems, full tmpfs",         1, 0, true,  "Full_Master.wav", "No space left on device" },
        { "one file, file size limit", 0, 1, false, "Full.wav",        "File too large" },
        { "stems, file size limit",    1, 0, false, "Full_Master.wav", "File too large" },
    };

    if (smallDisk.isMounted())
        ASSERT_TRUE (smallDisk.fill());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.onTmpfs && ! smallDisk.isMounted())
            continue;   // no mount without root; the file size limit stands in for it

        const auto where = c.onTmpfs ? smallDisk.folder() : folder;
        // The listing is taken after the disk was filled, so what fills it is part of the
        // comparison and only files left by the failed start would show.
        const auto before = RecordingFixtures::fileNamesIn (where);
        // The steps of recordTake are written out here because that helper asserts that REC stays
        // on, and these starts have to fail.
        console->recordingMode = c.mode;
        choosers.clear();
        pressRec();
        ASSERT_EQ (choosers.size(), 1u);
        {
            // The limit covers just the calls that create the files and is gone before the results
            // are checked.
            std::optional<FileSizeLimit> limit;
            if (! c.onTmpfs)
                limit.emplace ((rlim_t) 40);   // less than a header
            choosers.back().choose (where.getChildFile ("Full"));
            // Stems have already tried to start inside choose; only a single file or parts still
            // wait for the format.
            if (c.mode == 0)
                console->onRecordingFormatChosen (c.format);
        }

        EXPECT_FALSE (console->recButton.getToggleState());
        EXPECT_FALSE (console->engine.sessionRecorder.recording() || console->engine.stemRecorder.anyRecording());
        EXPECT_FALSE (console->recTimeLabel.isVisible());
        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Failed");
        EXPECT_EQ (lastAlert().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (lastAlert().options.getMessage(),
                   "The recording could not be started: \"" + juce::String (c.file) + "\" cannot be written in the folder\n\n"
                   + where.getFullPathName() + "\n\nReason: " + c.reason
                   + "\n\nNothing was recorded, and no file was left there.\n\nChoose a folder you can write to, with space on its disk.");
        EXPECT_EQ (RecordingFixtures::fileNamesIn (where), before) << "no empty file";
    }
}

TEST_F (ConsoleRecordingTest, ATakeWhoseFolderIsRenamedToANameThatCannotBeShownIsSavedThereWhole)
{
    const auto recordings = AppFolders::recordings();

    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 1 ? "stems" : "one file");
        const auto drive = folder.getChildFile ("Drive");
        const auto checked = folder.getChildFile ("Checked");
        // Kept as raw bytes in a std::string, because the single byte fc is not valid UTF-8 and
        // would not survive in a juce::String. The escape ends by itself at the r, which is no hex
        // digit.
        const auto unshown = folder.getFullPathName().toStdString() + "/J\xfcrgen";   // Latin-1
        ASSERT_TRUE (drive.createDirectory());
        recordTake (drive.getChildFile ("Take"), mode, 1);

        feed (4800);
        ASSERT_TRUE (pumpUntil ([&] { return allWrote (mode, 4800); }));
        ASSERT_EQ (std::rename (drive.getFullPathName().toRawUTF8(), unshown.c_str()), 0);

        const auto names = mode == 1 ? juce::StringArray { "Take_Master.wav", "Take_Mic.wav", "Take_LineIn.wav" }
                                     : juce::StringArray { "Take.wav" };
        // Noted after the rename but before any messages are pumped, so a report of the move
        // cannot fall in front of it.
        const auto told = alerts.size();
        ASSERT_TRUE (pumpUntil ([&]
        {
            juce::String said;
            for (auto* alert : alertsTitled ("Recording Moved", told))
                said << alert->options.getMessage();
            for (const auto& name : names)
                if (! said.contains ("\"" + name + "\" was moved or renamed while recording into a folder whose name cannot be shown"))
                    return false;
            return true;
        }));
        EXPECT_TRUE (console->recButton.getToggleState()) << "the take goes on";

        feed (2400);
        // Waits for the second feed to be written before the release: 4800 and 2400 frames make
        // the 7200 each header must state.
        ASSERT_TRUE (pumpUntil ([&] { return allWrote (mode, 7200); }));
        releaseRec();
        EXPECT_EQ (lastAlert().options.getTitle(), "Recording Saved");
        EXPECT_EQ (lastAlert().options.getMessage(),
                   "Saved in a folder whose name cannot be shown (it was renamed while recording, and its name is not "
                   "written in UTF-8): " + names.joinIntoString (", "));

        // Read where it went: closed with headers true to every frame, and nothing rescued elsewhere.
        ASSERT_EQ (std::rename (unshown.c_str(), checked.getFullPathName().toRawUTF8()), 0);
        // The folder has just been given a plain name again, since juce::File could not have
        // reached the files under the unreadable one.
        for (const auto& name : names)
            EXPECT_EQ (RecordingFixtures::framesTheHeaderTrulyCounts (checked.getChildFile (name)), 7200) << name;
        EXPECT_EQ (recordings.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing copied";

        checked.deleteRecursively();
    }
}
