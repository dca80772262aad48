/*
 * Drives the console's held and toggled gestures (KILL, INF, DUB IT, THROW) through the deck
 * strips and checks what arrives in the engine: crossover kills, echo hold and glide, reverb sends
 * and wet level. The later tests do the same for the header's cue, vinyl and deck-view controls
 * and for the microphone warning. Much of this happens in delayed steps or timer ticks on the
 * message loop, so a test sets a state, triggers the gesture and pumps until the engine shows the
 * result. Elapsed times are checked against lower bounds, which a slow machine cannot break.
 */
#include "app/MainComponent.h"
#include "app/TailWatcher.h"

#include "AppTestSupport.h"
#include "engine/DeviceTestHelpers.h"
#include "lookandfeel/KnobComponent.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/SamplePadFile.h"
#include "persistence/SettingsFile.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    // Milliseconds with a fraction, from a running counter: the difference of two readings has a
    // meaning, a single reading has none.
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
}

/** A real console, off the desktop: the gestures need only the message loop. */
class ConsoleGestureTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        // Before the console is built, so that no settings saved by an earlier test are there when
        // it starts.
        SettingsFile::defaultLocation().deleteFile();
        console = std::make_unique<MainComponent>();
        // An empty hook, so that no test opens a browser.
        console->openWebPage = [] (const juce::URL&) {};
    }

    void TearDown() override
    {
        console.reset();
        // The count of pending steps is static and outlives the console. A step left over here
        // would still be counted in the next test and hold up its stepsDone().
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        SamplePadFile::getSamplePadsFile().deleteFile();
    }

    /** Until every step the console has scheduled, DUB IT's among them, has had its turn. */
    bool stepsDone()           { return pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }, 20000); }

    AudioEngine& engine()      { return console->engine; }
    // Bands run from 0 to 3; KILL and DUB IT act on 2 and 3.
    bool killed (int band)     { return engine().crossover.bandKill[(size_t) band].load(); }
    // True only with both bands killed. Its negation still allows one of them to be killed, which
    // is why the checks after a release look at the two bands one by one.
    bool midHighKilled()       { return killed (2) && killed (3); }
    // INF and DUB IT share this one flag, so it tells that the loop is held, not which of them
    // holds it.
    bool holding()             { return engine().delay.hold.load(); }
    // Needs a living console: not to be called after console.reset().
    PlayerPanel& strip (int d) { return d == 0 ? *console->deck1Panel : *console->deck2Panel; }

    // Writes the sends straight into the engine, as the user's state that a throw has to give
    // back. The strips' own controls are not moved.
    void setReverbSends (bool on1, float level1, bool on2, float level2)
    {
        auto& r = engine().reverb;
        r.send1 = on1;
        r.sendLevel1 = level1;
        r.send2 = on2;
        r.sendLevel2 = level2;
    }

    // A failure is reported at a line in here, not at the caller's; the SCOPED_TRACE in the
    // callers' loops tells which case it was.
    void expectReverbSends (bool on1, float level1, bool on2, float level2)
    {
        auto& r = engine().reverb;
        EXPECT_EQ (r.send1.load(), on1);
        EXPECT_FLOAT_EQ (r.sendLevel1.load(), level1);
        EXPECT_EQ (r.send2.load(), on2);
        EXPECT_FLOAT_EQ (r.sendLevel2.load(), level2);
    }

    std::unique_ptr<MainComponent> console;
};

