#include "ConsoleOnJack.h"

#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"

#include <optional>

/** REC's lamp and light: red only once a recorder writes. */
class ConsoleRecLampJackTest : public ConsoleOnJack
{
protected:
    /** Where REC's lamp sits, whether it shows or not. */
    juce::Rectangle<int> lampArea() const
    {
        const auto b = console->recButton.getBounds();
        return { b.getX() + 4, b.getY() + b.getHeight() / 2 - 5, 10, 10 };
    }

    struct LampColours { int red = 0, amber = 0, yellow = 0; };

    /** The lamp's pixels that are red (a take being written), amber (waiting for the dialogs) or
        yellow (a take the disk refused). */
    LampColours lampColours()
    {
        console->repaint();
        const auto image = snapshot (lampArea());
        LampColours c;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getRed() > 150 && p.getGreen() < 80 && p.getBlue() < 80)
                    ++c.red;
                if (p.getRed() > 180 && p.getGreen() > 100 && p.getGreen() < 190 && p.getBlue() < 90)
                    ++c.amber;
                if (p.getRed() > 200 && p.getGreen() > 190 && p.getBlue() < 80)
                    ++c.yellow;
            }

        return c;
    }

    void saveRec (const juce::String& name)
    {
        console->repaint();
        PanelTest::saveScreenshot (console->createComponentSnapshot (console->recButton.getBounds().expanded (60, 8), true, 4.0f),
                                   name);
    }

    void expectWaiting (const juce::String& when)
    {
        SCOPED_TRACE (when);
        EXPECT_FALSE (console->recButton.getToggleState()) << "REC is not lit";
        EXPECT_FALSE (console->engine.sessionRecorder.recording());
        const auto lamp = lampColours();
        EXPECT_GT (lamp.amber, 6) << "REC shows that it waits";
        EXPECT_EQ (lamp.red, 0) << "and nothing of the recording lamp";
    }

    /** The pointer leaves REC, whose look also follows the hover. */
    void pointerAway()
    {
        if (auto* peer = console->getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 4.0f, (float) console->getHeight() - 4.0f }, {},
                                    juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        EXPECT_TRUE (pumpUntil ([this] { return ! console->recButton.isOver(); }));
    }

    /** REC's button with its lamp left out and the pointer away, to be compared with how it looks
        idle. */
    juce::Image buttonAwayFromLamp()
    {
        pointerAway();
        console->repaint();
        auto image = snapshot (console->recButton.getBounds()).convertedToFormat (juce::Image::ARGB);
        const auto lamp = lampArea().expanded (1) - console->recButton.getPosition();
        for (int y = lamp.getY(); y < lamp.getBottom(); ++y)
            for (int x = lamp.getX(); x < lamp.getRight(); ++x)
                image.setPixelAt (x, y, juce::Colours::transparentBlack);
        return image;
    }

    static int pixelsThatDiffer (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight();

        int differ = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differ += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differ;
    }

    void expectIdle (const juce::String& when)
    {
        SCOPED_TRACE (when);
        EXPECT_FALSE (console->recButton.getToggleState());
        const auto lamp = lampColours();
        EXPECT_EQ (lamp.amber, 0);
        EXPECT_EQ (lamp.red, 0);
        EXPECT_EQ (lamp.yellow, 0);
    }
};

TEST_F (ConsoleRecLampJackTest, RecLightsOnlyOnceTheRecorderRuns)
{
    auto& rec = console->recButton;
    const auto folder = TestEnvironment::makeTempFolder ("rec-lamp");
    expectIdle ("before REC");
    saveRec ("rec_lamp_idle.png");

    // The save dialog is open: nothing records.
    ASSERT_TRUE (clickWhereSeen (rec));
    ASSERT_EQ (choosers.size(), 1u);
    expectWaiting ("the save dialog open");
    saveRec ("rec_lamp_pending.png");

    // The format question is open: still nothing.
    choosers.back().choose (folder.getChildFile ("Take"));
    ASSERT_FALSE (alerts.empty());
    ASSERT_EQ (alerts.back().options.getTitle(), "Recording Format");
    expectWaiting ("the format question open");

    // Answered: the recorder runs, then REC lights.
    console->onRecordingFormatChosen (1);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());
    EXPECT_TRUE (rec.getToggleState());
    EXPECT_GT (lampColours().red, 6);
    EXPECT_EQ (lampColours().amber, 0);
    EXPECT_TRUE (pumpUntil ([this] { return console->engine.sessionRecorder.framesTotal() > 4800; }))
        << "the device's audio is being written";
    saveRec ("rec_lamp_recording.png");

    ASSERT_TRUE (clickWhereSeen (rec));
    EXPECT_FALSE (console->engine.sessionRecorder.recording());
    EXPECT_EQ (alerts.back().options.getTitle(), "Recording Saved");
    expectIdle ("stopped");
}

