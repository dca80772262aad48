#include "ConsoleSessionTestSupport.h"

#include "platform/AppFolders.h"
#include "support/TestWav.h"

/** The REC button's dialogs, answered through their named results; the takes are real files. */
class ConsoleRecordingTest : public ConsoleSessionTest
{
protected:
    void SetUp() override
    {
        ConsoleSessionTest::SetUp();
        folder = TestEnvironment::makeTempFolder ("takes");
        console->revealInFileBrowser = [this] (const juce::File& shown) { revealed.add (shown); };
        console->currentTime = [] { return juce::Time (2024, 2, 15, 21, 30, 5); };   // months count from 0
    }

    void TearDown() override
    {
        console->engine.sessionRecorder.stop();
        console->engine.stemRecorder.stop();
        ConsoleSessionTest::TearDown();
    }

    /** REC pressed: the click handler sees the button already on. */
    void pressRec()
    {
        console->recButton.setToggleState (true, juce::dontSendNotification);
        console->toggleRecording();
    }

    void releaseRec()
    {
        console->recButton.setToggleState (false, juce::dontSendNotification);
        console->toggleRecording();
    }

    /** Frames through the engine's own recorders, as the audio callback hands them over. */
    void feed (int frames)
    {
        juce::AudioBuffer<float> tone (2, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f)), tone.setSample (1, i, tone.getSample (0, i));

        auto& e = console->engine;
        for (auto* recorder : { &e.sessionRecorder, &e.stemRecorder.master(), &e.stemRecorder.mic(), &e.stemRecorder.lineIn() })
            recorder->pushAudio (tone.getArrayOfReadPointers(), frames);
    }

    /** A stereo take through both dialogs with REC pressed. */
    void recordStereo (const juce::File& chosen, int format)
    {
        choosers.clear();
        pressRec();
        ASSERT_EQ (choosers.size(), 1u);
        choosers.back().choose (chosen);
        ASSERT_FALSE (alerts.empty());
        EXPECT_EQ (alerts.back().options.getTitle(), "Recording Format");
        console->onRecordingFormatChosen (format);
    }

    const Alert& lastAlert() const { return alerts.back(); }

    juce::File folder;
    juce::Array<juce::File> revealed;
};

//==================================================================================================
TEST_F (ConsoleRecordingTest, RecInRadioModeIsRefusedWithoutAChooser)
{
    console->radioMode = true;
    pressRec();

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

    const auto& format = console->defaultRecordingName (juce::Time (2024, 0, 1, 9, 5, 7));
    EXPECT_EQ (format, "DubSession_20240101_090507.wav");
}

TEST_F (ConsoleRecordingTest, ASingleTakeIsAlwaysAWavAndIsReportedWithItsFolder)
{
    for (const auto* typed : { "Take", "Take.mp3", "Take.WAV" })
    {
        SCOPED_TRACE (typed);
        alerts.clear();
        choosers.clear();
        folder.getChildFile ("Take.wav").deleteFile();
        folder.getChildFile ("Take.WAV").deleteFile();

        recordStereo (folder.getChildFile (typed), 1);
        ASSERT_TRUE (console->engine.sessionRecorder.recording());
        EXPECT_TRUE (console->recTimeLabel.isVisible());

        feed (4800);
        releaseRec();
        EXPECT_FALSE (console->recTimeLabel.isVisible());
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

    console->revealRecordingFolder (0);
    EXPECT_TRUE (revealed.isEmpty()) << "Close does nothing";
    console->revealRecordingFolder (1);
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ folder }));
}

TEST_F (ConsoleRecordingTest, ASplitTakeWritesNumberedPartsAndStemsWriteThree)
{
    recordStereo (folder.getChildFile ("Long"), 2);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    feed (2400);
    releaseRec();

    EXPECT_TRUE (folder.getChildFile ("Long_pt1.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Long_pt2.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("Long.wav").exists());
    EXPECT_EQ (TestWav::read (folder.getChildFile ("Long_pt1.wav")).getNumSamples(), 2400);
    EXPECT_TRUE (lastAlert().options.getMessage().startsWith ("Saved in parts: Long_pt1.wav, Long_pt2.wav, ...\n\nLocation:\n"));

    console->recordingMode = 1;
    choosers.clear();
    pressRec();
    choosers.back().choose (folder.getChildFile ("Band"));
    ASSERT_TRUE (console->engine.stemRecorder.anyRecording()) << "stems ask no format";
    EXPECT_TRUE (console->recTimeLabel.isVisible());
    EXPECT_EQ (console->recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff9800));

    feed (1200);
    releaseRec();
    EXPECT_EQ (console->recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcc2020));
    for (auto* name : { "Band_Master.wav", "Band_Mic.wav", "Band_LineIn.wav" })
        EXPECT_EQ (TestWav::read (folder.getChildFile (name)).getNumSamples(), 1200) << name;
    EXPECT_TRUE (lastAlert().options.getMessage().startsWith ("Saved 3 stems: Band_Master.wav, Band_Mic.wav, Band_LineIn.wav"));
}