//==================================================================================================
TEST_F (ConsoleGestureTest, KillAndInfActOnTheCrossoverAndTheEchoLoop)
{
    // The toggle is set silently and the handler then called by hand, so it runs once and finds
    // the new state, as it would after a real click.
    strip (1).killButton.setToggleState (true, juce::dontSendNotification);
    strip (1).killButton.onClick();
    EXPECT_TRUE (midHighKilled());
    EXPECT_FALSE (killed (0) || killed (1));
    EXPECT_FALSE (strip (0).killButton.getToggleState()) << "the other strip's KILL is left as it is";

    strip (1).killButton.setToggleState (false, juce::dontSendNotification);
    strip (1).killButton.onClick();
    EXPECT_FALSE (killed (2) || killed (3));

    // INF off with no hold leaves the glide time alone.
    engine().delay.feedbackGlideSeconds = 0.4f;
    // 0.4 is neither the 0.05 that a hold sets nor the 2.2 that its end sets, so a write of either
    // would show.
    console->setEchoHold (false);
    EXPECT_FLOAT_EQ (engine().delay.feedbackGlideSeconds.load(), 0.4f);

    strip (0).infButton.setToggleState (true, juce::dontSendNotification);
    strip (0).infButton.onClick();
    EXPECT_TRUE (holding());
    EXPECT_FLOAT_EQ (engine().delay.feedbackGlideSeconds.load(), 0.05f);

    console->setEchoHold (false);
    EXPECT_FALSE (holding());
    EXPECT_FLOAT_EQ (engine().delay.feedbackGlideSeconds.load(), 2.2f);
}

TEST_F (ConsoleGestureTest, DubItWaitsOneEchoButAtLeast100MsThenKillsAndFreezes)
{
    struct Case { float delayMs; double killAfterMs; };

    // The wait is the larger of the delay time and 100 ms: 40 ms gives 100, 750 ms gives 750. The
    // two cases lie on either side of that floor.
    for (const auto& c : { Case { 40.0f, 100.0 }, Case { 750.0f, 750.0 } })
    {
        SCOPED_TRACE (c.delayMs);
        engine().delay.setDelayTimeMs (c.delayMs);
        engine().delay.send1Level = 0.25f;
        // Knob and engine start from the same 0.25, so the later 1.0 can only come from the press.
        strip (0).delaySendKnob->getSlider().setValue (0.25, juce::dontSendNotification);

        // Read before the press, so the measured time can never be shorter than the real wait.
        const auto start = nowMs();
        strip (0).setDubActive (true);
        EXPECT_TRUE (engine().delay.send1.load());
        EXPECT_FLOAT_EQ (engine().delay.send1Level.load(), 0.25f) << "the knob's level arrives one loop turn later";
        EXPECT_TRUE (pumpUntil ([&] { return engine().delay.send1Level.load() == 1.0f; }));

        // Stops at whichever comes first. Had the hold come before the kill, the wait would end
        // with the bands still open and the check of the order would fail.
        ASSERT_TRUE (pumpUntil ([&] { return midHighKilled() || holding(); }));
        EXPECT_GE (nowMs() - start, c.killAfterMs) << "not before its time";
        EXPECT_TRUE (midHighKilled()) << "the kill comes before the hold";
        ASSERT_TRUE (pumpUntil ([&] { return holding(); }));
        EXPECT_FLOAT_EQ (engine().delay.feedbackGlideSeconds.load(), 0.05f);

        // Off while holding: the loop goes with the long glide, the kill 60 ms after the release.
        const auto released = nowMs();
        strip (0).setDubActive (false);
        EXPECT_FALSE (engine().delay.send1.load());
        EXPECT_FLOAT_EQ (engine().delay.send1Level.load(), 1.0f) << "the send knob stays where it is";
        ASSERT_TRUE (pumpUntil ([&] { return ! holding(); }));
        EXPECT_FLOAT_EQ (engine().delay.feedbackGlideSeconds.load(), 2.2f);
        ASSERT_TRUE (pumpUntil ([&] { return ! killed (2) && ! killed (3); }));
        EXPECT_GE (nowMs() - released, 60.0);
    }
}