TEST_F (ConsoleRecLampJackTest, EveryWayOutOfTheDialogsLeavesRecDark)
{
    auto& rec = console->recButton;
    const auto folder = TestEnvironment::makeTempFolder ("rec-lamp-cancel");

    // The save dialog cancelled.
    ASSERT_TRUE (clickWhereSeen (rec));
    expectWaiting ("the save dialog open");
    choosers.back().choose (juce::File());
    expectIdle ("the save dialog cancelled");

    // The format question cancelled.
    ASSERT_TRUE (clickWhereSeen (rec));
    choosers.back().choose (folder.getChildFile ("Cancelled"));
    console->onRecordingFormatChosen (0);
    expectIdle ("the format question cancelled");

    // A second press while the dialog is open withdraws REC; the late answer starts nothing.
    ASSERT_TRUE (clickWhereSeen (rec));
    ASSERT_TRUE (clickWhereSeen (rec));
    expectIdle ("REC pressed again");
    choosers.back().choose (folder.getChildFile ("Late"));
    expectIdle ("the dialog answered after REC was withdrawn");
    EXPECT_FALSE (console->engine.sessionRecorder.recording());

    // A file that cannot be created: REC stays dark and says why.
    ASSERT_TRUE (clickWhereSeen (rec));
    choosers.back().choose (folder.getChildFile ("missing").getChildFile ("Take"));
    console->onRecordingFormatChosen (1);
    expectIdle ("the recorder could not start");
    EXPECT_EQ (alerts.back().options.getTitle(), "Recording Failed");

    // Stems ask no format: they light REC as soon as they run.
    console->recordingMode = 1;
    ASSERT_TRUE (clickWhereSeen (rec));
    expectWaiting ("the stems' save dialog open");
    choosers.back().choose (folder.getChildFile ("Band"));
    EXPECT_TRUE (console->engine.stemRecorder.anyRecording());
    EXPECT_TRUE (rec.getToggleState());
    EXPECT_GT (lampColours().red, 6);
}

TEST_F (ConsoleRecLampJackTest, ATakeTheDiskRefusesShowsTheFaultInsteadOfThePulse)
{
    auto& rec = console->recButton;
    const auto folder = TestEnvironment::makeTempFolder ("rec-lamp-fault");

    ASSERT_TRUE (clickWhereSeen (rec));
    choosers.back().choose (folder.getChildFile ("Full"));
    console->onRecordingFormatChosen (1);
    ASSERT_TRUE (console->engine.sessionRecorder.recording());

    {
        // The device's own audio fills the file up to the limit, and the disk refuses the rest.
        FileSizeLimit limit (200000);
        ASSERT_TRUE (pumpUntil ([this] { return console->recordingFault; }));
    }

    EXPECT_EQ (alerts.back().options.getTitle(), "Recording Stopped");
    EXPECT_FALSE (rec.getToggleState());
    EXPECT_GT (lampColours().yellow, 20) << "REC shows the fault";

    // Steady, where the recording lamp pulses: two looks at it a while apart are the same.
    pointerAway();
    console->repaint();
    const auto first = snapshot (lampArea());
    pumpFor (300);
    console->repaint();
    const auto second = snapshot (lampArea());
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << "the lamp pulses at " << x << ", " << y;
    saveRec ("rec_lamp_fault.png");

    // The next press begins a new take, and the mark goes.
    ASSERT_TRUE (clickWhereSeen (rec));
    EXPECT_FALSE (console->recordingFault);
    expectWaiting ("the next take's save dialog open");
    choosers.back().choose (juce::File());
    expectIdle ("the next take cancelled");
}