TEST_F (ConsoleRecordingTest, CancelledOrEmptyDialogsLeaveRecOffAndNoFile)
{
    pressRec();
    choosers.back().choose (juce::File());
    EXPECT_FALSE (console->recButton.getToggleState());

    recordStereo (folder.getChildFile ("Nothing"), 0);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_FALSE (console->engine.sessionRecorder.recording());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (ConsoleRecordingTest, EarlierTakesAreNotReplacedWithoutAsking)
{
    const auto mic = folder.getChildFile ("Take_Mic.wav");
    mic.replaceWithText ("an earlier take");
    const auto part3 = folder.getChildFile ("Old_pt3.wav");
    part3.replaceWithText ("part three");
    folder.getChildFile ("Old_ptx.wav").replaceWithText ("not a part");

    EXPECT_EQ (MainComponent::existingTakeFiles (folder.getChildFile ("Old.wav"), false, true),
               juce::Array<juce::File> ({ part3 }));

    console->recordingMode = 1;
    pressRec();
    choosers.back().choose (folder.getChildFile ("Take.wav"));
    ASSERT_FALSE (console->engine.stemRecorder.anyRecording());
    ASSERT_EQ (lastAlert().options.getTitle(), "Replace Earlier Recording?");
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("Take_Mic.wav"));
    EXPECT_EQ (buttonsOf (lastAlert().options), juce::StringArray ({ "Replace", "Cancel" }));

    console->onRecordingOverwriteAnswered (0);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_EQ (mic.loadFileAsString(), "an earlier take");
    EXPECT_FALSE (folder.getChildFile ("Take_Master.wav").exists());

    console->recordingMode = 0;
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
    locked.replaceWithText ("not a folder");

    recordStereo (locked.getChildFile ("Take"), 1);
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_EQ (lastAlert().options.getTitle(), "Recording Failed");
    EXPECT_TRUE (lastAlert().options.getMessage().contains (locked.getChildFile ("Take.wav").getFullPathName()));

    // A disk that refuses data once the take runs.
    struct Refusing : juce::OutputStream
    {
        explicit Refusing (std::unique_ptr<juce::FileOutputStream> s) : inner (std::move (s)) {}
        void flush() override { inner->flush(); }
        bool setPosition (juce::int64 p) override { return inner->setPosition (p); }
        juce::int64 getPosition() override { return inner->getPosition(); }
        bool write (const void* data, size_t n) override { return inner->getPosition() < 100 && inner->write (data, n); }
        std::unique_ptr<juce::FileOutputStream> inner;
    };
    console->recordingStreamWrapper = [] (std::unique_ptr<juce::FileOutputStream> s) -> std::unique_ptr<juce::OutputStream>
    {
        return std::make_unique<Refusing> (std::move (s));
    };

    choosers.clear();
    recordStereo (folder.getChildFile ("Broken"), 1);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    feed (4800);
    pumpFor (200);
    releaseRec();
    EXPECT_EQ (lastAlert().options.getTitle(), "Recording Incomplete");
    EXPECT_EQ (lastAlert().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("lost"));
    EXPECT_TRUE (lastAlert().options.getMessage().contains ("Saved: Broken.wav\n\nLocation:\n" + folder.getFullPathName()));
}

TEST_F (ConsoleRecordingTest, ALateDialogResultNeverStartsAHiddenTake)
{
    const struct { const char* name; std::function<void()> meanwhile; } cases[] {
        { "REC off", [this] { releaseRec(); } },
        { "radio on", [this] { console->radioMode = true; } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        choosers.clear();
        pressRec();
        k.meanwhile();
        choosers.back().choose (folder.getChildFile ("Late"));
        console->onRecordingFormatChosen (1);
        EXPECT_FALSE (console->engine.sessionRecorder.recording());

        console->radioMode = false;
        choosers.clear();
        pressRec();
        ASSERT_EQ (choosers.size(), 1u);
        choosers.back().choose (folder.getChildFile ("Late"));
        k.meanwhile();
        console->onRecordingFormatChosen (1);
        EXPECT_FALSE (console->engine.sessionRecorder.recording());
        EXPECT_FALSE (folder.getChildFile ("Late.wav").exists());
        console->radioMode = false;
    }
}

TEST_F (ConsoleRecordingTest, TheBoxesOnScreen)
{
    console->showAlert = [] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (options, std::move (answer));
    };
    console->setSize (1440, 800);
    showOnDesktop();

    const auto capture = [this] (const juce::String& name)
    {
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
        juce::Component::SafePointer<juce::Component> clicked (alert);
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
}