TEST_F (ConsoleGestureTest, DubItCancelledOrReleasedLeavesWhatItDidNotSet)
{
    engine().delay.setDelayTimeMs (40.0f);

    // Off before the first step: nothing happens at all.
    strip (1).setDubActive (true);
    // With a 40 ms delay the first step waits for the 100 ms floor, so after 20 ms it is still to
    // come.
    pumpFor (20);
    strip (1).setDubActive (false);
    // A cancelled step still has its turn on the loop; only after that do the checks show that it
    // did nothing.
    ASSERT_TRUE (stepsDone());
    EXPECT_FALSE (killed (2) || killed (3) || holding());
    EXPECT_FALSE (engine().delay.send2.load());

    // A later press on the other strip cancels the earlier sequence: only deck 2's completes, one
    // echo after its own press. Nothing runs between the look at the kills and the second press,
    // so the look shows that the first sequence had not acted by then; a machine that held the
    // test past the first step gets another go.
    engine().delay.setDelayTimeMs (400.0f);
    bool secondPressInTime = false;

    for (int attempt = 0; attempt < 5 && ! secondPressInTime; ++attempt)
    {
        strip (0).setDubActive (true);
        // The first sequence would kill 400 ms after its own press, about 250 ms after the second
        // one. If it were not cancelled, the kill would therefore come too early for the 400 ms
        // check below.
        pumpFor (150);
        secondPressInTime = ! midHighKilled();
        const auto secondPress = nowMs();

        if (secondPressInTime)
        {
            strip (1).setDubActive (true);
            ASSERT_TRUE (pumpUntil ([&] { return midHighKilled(); }));
            EXPECT_GE (nowMs() - secondPress, 400.0) << "one echo after the second press";
            ASSERT_TRUE (pumpUntil ([&] { return holding(); }));
            strip (1).setDubActive (false);
        }

        // Runs whether or not the second press was in time, and waits for the steps left over, so
        // that the next attempt starts with no kill and no hold.
        strip (0).setDubActive (false);
        ASSERT_TRUE (stepsDone());
        ASSERT_FALSE (killed (2) || killed (3) || holding());
    }

    // Fails when all five attempts were held up, as the cancelling was then never tested.
    EXPECT_TRUE (secondPressInTime);

    // A crossover-panel kill and an INF hold set before DUB IT survive its release.
    engine().delay.setDelayTimeMs (40.0f);
    // One of DUB IT's two bands is killed beforehand and the other left open, so the release has
    // to tell its own kill from the panel's.
    engine().crossover.setKill (2, true);
    console->setEchoHold (true);
    strip (0).setDubActive (true);
    // Waits on band 3, since band 2 is already killed and would say nothing about DUB IT.
    ASSERT_TRUE (pumpUntil ([&] { return killed (3); }));
    pumpFor (50);
    strip (0).setDubActive (false);
    ASSERT_TRUE (stepsDone());
    EXPECT_TRUE (killed (2)) << "the panel's kill";
    EXPECT_FALSE (killed (3)) << "DUB IT's own kill";
    EXPECT_TRUE (holding()) << "INF's hold";
}

TEST_F (ConsoleGestureTest, AResetEndsTheGesturesUnderWay)
{
    // DUB IT waiting for its first step, and a THROW held: then the console is reset.
    engine().delay.setDelayTimeMs (400.0f);
    strip (0).setDubActive (true);
    strip (1).setThrowActive (true);
    pumpFor (50);
    // Answers the confirmation directly with 1, the answer that carries out the reset, without
    // showing a box.
    console->resetConfirmationAnswered (1);
    // Taken right after the reset as the reference: neither a late step nor the release of the
    // throw may move the wet level from here.
    const auto wetAfterReset = engine().reverb.wetLevel.load();
    EXPECT_FALSE (console->isThrowHeld (1));
    EXPECT_FALSE (console->isTailWatcherRunning());
    EXPECT_FALSE (engine().reverb.dub.load()) << "the throw's dub colour goes with it";

    ASSERT_TRUE (stepsDone());
    EXPECT_FALSE (killed (2) || killed (3)) << "DUB IT's step came after the reset";
    EXPECT_FALSE (holding());
    EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), wetAfterReset);

    // Released after the reset, the buttons change nothing the reset set.
    strip (0).setDubActive (false);
    strip (1).setThrowActive (false);
    ASSERT_TRUE (stepsDone());
    EXPECT_FALSE (killed (2) || killed (3) || holding());
    EXPECT_FALSE (console->isTailWatcherRunning());
    EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), wetAfterReset);
}

