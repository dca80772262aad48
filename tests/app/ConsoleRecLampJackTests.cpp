#include "ConsoleOnJack.h"

#include "support/FileSizeLimit.h"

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
    EXPECT_TRUE (rec.getToggleState());
    EXPECT_GT (lampColours().yellow, 20) << "REC shows the fault";

    // Steady, where the recording lamp pulses: two looks at it a while apart are the same.
    console->repaint();
    const auto first = snapshot (lampArea());
    pumpFor (300);
    console->repaint();
    const auto second = snapshot (lampArea());
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << "the lamp pulses at " << x << ", " << y;
    saveRec ("rec_lamp_fault.png");

    ASSERT_TRUE (clickWhereSeen (rec));
    EXPECT_FALSE (console->recordingFault);
    expectIdle ("the fault released");
}