TEST_F (ConsoleRecLampJackTest, EveryRoadThatEndsATakeWithoutAPressLeavesRecDark)
{
    auto& rec = console->recButton;
    const auto folder = TestEnvironment::makeTempFolder ("rec-lamp-roads");
    SmallDisk smallDisk (2);
    for (auto& station : console->radioStations)
        station.streamUrl = "http://127.0.0.1:9/";

    // How REC looks off, with the pointer where the presses leave it.
    ASSERT_TRUE (clickWhereSeen (rec));
    choosers.back().choose (juce::File());
    expectIdle ("before any take");
    const auto dark = buttonAwayFromLamp();

    enum class Road { fileSizeLimit, fullTmpfs, lostFolderThenRefused, lostDevice, radioMode };
    const struct Case { const char* what; Road road; bool faultMark; } cases[] = {
        { "the disk refuses data (file size limit)", Road::fileSizeLimit,         true },
        { "the disk is full (tmpfs)",                Road::fullTmpfs,             true },
        { "the folder went, no rescue, then refused", Road::lostFolderThenRefused, true },
        { "the audio device goes",                   Road::lostDevice,            true },
        { "radio mode comes on",                     Road::radioMode,             false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.road == Road::fullTmpfs && ! smallDisk.isMounted())
            continue;   // no mount without root; the file size limit stands in for it

        const auto drive = folder.getChildFile ("Drive");
        ASSERT_TRUE (drive.createDirectory());
        const auto blocked = folder.getChildFile ("plain.txt");
        ASSERT_TRUE (blocked.replaceWithText ("x"));
        console->engine.sessionRecorder.setRescueFolders ({ blocked.getChildFile ("Recordings") });

        ASSERT_TRUE (clickWhereSeen (rec));
        choosers.back().choose ((c.road == Road::fullTmpfs ? smallDisk.folder() : drive).getChildFile ("Take"));
        console->onRecordingFormatChosen (1);
        ASSERT_TRUE (console->engine.sessionRecorder.recording());
        ASSERT_TRUE (pumpUntil ([this] { return console->engine.sessionRecorder.framesTotal() > 4800; }));
        ASSERT_TRUE (pumpUntil ([this] { return console->recTimeLabel.isVisible() && console->recTimeLabel.getText().isNotEmpty(); }));

        const auto told = alerts.size();
        std::optional<FileSizeLimit> limit;

        switch (c.road)
        {
            case Road::fileSizeLimit:
                limit.emplace ((rlim_t) 200000);
                break;

            case Road::fullTmpfs:
                break;

            case Road::lostFolderThenRefused:
                ASSERT_TRUE (drive.deleteRecursively());
                ASSERT_TRUE (pumpUntil ([&] { return alerts.size() > told && alerts.back().options.getTitle() == "Recording At Risk"; }));
                EXPECT_TRUE (rec.getToggleState()) << "the take goes on while the system holds it";
                limit.emplace ((rlim_t) 100000);
                break;

            case Road::lostDevice:
                // Looked at before the engine's reopening of a device runs.
                console->engine.deviceManager.closeAudioDevice();
                console->timerTick();
                break;

            case Road::radioMode:
                console->radioModeOn (0);
                break;
        }

        ASSERT_TRUE (pumpUntil ([this] { return ! console->engine.sessionRecorder.recording(); }));
        limit.reset();
        EXPECT_EQ (alerts.back().options.getTitle(), c.road == Road::radioMode ? "Recording Saved" : "Recording Stopped");
        if (c.road == Road::lostDevice)
        {
            EXPECT_TRUE (alerts.back().options.getMessage().startsWith ("The audio device stopped")) << alerts.back().options.getMessage();
            EXPECT_TRUE (pumpUntil ([this] { return console->engine.deviceManager.getCurrentAudioDevice() != nullptr; }))
                << "the engine opens a device again";
        }

        // Dark as when idle, the time gone; a take the disk cut short keeps only a steady mark.
        EXPECT_FALSE (rec.getToggleState());
        EXPECT_FALSE (console->recTimeLabel.isVisible());
        EXPECT_EQ (console->recordingFault, c.faultMark);
        pumpFor (250);
        const auto lamp = lampColours();
        EXPECT_EQ (lamp.red, 0) << "nothing of the recording lamp";
        EXPECT_EQ (lamp.yellow > 20, c.faultMark);
        if (! c.faultMark)
            EXPECT_EQ (lamp.amber, 0);
        EXPECT_EQ (pixelsThatDiffer (buttonAwayFromLamp(), dark), 0) << "REC is not lit";

        if (c.road == Road::fileSizeLimit)
            saveRec ("rec_lamp_after_disk_stop.png");
        if (c.road == Road::radioMode)
            saveRec ("rec_lamp_after_radio_stop.png");

        if (c.road == Road::radioMode)
        {
            console->radioModeOff();
            console->engine.radio.stop();
        }

        // The next press begins a new take: its save dialog opens, and the mark goes.
        const auto chooserCount = choosers.size();
        const auto alertCount = alerts.size();
        ASSERT_TRUE (clickWhereSeen (rec));
        EXPECT_EQ (choosers.size(), chooserCount + 1);
        EXPECT_EQ (alerts.size(), alertCount);
        expectWaiting ("the next take's save dialog open");
        choosers.back().choose (juce::File());
        expectIdle ("the next take cancelled");

        drive.deleteRecursively();
        smallDisk.folder().getChildFile ("Take.wav").deleteFile();
    }
}