//==================================================================================================
TEST_F (ConsoleGestureTest, ThrowRaisesTheWashAndRestoresTheWetOnlyAfterAQuietTail)
{
    struct Case { float wet, wetDuringThrow; int deck; };

    // A throw lifts the wet to at least 0.7 and never lowers it: 0.9 stays 0.9, 0.2 becomes 0.7.
    // Each case also uses a different strip.
    for (const auto& c : { Case { 0.9f, 0.9f, 0 }, Case { 0.2f, 0.7f, 1 } })
    {
        SCOPED_TRACE (c.wet);
        engine().reverb.wetLevel = c.wet;
        // The two decks differ in both switch and level, so a restore that mixed them up would
        // show.
        setReverbSends (false, 0.8f, true, 0.6f);

        strip (c.deck).setThrowActive (true);
        EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), c.wetDuringThrow);
        EXPECT_TRUE (engine().reverb.dub.load());
        expectReverbSends (true, 0.3f, true, 0.3f);   // either strip opens both decks' sends

        const auto released = nowMs();
        strip (c.deck).setThrowActive (false);
        EXPECT_FALSE (engine().reverb.dub.load());
        // The sends come back at the release itself; only the wet level waits for the tail.
        expectReverbSends (false, 0.8f, true, 0.6f);
        EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), c.wetDuringThrow) << "the tail decays at the raised wet";

        // Four quiet ticks of 150 ms: the framework may bring a new timer's first tick early, by
        // as much as its timer thread had already slept, but never the ones after it.
        ASSERT_TRUE (pumpUntil ([&] { return ! console->isTailWatcherRunning(); }));
        EXPECT_GE (nowMs() - released, 3 * 150.0);
        EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), c.wet);
    }
}

TEST_F (ConsoleGestureTest, OverlappingThrowsEndWithTheUsersLevels)
{
    // The user's wet of 0.2 lies below the 0.7 of a throw. If an overlapping throw took the raised
    // level for the user's, the test would end at 0.7.
    const auto startFresh = [this]
    {
        engine().reverb.wetLevel = 0.2f;
        setReverbSends (false, 0.8f, true, 0.6f);
    };
    const auto expectUsersLevelsAfterTheTail = [this]
    {
        // An ASSERT that fails in a lambda leaves the lambda only; the test itself goes on.
        ASSERT_TRUE (pumpUntil ([&] { return ! console->isTailWatcherRunning(); }));
        EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), 0.2f);
        expectReverbSends (false, 0.8f, true, 0.6f);
    };

    // Two quick throws: the second press comes while the first tail is being watched.
    startFresh();
    strip (0).setThrowActive (true);
    strip (0).setThrowActive (false);
    // Shorter than the 450 ms that a quiet tail needs at least, so the second press normally finds
    // the wet still raised.
    pumpFor (200);
    strip (0).setThrowActive (true);
    EXPECT_FALSE (console->isTailWatcherRunning()) << "a new press stops the pending watcher";
    strip (0).setThrowActive (false);
    expectUsersLevelsAfterTheTail();

    // Both strips held, released in either order.
    for (const auto firstReleased : { 0, 1 })
    {
        SCOPED_TRACE (firstReleased);
        startFresh();
        strip (0).setThrowActive (true);
        strip (1).setThrowActive (true);
        strip (firstReleased).setThrowActive (false);
        EXPECT_TRUE (engine().reverb.dub.load()) << "the other strip still holds the throw";
        expectReverbSends (true, 0.3f, true, 0.3f);
        // The other strip: 1 - 0 is 1, 1 - 1 is 0.
        strip (1 - firstReleased).setThrowActive (false);
        expectUsersLevelsAfterTheTail();
    }

    // A release of a strip that holds nothing changes nothing; a repeated press is not a new hold.
    startFresh();
    strip (1).setThrowActive (false);
    EXPECT_FALSE (console->isTailWatcherRunning());
    EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), 0.2f);
    expectReverbSends (false, 0.8f, true, 0.6f);

    strip (0).setThrowActive (true);
    // Holds are not counted: after two presses a single release must end the throw.
    strip (0).setThrowActive (true);
    strip (0).setThrowActive (false);
    EXPECT_FALSE (console->isThrowHeld (0));
    expectUsersLevelsAfterTheTail();
}

TEST_F (ConsoleGestureTest, TailWatcherNeedsFourQuietTicksInARow)
{
    SpringReverb reverb;
    reverb.prepare ({ 44100.0, 512, 2 });
    reverb.wetLevel = 0.7f;

    juce::AudioBuffer<float> block (2, 512), noise (2, 512);
    // A fixed seed gives the same noise in each run.
    juce::Random random (7);
    // At most 40 blocks, about 0.46 s of sound at 44.1 kHz, and fewer once the reverb is loud
    // enough.
    for (int i = 0; i < 40 && reverb.getOutputLevel() < 0.05f; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
                noise.setSample (ch, s, random.nextFloat() * 1.6f - 0.8f);
        block.clear();
        reverb.addSend (noise, 512, 1.0f);
        reverb.process (block);
    }
    // Without a loud tail the first tick below would prove nothing.
    ASSERT_GT (reverb.getOutputLevel(), TailWatcher::quietLevel);

    int finished = 0;
    // The last argument is the wet level that the watcher sets when the tail is over.
    TailWatcher watcher (reverb, nullptr, 0.2f);
    watcher.onFinished = [&] { ++finished; };
    // The message loop is not pumped from here on, so the ticks are just the calls made by hand
    // below.
    watcher.start();

    watcher.timerCallback();
    EXPECT_EQ (watcher.getQuietTicks(), 0);

    // Silence goes in until the tail has died away. The limit of 20000 blocks, some 232 s of
    // sound, keeps a reverb that never gets quiet from hanging the test.
    for (int i = 0; i < 20000 && reverb.getOutputLevel() >= TailWatcher::quietLevel; ++i)
    {
        block.clear();
        reverb.process (block);
    }
    ASSERT_LT (reverb.getOutputLevel(), TailWatcher::quietLevel);

    for (int tick = 0; tick < 3; ++tick)
        watcher.timerCallback();
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.7f) << "three quiet ticks are not enough";
    EXPECT_EQ (finished, 0);

    // The fourth quiet tick restores the wet, reports the end once and stops the watching.
    watcher.timerCallback();
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.2f);
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (watcher.isWatching());
}

TEST_F (ConsoleGestureTest, DestroyingTheConsoleWithStepsAndAWatcherPendingRunsNothing)
{
    engine().delay.setDelayTimeMs (40.0f);
    strip (0).setDubActive (true);
    strip (1).setThrowActive (true);
    strip (1).setThrowActive (false);
    ASSERT_TRUE (console->isTailWatcherRunning());

    // Deleted on purpose with DUB IT's steps and the tail watcher still pending. The reset in
    // TearDown then finds an empty pointer, which does no harm.
    console.reset();
    EXPECT_TRUE (stepsDone()) << "the steps still run, and the sanitizer reports any that reaches the deleted console";
}

//==================================================================================================
TEST_F (ConsoleGestureTest, HeaderCueVinylAndDeckViewActions)
{
    auto& c = *console;
    int cueMenus = 0;
    // Counts the requests for the menu instead of opening one.
    c.openCueDeviceMenu = [&] { ++cueMenus; };

    struct Case { int id, mode; bool split; int menus; };
    // A combo box reports only a change of its selection, so each row picks another id than the
    // row before it.
    for (const auto& row : { Case { 2, 1, true, 0 }, Case { 1, 0, false, 0 }, Case { 3, 2, false, 1 } })
    {
        SCOPED_TRACE (row.id);
        cueMenus = 0;
        // The synchronous notification runs the handler before the call returns, so the checks can
        // follow without pumping.
        c.cueModeBox.setSelectedId (row.id, juce::sendNotificationSync);
        EXPECT_EQ (engine().cueMode.load(), row.mode);
        EXPECT_EQ (engine().cueSplit.load(), row.split);
        EXPECT_EQ (cueMenus, row.menus);
    }

    c.cueDeviceButton.onClick();
    // One from the last row, whose count was not cleared, and one from the button.
    EXPECT_EQ (cueMenus, 2);

    c.vinylStopButton.setToggleState (false, juce::dontSendNotification);
    c.vinylStopButton.onClick();
    EXPECT_FALSE (c.vinylStopMode || engine().vinylStopMode.load() || c.audioMenus.vinylStopMode);

    c.twoDecksButton.onClick();
    EXPECT_FALSE (c.singleDeckMode);
    EXPECT_FALSE (c.deckContainer->singleDeck);
    c.oneDeckButton.onClick();
    EXPECT_TRUE (c.singleDeckMode && c.deckContainer->singleDeck);
}

TEST_F (ConsoleGestureTest, ExtDeviceWithTheCueDeviceRunningOpensNoMenu)
{
    FakeAudioDevice::Config phones;
    phones.name = "Phones";
    phones.numInputs = 0;
    // The fake list takes the place of the machine's own devices, so the test does not depend on
    // what is plugged in.
    useFakeDevices (engine().cueOutput.getDeviceManager(), { phones });
    ASSERT_TRUE (engine().cueOutput.openDevice ("Phones"));
    ASSERT_TRUE (pumpUntil ([&] { return engine().cueOutput.isRunning(); }));

    int cueMenus = 0;
    console->openCueDeviceMenu = [&] { ++cueMenus; };
    // The same choice as id 3 in the header test, which asked for the menu; here a cue device is
    // already running.
    console->cueModeSelected (3);
    EXPECT_EQ (engine().cueMode.load(), 2);
    EXPECT_EQ (cueMenus, 0);
}

TEST_F (ConsoleGestureTest, ARefusedCaptureDeviceShowsTheMicrophoneWarning)
{
    struct Shown { juce::MessageBoxIconType icon; juce::String title, message; };
    std::vector<Shown> shown;
    console->showInputWarning = [&] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        shown.push_back ({ icon, title, message });
    };

    FakeAudioDevice::Config broken;
    broken.name = "Broken";
    broken.numOutputs = 0;
    // The device is listed under its name but refuses to open.
    broken.failToOpen = true;
    useFakeDevices (engine().inputCapture.getDeviceManager(), { broken });
    engine().inputDeviceName = "Broken";

    engine().setMicEnabled (true);
    // The warning arrives through the message loop, not within the call that arms the input.
    ASSERT_TRUE (pumpUntil ([&] { return ! shown.empty(); }));
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (shown[0].title, "Microphone access is off");
    EXPECT_EQ (shown[0].message,
               "Zembrax can't use the mic or line input because microphone access is turned off.\n\n"
               "Open System Settings > Privacy & Security > Microphone, enable Zembrax, then arm the input again.");

    // Every refusal shows it again.
    engine().setLine1Enabled (true);
    EXPECT_TRUE (pumpUntil ([&] { return shown.size() == 2; }));
}

TEST_F (ConsoleGestureTest, TheMicrophoneWarningIsARealWarningBox)
{
    // Calls the engine's callback directly, with the warning hook left as the console set it, so
    // the real box appears.
    engine().onInputCaptureChanged();
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        // An alert is a window of its own, so it is looked for among the desktop's top-level
        // components.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert = a;
        return alert != nullptr;
    }));

    EXPECT_EQ (alert->getName(), "Microphone access is off");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    alert->exitModalState (0);
    // The end of a modal state is completed on the message loop, so the loop gets time for it
    // before the console goes.
    pumpFor (100);
}
