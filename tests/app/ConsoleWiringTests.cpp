/*
 * Builds a whole console and checks that its header, panels, drawers and engine are joined up.
 * Input goes in either as mouse events through a window or as direct calls of a panel's callbacks,
 * and the result is read from the engine's fields and from the other views that must follow.
 * Clicks need a console that is on the desktop and past its start-up time, while direct calls need
 * neither. TearDown destroys the console and waits for its pending steps, so that one test's
 * leftovers do not run into the next.
 */
#include "app/MainComponent.h"
#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"

#include "AppTestSupport.h"
#include "lookandfeel/DrawingHelpers.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SamplePadFile.h"
#include "persistence/SettingsFile.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/PlaylistTestFiles.h"
#include "playlist/TrackAnalysis.h"
#include "support/MessageThreadTest.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

namespace
{
    // The folder is made on the first call and then shared, so a file written by one test is there
    // for the next.
    juce::File fixtureFolder()
    {
        static const auto folder = TestEnvironment::makeTempFolder ("console_wiring");
        return folder;
    }

    // Writes the file once and hands back the existing one after that. Only the name decides: a
    // second call with the same name and another length gets the first file.
    juce::File toneFile (const juce::String& name, double seconds = 2.0)
    {
        const auto file = fixtureFolder().getChildFile (name);
        if (! file.existsAsFile())
            TestWav::write (file, TestWav::Signal {}, 2, seconds, 44100.0, 16);
        return file;
    }

    // JUCE keeps one flag for the component and one for its children. The clicks in these tests
    // land on children, so both must be on.
    bool takesClicks (const juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return self && children;
    }

    // Sends a move with no button down and then the button going down at the same point. The
    // header buttons act on mouse down, so this alone can run an action; the siren slots also need
    // release().
    void press (juce::Component& target)
    {
        AppTest::mouseEvent (target, target.getLocalBounds().getCentre(), {}, juce::Time::currentTimeMillis());
        AppTest::mouseEvent (target, target.getLocalBounds().getCentre(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::Time::currentTimeMillis());
    }

    // Ends a press() and has to follow it on the same target, or the button stays down for the
    // events after it.
    void release (juce::Component& target)
    {
        AppTest::mouseEvent (target, target.getLocalBounds().getCentre(), {}, juce::Time::currentTimeMillis());
    }

    // The target must be showing, since a hidden one gets no click through the window. A failed
    // ASSERT ends only this helper, and the test runs on into its own checks.
    void click (juce::Component& target)
    {
        ASSERT_TRUE (target.isShowing()) << target.getName();
        press (target);
        release (target);
    }

    /** A click on a panel's expand toggle, through the window. */
    void clickAt (juce::Component& panel, juce::Rectangle<int> area)
    {
        // The same move, press and release as in click(), but at the centre of a given area,
        // because the toggle is known only as a rectangle inside the panel.
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        AppTest::mouseEvent (panel, area.getCentre(), {}, juce::Time::currentTimeMillis());
        AppTest::mouseEvent (panel, area.getCentre(), mods, juce::Time::currentTimeMillis());
        AppTest::mouseEvent (panel, area.getCentre(), {}, juce::Time::currentTimeMillis());
    }

    // The area depends on the panel's state, so expanded is the state before the click and not the
    // one wanted: pass false to open a closed panel.
    void clickExpandToggle (juce::Component& panel, bool expanded)
    {
        clickAt (panel, expandToggleHitArea (panel, expanded));
    }
}

class ConsoleWiringTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        // Both files go before a console exists. Pads are loaded while it is built, so a pad file
        // left by an earlier test would fill slots that the next one expects to be empty.
        SettingsFile::defaultLocation().deleteFile();
        SamplePadFile::getSamplePadsFile().deleteFile();
    }

    void TearDown() override
    {
        console.reset();
        // getPendingSteps() is static, so it can still be polled once the console is gone.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        SamplePadFile::getSamplePadsFile().deleteFile();
    }

    // The page opener is replaced by an empty function, so no test starts a browser. The console
    // is not on the desktop yet, which is enough for tests that call its callbacks.
    MainComponent& makeConsole()
    {
        console = std::make_unique<MainComponent>();
        console->openWebPage = [] (const juce::URL&) {};
        return *console;
    }

    /** On the desktop and past the start-up time in which the console ignores clicks. */
    MainComponent& makeClickableConsole (int height = 800)
    {
        auto& c = makeShownConsole (height);
        // gtest allows ASSERT only in functions returning void, so a timeout is reported here and
        // the test still goes on.
        EXPECT_TRUE (pumpUntil ([&] { return takesClicks (c); }));
        return c;
    }

    // The console may still be ignoring clicks when this returns; makeClickableConsole() waits for
    // that to end. The width is fixed, while the height decides how many rows can stay expanded.
    MainComponent& makeShownConsole (int height = 800)
    {
        auto& c = makeConsole();
        c.setSize (1440, height);
        c.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        c.setTopLeftPosition (0, 0);
        c.setVisible (true);
        return c;
    }

    // The flag is set first because applyDeckViewMode() works from it. The console starts with 1
    // DECK lit, and click() on a control of deck 2 fails unless that deck is showing.
    void showBothDecks()
    {
        console->singleDeckMode = false;
        console->applyDeckViewMode();
    }

    // Held here so that a test can destroy its console early; the reset in TearDown then does
    // nothing.
    std::unique_ptr<MainComponent> console;
};

//==================================================================================================
TEST_F (ConsoleWiringTest, HeaderControlsCarryTheirCaptionsTooltipsAndIds)
{
    auto& c = makeClickableConsole();

    // Each row refers to a button inside the console, so the table is good only as long as that
    // console lives.
    struct Row
    {
        juce::TextButton& button;
        const char* caption;
        const char* tooltip;
        const char* midiParam;
        // A button with toggles false does not flip on a click. Its lit state comes from its
        // action, as the PLAYLIST and MASTER clicks further down show.
        bool header, toggles;
    };

    const Row rows[] {
        { c.playlistButton, "PLAYLIST", "Show/hide the playlist panel", "view_playlist", true, false },
        { c.masterButton, "MASTER", "Show/hide the master output panel (stereo VU meters + master gain)", "", true, false },
        { c.initButton, "INIT", "Reset everything to factory defaults (loaded tracks, samples, all settings)", "", false, false },
        { c.playlistArrowButton, "^", "Pop out this section into its own window.", "", false, false },
        { c.settingsButton, "SETTINGS", "Settings: Audio, MIDI, Key Assignments, Theme", "", true, false },
        { c.midiLearnButton, "MIDI LEARN", "MIDI Learn: press, then click any knob or button to assign a controller", "", true, true },
        { c.keyAssignButton, "KEY ASSIGN", "Key Assign: press, click any button, then press a keyboard key to assign it", "", true, true },
        { c.micButton, "MIC", "Microphone / External Input settings", "", true, true },
        { c.lineButton, "LINE", "Line / stereo input settings", "", true, true },
        { c.themeButton, "THEME", "UI colour theme", "", true, false },
        { c.oneDeckButton, "1 DECK", "Single deck mode - full width player", "view_1deck", true, true },
        { c.twoDecksButton, "2 DECKS", "Two deck mode - side-by-side players for mixing", "view_2decks", true, true },
        { c.vinylStopButton, "VINYL STOP MODE", "Vinyl stop mode: STOP button plays a vinyl deceleration effect", "", false, true },
        { c.cueDeviceButton, "CUE DEV", "Choose the cue / pre-listen output device.", "", false, false },
        { c.extInButton, "EXT IN", "Open the external input panel (mic / line settings).", "", false, true },
        { c.recButton, "REC", "Record master output to WAV file (click for options)", "", true, true },
        { c.radioButton, "RADIO", "Switch Deck 1 to internet radio streaming mode", "", true, false },
        { c.audioSetupButton, "AUDIO SETUP", "Audio device settings", "", true, false },
        { c.sessionButton, "SESSION", "Save/Load complete app session (EQ, Crossover, Siren, FX, etc.)", "", true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.caption);
        EXPECT_EQ (row.button.getButtonText(), row.caption);
        EXPECT_EQ (row.button.getTooltip(), row.tooltip);
        EXPECT_EQ (row.button.getProperties()["midiParam"].toString(), row.midiParam);
        // Compared as two booleans, so a row with header false fails if its button does carry that
        // ID.
        EXPECT_EQ (row.button.getComponentID() == "header", row.header);
        EXPECT_EQ (row.button.getClickingTogglesState(), row.toggles);
        EXPECT_TRUE (row.button.getTriggeredOnMouseDown());
    }

    EXPECT_EQ (c.cueModeBox.getTooltip(), "Cue mode: how the cue / pre-listen bus is routed.");
    EXPECT_EQ (c.cueModeBox.getNumItems(), 3);
    // Items are looked up from 0, so this is the second of three, in line with the engine's
    // cueMode 1 that the cue test calls split.
    EXPECT_EQ (c.cueModeBox.getItemText (1), "SPLIT L/R");

    EXPECT_EQ (c.recButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffcc2020));
    EXPECT_EQ (c.recButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffaa4444));
    EXPECT_EQ (c.sessionButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffff9800));
    EXPECT_EQ (c.radioButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff000000));
    EXPECT_EQ (c.masterButton.findColour (juce::TextButton::buttonOnColourId), juce::Colours::white);
    EXPECT_EQ (c.recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcc2020));
    EXPECT_FALSE (c.recTimeLabel.isVisible());

    // Start states, without their actions having run.
    EXPECT_TRUE (c.oneDeckButton.getToggleState());
    EXPECT_TRUE (c.vinylStopButton.getToggleState());
    // The button was lit without running its action, so the engine's own flag has to be checked as
    // well.
    EXPECT_TRUE (c.engine.vinylStopMode.load());
    EXPECT_EQ (c.cueModeBox.getSelectedId(), 1);

    // These controls exist and are wired, but the header gives them no room, so their bounds stay
    // empty.
    for (auto* unplaced : std::initializer_list<juce::Component*> { &c.initButton, &c.themeButton, &c.audioSetupButton,
                                                                    &c.vinylStopButton, &c.cueModeBox, &c.cueDeviceButton,
                                                                    &c.extInButton })
        EXPECT_TRUE (unplaced->getBounds().isEmpty()) << unplaced->getName();

    click (c.twoDecksButton);
    EXPECT_TRUE (c.twoDecksButton.getToggleState());
    EXPECT_FALSE (c.oneDeckButton.getToggleState()) << "one radio group";

    // PLAYLIST and MASTER show what their actions did: lit while their drawer is open, and a
    // second click closes it again.
    const auto playlistOpen = [&c] { return c.playlistDrawer != nullptr && c.playlistDrawer->isOpen; };
    // The drawer may not exist before the first click, so the pointer is tested before isOpen is
    // read.
    const auto masterOpen = [&c] { return c.audioMenus.masterDrawer != nullptr && c.audioMenus.masterDrawer->isOpen; };

    for (auto [b, drawerOpen] : { std::pair<juce::TextButton*, std::function<bool()>> { &c.playlistButton, playlistOpen },
                                  std::pair<juce::TextButton*, std::function<bool()>> { &c.masterButton, masterOpen } })
    {
        click (*b);
        EXPECT_TRUE (drawerOpen() && b->getToggleState()) << b->getButtonText();
        click (*b);
        // Fails if either one is left on: a lit button over a closed drawer is as wrong as an open
        // drawer with a dark button.
        EXPECT_FALSE (drawerOpen() || b->getToggleState()) << b->getButtonText();
    }

    // isOpen is already false after the click, but a drawer may stay visible for a while as it
    // closes. The test waits for that before it goes on to the next click and the picture.
    EXPECT_TRUE (pumpUntil ([&c] { return ! c.playlistDrawer->isVisible() && ! c.audioMenus.masterDrawer->isVisible(); }));

    click (c.radioButton);
    EXPECT_FALSE (c.radioButton.getToggleState()) << "a click alone never lights RADIO";

    PanelTest::saveScreenshot (c.createComponentSnapshot ({ 0, 0, c.getWidth(), MainComponent::headerHeight }),
                               "ConsoleWiring_header.png");
}

//==================================================================================================
TEST_F (ConsoleWiringTest, CueIsExclusiveAndPlayStopsTheOtherDeckUnlessACueRoutesIt)
{
    auto& c = makeShownConsole();
    showBothDecks();
    pumpFor (50);

    // A loaded machine can take longer than the delay to build and show the console.
    if (! takesClicks (c))
    {
        click (c.deck1Panel->cueButton);
        EXPECT_FALSE (c.engine.cueDeck1.load()) << "the console ignores clicks for its first 2.5 s";
    }

    ASSERT_TRUE (pumpUntil ([&] { return takesClicks (c); }));

    ASSERT_TRUE (c.engine.deck1Player.loadFile (toneFile ("deck1.wav").getFullPathName()));
    ASSERT_TRUE (c.engine.deck2Player.loadFile (toneFile ("deck2.wav").getFullPathName()));

    click (c.deck1Panel->cueButton);
    EXPECT_TRUE (c.engine.cueDeck1.load());
    click (c.deck2Panel->cueButton);
    EXPECT_TRUE (c.engine.cueDeck2.load());
    EXPECT_FALSE (c.engine.cueDeck1.load()) << "CUE on deck 2 takes deck 1's off";
    EXPECT_FALSE (c.deck1Panel->cueButton.getToggleState());

    // deck1Brakes and deck1Fades are the two ways deck 1 can be stopped when deck 2 starts: the
    // vinyl brake sets deck1Stopping, the plain stop starts a fade to pause. With both false, deck
    // 1 plays on.
    struct Case
    {
        const char* name;
        int cueMode;
        bool deck2Cued, vinyl;
        bool deck1Brakes, deck1Fades;
    };

    // In split mode a cued deck 2 leaves deck 1 alone. With cueMode 0 its cue flag no longer
    // counts, so deck 1 is stopped, here by the brake. Split with nothing cued stops it too, and
    // without vinyl stop that is a fade.
    for (const auto& k : { Case { "split, deck 2 cued", 1, true, true, false, false },
                           Case { "cue off, vinyl stop", 0, true, true, true, false },
                           Case { "split, nothing cued, no vinyl stop", 1, false, false, false, true } })
    {
        SCOPED_TRACE (k.name);
        c.engine.cueMode.exchange (k.cueMode);
        c.engine.cueDeck2.exchange (k.deck2Cued);
        c.engine.vinylStopMode.exchange (k.vinyl);
        c.engine.playDeck1();
        ASSERT_TRUE (c.engine.deck1Player.isPlaying());
        // PLAY may still be lit from the case before, and a click would then turn it off. It is
        // put out without a notification, so its action does not run here.
        c.deck2Panel->playButton.setToggleState (false, juce::dontSendNotification);

        click (c.deck2Panel->playButton);

        EXPECT_TRUE (c.engine.deck2Player.isPlaying());
        EXPECT_EQ (c.engine.deck1Stopping.load(), k.deck1Brakes);
        EXPECT_EQ (c.engine.deck1Player.fadeState.load() == AudioFilePlayer::fadeToPause, k.deck1Fades);
    }
}

TEST_F (ConsoleWiringTest, SirenSlotsPlayTheirSoundAndFallBackToFactorySounds)
{
    auto& c = makeClickableConsole();
    auto& panel = *c.sirenPanel;
    // Slots count from 0 in the code and from 1 on the buttons, so S3 is index 2.
    auto& s3 = c.deck1Panel->sirenSlotButtons[2];

    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE (panel.slots[(size_t) slot].filled) << "slot " << slot;

    // A press on an emptied slot falls back to the factory sound of the same index, here
    // table()[2].
    panel.slots[2].filled = false;
    press (s3);
    EXPECT_EQ (panel.currentPresetName, juce::String (SirenFactoryPreset::table()[2].name));
    EXPECT_TRUE (c.engine.siren.gate.load());
    release (s3);
    EXPECT_FALSE (c.engine.siren.gate.load()) << "the release closes the gate";

    // S3 now holds what plays (SET S3 shows on the expanded siren); another sound, then S3
    // brings it back.
    clickAt (panel, panel.expandToggleArea());
    ASSERT_TRUE (panel.expanded);
    click (*panel.setSlotButtons[2]);
    ASSERT_TRUE (panel.slots[2].filled);
    const auto storedPitch = c.engine.siren.pitch.load();
    panel.applyFactoryPreset (20);
    // The new preset must move the pitch away from the stored one, or the press on S3 below would
    // prove nothing.
    ASSERT_NE (c.engine.siren.pitch.load(), storedPitch);
    press (s3);
    EXPECT_FLOAT_EQ (c.engine.siren.pitch.load(), storedPitch);
    release (s3);

    // Storing slot 1 flashes S2 on both strips for 1100 ms, counted from within the click.
    const auto before = juce::Time::getMillisecondCounter();
    click (*panel.setSlotButtons[1]);
    const auto after = juce::Time::getMillisecondCounter();
    for (auto* strip : { c.deck1Panel.get(), c.deck2Panel.get() })
    {
        EXPECT_EQ (strip->flashingSirenSlot, 1);
        // The flash starts somewhere between the two clock readings, so its end lies between
        // before + 1100 and after + 1100. An exact value would fail on a slow machine.
        EXPECT_GE (strip->sirenSlotFlashEndMs, before + 1100);
        EXPECT_LE (strip->sirenSlotFlashEndMs, after + 1100);
    }

    // Slots outside 0..3 are ignored.
    const auto pitch = c.engine.siren.pitch.load();
    // -1 and 4 are the nearest values outside the range. A press let through would open the gate,
    // which the check after the loop would catch.
    for (int slot : { -1, 4 })
    {
        c.deck1Panel->onSirenSlotPressed (slot);
        c.deck1Panel->onSirenSlotStore (slot);
    }
    EXPECT_FALSE (c.engine.siren.gate.load());
    EXPECT_FLOAT_EQ (c.engine.siren.pitch.load(), pitch);
}

TEST_F (ConsoleWiringTest, PadDropsLoadRefreshAndWriteThePadFile)
{
    auto& c = makeConsole();
    const auto sample = toneFile ("pad.wav", 0.5);
    const auto padsFile = SamplePadFile::getSamplePadsFile();

    c.deck1Panel->padButtons[2].filesDropped ({ sample.getFullPathName() }, 5, 5);
    // The load and the write may both finish after the drop returns, so the test waits for the
    // loaded flag and for the file.
    ASSERT_TRUE (pumpUntil ([&] { return c.engine.pads.slots[2].loaded.load() && padsFile.existsAsFile(); }));

    // The drop went to deck 1's strip, but both strips show the engine's pads, so both must have
    // lost the empty label.
    for (auto* strip : { c.deck1Panel.get(), c.deck2Panel.get() })
        EXPECT_NE (strip->padButtons[2].label, PlayerPanel::SamplePadButton::emptyLabel);

    // A second engine reads the file by itself, which proves that the pad was saved and not merely
    // loaded. Slot 3 got no sample and has to come back empty.
    SamplePadEngine readBack;
    ASSERT_TRUE (SamplePadFile::load (padsFile, readBack));
    EXPECT_TRUE (readBack.slots[2].loaded.load());
    EXPECT_FALSE (readBack.slots[3].loaded.load());

    // The time is compared and not the contents, which would look the same after a needless
    // rewrite.
    const auto written = padsFile.getLastModificationTime();
    c.deck2Panel->padButtons[3].filesDropped ({ fixtureFolder().getChildFile ("missing.wav").getFullPathName() }, 5, 5);
    // Nothing reports that the file was refused, so late work gets 200 ms to show itself.
    pumpFor (200);
    EXPECT_FALSE (c.engine.pads.slots[3].loaded.load());
    EXPECT_EQ (padsFile.getLastModificationTime(), written) << "a missing file changes nothing";

    // Pads outside 0..7 are ignored; a trigger starts a loaded pad from its start.
    for (int pad : { -1, 8 })
    {
        // There are eight pads against four siren slots, so 7 is the last valid index and 8 the
        // first ignored one.
        c.deck1Panel->onPadTriggered (pad);
        c.deck1Panel->onPadCleared (pad);
        c.deck1Panel->onPadFileDropped (pad, sample.getFullPathName());
    }
    c.deck1Panel->onPadTriggered (2);
    EXPECT_TRUE (c.engine.pads.slots[2].playing.load());
    EXPECT_EQ (c.engine.pads.slots[2].position.load(), 0);

    // Cleared through deck 2 and checked on deck 1: the pad belongs to the engine, not to the
    // strip that was used.
    c.deck2Panel->onPadCleared (2);
    EXPECT_FALSE (c.engine.pads.slots[2].loaded.load());
    EXPECT_EQ (c.deck1Panel->padButtons[2].label, PlayerPanel::SamplePadButton::emptyLabel);
}

TEST_F (ConsoleWiringTest, PadsKeptFromTheLastRunShowOnEveryPadViewAtStartUp)
{
    // Plays the part of the last session. It has to save before makeConsole(), because the pads
    // are expected to be loaded as soon as that returns.
    SamplePadEngine lastRun;
    ASSERT_TRUE (lastRun.loadPadSample (5, toneFile ("kept.wav", 0.5).getFullPathName()));
    ASSERT_TRUE (SamplePadFile::save (SamplePadFile::getSamplePadsFile(), lastRun));

    auto& c = makeConsole();
    ASSERT_TRUE (c.engine.pads.slots[5].loaded.load());

    EXPECT_EQ (c.samplePadPanel->padButtons[5]->label, c.engine.pads.slots[5].name);
    for (auto* strip : { c.deck1Panel.get(), c.deck2Panel.get() })
        EXPECT_NE (strip->padButtons[5].label, PlayerPanel::SamplePadButton::emptyLabel);

    // Pad 4 was left empty, so a label that differs from its label cannot be the text of an empty
    // pad.
    EXPECT_NE (c.samplePadPanel->padButtons[5]->label, c.samplePadPanel->padButtons[4]->label);
}

TEST_F (ConsoleWiringTest, StripLevelsAndSendsReachTheEngine)
{
    auto& c = makeConsole();
    auto& strip2 = *c.deck2Panel;

    // The strip asks for its levels through callbacks, so a value stored in the engine is there at
    // the next call, with no tick or message between.
    c.engine.deck2LevelL.store (0.25f);
    c.engine.deck2LevelR.store (0.75f);
    EXPECT_FLOAT_EQ (strip2.getDeckLevelLeft(), 0.25f);
    EXPECT_FLOAT_EQ (strip2.getDeckLevelRight(), 0.75f);

    // Pad volume and pad send are held to 0..1: 1.7 becomes 1 and -0.5 becomes 0.
    strip2.onPadVolumeChanged (1.7f);
    EXPECT_FLOAT_EQ (c.engine.pads.masterVolume.load(), 1.0f);
    strip2.onPadDelaySendChanged (-0.5f);
    EXPECT_FLOAT_EQ (c.engine.padDelaySend.load(), 0.0f);
    // The knob is set without a notification, so only the toggle can carry 0.3 to the engine.
    // Switched on it sends the knob's value, switched off it sends 0.
    strip2.padDelaySendKnob->getSlider().setValue (0.3, juce::dontSendNotification);
    strip2.onPadDelaySendToggled (true);
    EXPECT_FLOAT_EQ (c.engine.padDelaySend.load(), 0.3f);
    strip2.onPadDelaySendToggled (false);
    EXPECT_FLOAT_EQ (c.engine.padDelaySend.load(), 0.0f);

    // 9.0 is cut to 3.0 on deck 2's phaser alone. Each deck has its own, unlike the delay, whose
    // time and feedback are shared by both strips.
    strip2.onPhaserRateChanged (9.0f);
    EXPECT_FLOAT_EQ (c.engine.deck2Phaser.getRate(), 3.0f);
    EXPECT_FLOAT_EQ (c.engine.deck1Phaser.getRate(), 0.2f);

    c.deck1Panel->onRadioVolumeChanged (1.4f);
    EXPECT_FLOAT_EQ (c.engine.radioGain.load(), 1.0f);

    // The delay time: clamped, the other strip and the echo panel follow.
    c.deck1Panel->onDelayTimeChanged (5000.0f);
    EXPECT_FLOAT_EQ (c.engine.delay.delayMs.load(), 2000.0f);
    // 640 lies inside the range, so the engine and the echo panel's knob both get it unchanged,
    // where 5000 was cut to 2000.
    c.deck1Panel->onDelayTimeChanged (640.0f);
    EXPECT_FLOAT_EQ (c.engine.delay.delayMs.load(), 640.0f);
    EXPECT_DOUBLE_EQ (c.delayPanel->timeKnob->getSlider().getValue(), 640.0);
    c.delayPanel->onFeedbackChanged (0.6f);
    EXPECT_FLOAT_EQ (c.engine.delay.feedback.load(), 0.6f);
    // 0.6f is widened to a double here, the same value the knob was given. The strips are compared
    // with the double 0.6 instead, which is about 2.4e-8 away, hence the tolerance there.
    EXPECT_DOUBLE_EQ (c.delayPanel->feedbackKnob->getSlider().getValue(), 0.6f);
    for (auto* strip : { c.deck1Panel.get(), &strip2 })
        EXPECT_NEAR (strip->delayKnob->getSlider().getValue(), 0.6, 1.0e-6) << "both strips follow the panel";

    c.delayPanel->onBandsChanged (true, false, true);
    EXPECT_TRUE (strip2.delayBandLowButton.getToggleState());
    EXPECT_FALSE (strip2.delayBandMidButton.getToggleState());

    // MIC SET and LINE SET open the input drawer on their pages, the LIM lamp the master drawer.
    strip2.onMicSettings();
    ASSERT_NE (c.audioMenus.inputDrawer, nullptr);
    EXPECT_TRUE (c.audioMenus.inputDrawer->isOpen);
    // Section 1 is the mic page and 2 the line page. The second call finds the drawer open and
    // only has to change its page.
    EXPECT_EQ (c.audioMenus.inputDrawerSection, 1);
    strip2.onLineSettings();
    EXPECT_EQ (c.audioMenus.inputDrawerSection, 2);
    c.deck1Panel->onLimiterLampClicked();
    ASSERT_NE (c.audioMenus.masterDrawer, nullptr);
    EXPECT_TRUE (c.audioMenus.masterDrawer->isOpen);

    // The mute is the engine's, so a toggle on deck 1's strip has to show on deck 2's as well.
    c.deck1Panel->onMicMuteToggled (true);
    EXPECT_TRUE (c.engine.micMuted.load());
    EXPECT_TRUE (strip2.isMicMuted());

    c.deck1Panel->onDeckClicked();
    strip2.onDeckClicked();
    // activeDeck counts from 0, so 1 is deck 2. The last click wins and takes the selection off
    // deck 1.
    EXPECT_EQ (c.activeDeck, 1);
    EXPECT_TRUE (strip2.selected);
    EXPECT_FALSE (c.deck1Panel->selected);
}

//==================================================================================================
TEST_F (ConsoleWiringTest, PlaylistSirensRewindAndLayout)
{
    auto& c = makeConsole();

    // -1 is no slot, so the first start has nothing to clash with. After that the same slot must
    // not come twice running; among a thousand starts a free choice of four would almost surely
    // repeat one.
    int previous = -1;
    for (int i = 0; i < 1000; ++i)
    {
        c.playlistPanel->onAutoSirenStart();
        ASSERT_NE (c.lastAutoSirenSlot, previous) << "start " << i;
        ASSERT_TRUE (juce::isPositiveAndBelow (c.lastAutoSirenSlot, 4));
        previous = c.lastAutoSirenSlot;
    }
    EXPECT_TRUE (c.engine.siren.gate.load());
    c.playlistPanel->onAutoSirenStop();
    EXPECT_FALSE (c.engine.siren.gate.load());

    ASSERT_TRUE (c.engine.deck2Player.loadFile (toneFile ("deck2.wav").getFullPathName()));
    c.engine.deck2Player.startPlayback();
    c.playlistPanel->onRewindPress();
    EXPECT_TRUE (c.engine.deck2Rewinding.load()) << "only deck 2 plays: deck 2 rewinds";
    EXPECT_TRUE (c.engine.deck2Player.hold.load());
    EXPECT_FALSE (c.engine.deck1Rewinding.load());
    c.playlistPanel->onRewindRelease();
    EXPECT_TRUE (c.engine.deck2SpinBack.released.load());
    // Deck 1 had no rewind, and its spin-back has to read as released too.
    EXPECT_TRUE (c.engine.deck1SpinBack.released.load());

    // The panel's own field changes first, and the callback then carries it into the console's
    // playlistExpanded.
    c.playlistPanel->expanded = false;
    c.playlistPanel->onLayoutChanged();
    EXPECT_FALSE (c.playlistExpanded);
}

//==================================================================================================
TEST_F (ConsoleWiringTest, RowsStayExpandedOnlyAsFarAsTheyFit)
{
    auto& c = makeClickableConsole (800);
    // Each row is tracked by a flag in the console and by one in its panel, and both are compared
    // so that they cannot drift apart. Echo and reverb are two panels under one console flag.
    const auto onlyExpanded = [&] (bool echoReverb, bool eq, bool sirenPads, bool crossover)
    {
        EXPECT_EQ (c.echoReverbExpanded, echoReverb);
        EXPECT_EQ (c.delayPanel->expanded, echoReverb);
        EXPECT_EQ (c.reverbPanel->expanded, echoReverb);
        EXPECT_EQ (c.eqExpanded, eq);
        EXPECT_EQ (c.eqPanel->expanded, eq);
        EXPECT_EQ (c.sirenPadsExpanded, sirenPads);
        EXPECT_EQ (c.sirenPanel->expanded, sirenPads);
        EXPECT_EQ (c.crossoverExpanded, crossover);
        EXPECT_EQ (c.crossoverPanel->expanded, crossover);
    };

    {
        SCOPED_TRACE ("800 px, the equaliser alone fits");
        clickExpandToggle (*c.eqPanel, false);
        onlyExpanded (false, true, false, false);
        clickExpandToggle (*c.eqPanel, true);
        onlyExpanded (false, false, false, false);
    }
    {
        SCOPED_TRACE ("800 px, with the crossover the equaliser needs 444");
        // The block before left the equaliser closed, so the crossover opens alone. At 800 px the
        // two do not fit together, and the row clicked last is the one that stays.
        clickExpandToggle (*c.crossoverPanel, false);
        onlyExpanded (false, false, false, true);
        clickExpandToggle (*c.eqPanel, false);
        onlyExpanded (false, true, false, false);
    }
    {
        SCOPED_TRACE ("reverb and echo share a row");
        c.collapseAllSections();
        // Lays the panels out for the collapsed state, so that the next click finds the toggle
        // where it is drawn.
        c.resized();
        clickExpandToggle (*c.reverbPanel, false);
        onlyExpanded (true, false, false, false);
        // Opened on the reverb and closed on the echo: either panel's toggle works the whole row.
        clickExpandToggle (*c.delayPanel, true);
        onlyExpanded (false, false, false, false);
    }
    {
        SCOPED_TRACE ("600 px, any expansion collapses the rest");
        c.setSize (1440, 600);
        clickExpandToggle (*c.crossoverPanel, false);
        onlyExpanded (false, false, false, true);
        // The siren panel has its own expandToggleArea(), so it is clicked by area and not through
        // clickExpandToggle().
        clickAt (*c.sirenPanel, c.sirenPanel->expandToggleArea());
        onlyExpanded (false, false, true, false);
    }

    PanelTest::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds()), "ConsoleWiring_siren_at_600.png");
}

TEST_F (ConsoleWiringTest, CrossoverSplitsAndEqualiserTrimsReachTheirPartners)
{
    auto& c = makeConsole();

    // Split 1 is the low one and split 2 the high one. 10 Hz is raised to the lower limit of 20,
    // and 30000 Hz is cut to the upper limit of 20000.
    c.crossoverPanel->onSplitFrequencyChanged (1, 10.0f);
    EXPECT_FLOAT_EQ (c.engine.delay.lowSplitHz.load(), 20.0f);
    c.crossoverPanel->onSplitFrequencyChanged (2, 30000.0f);
    EXPECT_FLOAT_EQ (c.engine.delay.highSplitHz.load(), 20000.0f);

    // 500 Hz would suit either split, so if nothing changes, it is because of the index.
    for (int ignored : { 0, 3, -1 })
        c.crossoverPanel->onSplitFrequencyChanged (ignored, 500.0f);
    // NaN compares false with both limits, so a plain clamp can let it through. It has to be
    // dropped, which leaves the low split at 20.
    c.crossoverPanel->onSplitFrequencyChanged (1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (c.engine.delay.lowSplitHz.load(), 20.0f);
    EXPECT_FLOAT_EQ (c.engine.delay.highSplitHz.load(), 20000.0f);

    c.eqPanel->onCrossoverTrimChanged (2, -6.0f);
    EXPECT_FLOAT_EQ (c.engine.crossover.bandGainDb[2].load(), -6.0f);
    for (int ignored : { -1, 4 })
        c.eqPanel->onCrossoverTrimChanged (ignored, 3.0f);
    // The ignored calls carried 3 dB, so a stray write would show up as 3 in one of the four
    // bands.
    for (int band = 0; band < 4; ++band)
        EXPECT_FLOAT_EQ (c.engine.crossover.bandGainDb[(size_t) band].load(), band == 2 ? -6.0f : 0.0f);

    c.engine.delayMeter.store (0.4f);
    c.engine.reverbMeter.store (0.6f);
    EXPECT_FLOAT_EQ (c.delayPanel->levelSource(), 0.4f);
    EXPECT_FLOAT_EQ (c.reverbPanel->levelSource(), 0.6f);

    // Both values lie outside 0..1 on purpose: they must arrive as they are, unlike the pad sends,
    // which are clamped.
    c.sirenPanel->onEchoSendChanged (1.5f);
    c.sirenPanel->onReverbSendChanged (-0.25f);
    EXPECT_FLOAT_EQ (c.engine.sirenDelaySend.load(), 1.5f) << "siren sends are raw";
    EXPECT_FLOAT_EQ (c.engine.sirenReverbSend.load(), -0.25f);
}

//==================================================================================================
TEST_F (ConsoleWiringTest, MasterTempoComesFromTheActiveDecksFile)
{
    auto& c = makeConsole();

    // Set to 0 so that any tempo written by the request without a file would show.
    c.engine.tapTempo.bpm = 0.0;
    c.delayPanel->onTempoRequest();
    // No worker is started in this case, so there is nothing to wait for before the check.
    EXPECT_FALSE (c.tempoDetection.isBusy()) << "no file: only the label";
    EXPECT_EQ (c.engine.tapTempo.bpm, 0.0);

    const auto track = PlaylistTestFiles::impulses (fixtureFolder().getChildFile ("lag54.wav"), 54, 12.0);
    ASSERT_TRUE (c.engine.deck1Player.loadFile (track.getFullPathName()));

    juce::AudioFormatManager formats;
    AudioFormats::registerAll (formats);
    // The expected tempo comes from the same detector and the same file, held to the same 20..300.
    // The test therefore checks the way from the deck's file to the tempo, not how good the
    // detection is.
    const auto expected = juce::jlimit (20.0, 300.0, detectTrackBpm (track.getFullPathName(), formats));
    ASSERT_GT (expected, 0.0);

    c.delayPanel->onTempoRequest();
    // The result has to be in place once isBusy() is false, since the checks follow without
    // another wait. The longer timeout leaves room for a slow machine.
    ASSERT_TRUE (pumpUntil ([&] { return ! c.tempoDetection.isBusy(); }, 20000));
    EXPECT_DOUBLE_EQ (c.engine.tapTempo.bpm, expected);
    EXPECT_EQ (c.delayPanel->bpmLabel.getText(), juce::String (expected, 1) + " BPM");

    // Results outside 20..300 are clamped; none leaves the tempo alone.
    for (auto [result, tempo] : { std::pair { 400.0, 300.0 }, std::pair { 5.0, 20.0 }, std::pair { 0.0, 20.0 } })
    {
        // A result of 0 is clamped like the other numbers and comes out as 20; 400 comes out as
        // 300.
        c.applyDetectedTempo (result);
        EXPECT_DOUBLE_EQ (c.engine.tapTempo.bpm, tempo) << result;
    }

    // A console destroyed mid-detection waits for its worker; nothing runs on it afterwards.
    c.delayPanel->onTempoRequest();
    console.reset();
    // Gives a late result time to arrive, as it would be delivered by the message loop.
    pumpFor (300);
}

//==================================================================================================
TEST_F (ConsoleWiringTest, CompactSirenMenuOffersBanksAndSlots)
{
    auto& c = makeConsole();
    const auto menu = c.buildSirenSlotMenu();
    const auto& presets = SirenFactoryPreset::table();

    // first and last are both included, and the banks cover the preset table without a gap: 5, 11
    // and 47 entries make 63, indexes 0 to 62.
    struct Bank { const char* name; int first, last; };
    const Bank banks[] { { "Classics", 0, 4 }, { "Soundsystem", 5, 15 }, { "Quibrel Session", 16, 62 } };

    juce::PopupMenu::MenuItemIterator items (menu);
    for (const auto& bank : banks)
    {
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().text, bank.name);
        ASSERT_NE (items.getItem().subMenu, nullptr);

        juce::PopupMenu::MenuItemIterator sub (*items.getItem().subMenu);
        for (int i = bank.first; i <= bank.last; ++i)
        {
            ASSERT_TRUE (sub.next());
            // Preset IDs are 100 plus the index, so they run from 100 to 162. That keeps them
            // clear of the slots, which use 1 to 4, and of 0, which JUCE returns for a dismissed
            // menu.
            EXPECT_EQ (sub.getItem().itemID, 100 + i);
            EXPECT_EQ (sub.getItem().text, presets[(size_t) i].name);
        }
        // Nothing may be left over, or the bank would reach into the next one's presets.
        EXPECT_FALSE (sub.next());
    }

    // The iterator goes on from the banks, so this fixes the order as well: separator, heading,
    // then the four slots.
    ASSERT_TRUE (items.next());
    EXPECT_TRUE (items.getItem().isSeparator);
    ASSERT_TRUE (items.next());
    EXPECT_TRUE (items.getItem().isSectionHeader);
    EXPECT_EQ (items.getItem().text, "Deck Slots");

    // The menu was built before this slot was emptied and keeps its texts, so all four entries
    // still read Assigned.
    c.sirenPanel->slots[1].filled = false;
    for (int slot = 1; slot <= 4; ++slot)
    {
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().itemID, slot);
        EXPECT_EQ (items.getItem().text, "S" + juce::String (slot) + "  Assigned");
    }
    EXPECT_EQ (c.buildSirenSlotMenu().containsAnyActiveItems(), true);

    c.sirenSlotMenuFinished (100);
    EXPECT_EQ (c.sirenPanel->currentPresetName, juce::String (presets[0].name));

    const auto pitch = c.engine.siren.pitch.load();
    c.sirenSlotMenuFinished (0);
    // 163 is 100 + 63, one past the last preset, and has to be ignored just like the 0 of a
    // dismissed menu.
    c.sirenSlotMenuFinished (163);
    EXPECT_EQ (c.sirenPanel->currentPresetName, juce::String (presets[0].name)) << "dismissal changes nothing";
    EXPECT_FLOAT_EQ (c.engine.siren.pitch.load(), pitch);
    EXPECT_FALSE (c.engine.siren.gate.load()) << "the menu does not start the siren";

    // "S2  Default" plays the slot's factory sound instead of nothing.
    c.sirenSlotMenuFinished (2);
    EXPECT_EQ (c.sirenPanel->currentPresetName, juce::String (presets[2].name));
}

TEST_F (ConsoleWiringTest, CompactRequestsMoveThePlaylistAndTheWindow)
{
    auto& c = makeConsole();
    c.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    c.setVisible (true);

    // The playlist sits in its drawer when the compact player asks for it.
    c.playlistDrawer = std::make_unique<PlaylistDrawer>();
    c.addAndMakeVisible (*c.playlistDrawer);
    // The drawer, its flag, the arrow text and the lit button are all set by hand, so the checks
    // after the move show that the console itself puts each of them back.
    c.playlistDrawer->setContent (c.playlistPanel.get());
    c.playlistDrawer->open();
    c.playlistDrawerOpen = true;
    c.playlistPanel->setInDrawer (true);
    c.playlistArrowButton.setButtonText ("v");
    c.playlistButton.setToggleState (true, juce::dontSendNotification);
    // Collapsed first, so that the check below shows the move opening it.
    c.playlistPanel->expanded = false;

    juce::Component compactHolder;
    // Stands in for the compact player: it takes the panel in, or gives it up when called with
    // null. A JUCE component has one parent, so adding it here takes it out of the drawer, and
    // removeAllChildren() detaches it without deleting it.
    const auto embed = [&] (PlaylistPanel* p)
    {
        if (p != nullptr)
            compactHolder.addAndMakeVisible (p);
        else
            compactHolder.removeAllChildren();
    };

    c.setPlaylistInCompactPlayer (true, embed);
    EXPECT_EQ (c.playlistPanel->getParentComponent(), &compactHolder);
    EXPECT_TRUE (c.playlistInCompactPlayer);
    EXPECT_TRUE (c.playlistPanel->expanded);
    EXPECT_TRUE (c.playlistPanel->isVisible());
    EXPECT_FALSE (c.playlistDrawerOpen);
    EXPECT_FALSE (c.playlistDrawer->isVisible());
    EXPECT_EQ (c.playlistArrowButton.getButtonText(), "^");
    EXPECT_FALSE (c.playlistButton.getToggleState());

    c.setPlaylistInCompactPlayer (false, embed);
    EXPECT_EQ (c.playlistPanel->getParentComponent(), &c);
    // The panel comes back as a child of the console but stays hidden; the drawer that was open
    // before is not opened again.
    EXPECT_FALSE (c.playlistPanel->isVisible());
    EXPECT_FALSE (c.playlistInCompactPlayer);

    // Only the height is passed in, and the width has to become 470 with it.
    c.setCompactWindowHeight (518);
    EXPECT_EQ (c.getWidth(), 470);
    EXPECT_EQ (c.getHeight(), 518);

    c.setWindowAlwaysOnTop (true);
    EXPECT_TRUE (c.isAlwaysOnTop());

    // The gain is set in the engine directly, so the slider can show 4 only if the refresh reads
    // it back.
    c.engine.eq.setBandGain (0, 4.0f);
    c.refreshEqualiserFromEngine();
    EXPECT_DOUBLE_EQ (c.eqPanel->bands[0].gain.getValue(), 4.0);

    // Neither deck plays here, and the rewind then goes to deck 1.
    c.compactRewindPressed();
    EXPECT_TRUE (c.engine.deck1Rewinding.load());
    c.compactRewindReleased();
    EXPECT_TRUE (c.engine.deck1SpinBack.released.load());
}

//==================================================================================================
TEST_F (ConsoleWiringTest, PlayNextHandsOverFromWhicheverDeckPlays)
{
    auto& c = makeConsole();
    auto& deck1 = c.engine.deck1Player;
    auto& deck2 = c.engine.deck2Player;
    ASSERT_TRUE (deck1.loadFile (toneFile ("deck1.wav").getFullPathName()));
    ASSERT_TRUE (deck2.loadFile (toneFile ("deck2.wav").getFullPathName()));

    // No audio device runs here, so a stop is set up at once rather than faded.
    const auto settle = [&] (AudioFilePlayer& player, bool play)
    {
        // Brings a deck to a known state whatever the case before left: the old fade is dropped,
        // the deck is stopped under hold, and only then is it started if wanted.
        player.fadeState.store (AudioFilePlayer::fadeNone);
        player.hold.exchange (true);
        player.stopWithFade();
        player.hold.exchange (false);
        // The brake flags of both decks are cleared whichever player is passed in, so both decks
        // are settled before the action under test and never between it and its checks.
        c.engine.deck1Stopping.exchange (false);
        c.engine.deck2Stopping.exchange (false);
        if (play)
            player.startPlayback();
    };
    const auto fading = [] (const AudioFilePlayer& p) { return p.fadeState.load() == AudioFilePlayer::fadeToPause; };

    // Runs is what isDeckPlaying() reports and Stops is a fade to pause under way. A fading deck
    // no longer counts as running, so the two are not both true for one deck.
    struct Case { bool deck1Plays, deck2Plays; bool deck1Runs, deck1Stops, deck2Runs, deck2Stops; };

    c.vinylStopMode = false;
    // With no deck playing, deck 1 starts. With one playing, it fades and the other starts. With
    // both playing, both fade and none is started.
    for (const auto& k : { Case { false, false, true, false, false, false },
                           Case { true, false, false, true, true, false },
                           Case { false, true, true, false, false, true },
                           Case { true, true, false, true, false, true } })
    {
        SCOPED_TRACE (juce::String ("deck 1 ") + (k.deck1Plays ? "playing" : "idle") + ", deck 2 "
                      + (k.deck2Plays ? "playing" : "idle"));
        settle (deck1, k.deck1Plays);
        settle (deck2, k.deck2Plays);

        c.playlistPanel->onPlayNext();

        EXPECT_EQ (c.isDeckPlaying (0), k.deck1Runs);
        EXPECT_EQ (fading (deck1), k.deck1Stops);
        EXPECT_EQ (c.isDeckPlaying (1), k.deck2Runs);
        EXPECT_EQ (fading (deck2), k.deck2Stops);
    }

    // In vinyl stop mode the stops are brakes; the playlist's STOP and a strip's pause too.
    c.vinylStopMode = true;
    settle (deck1, true);
    settle (deck2, true);
    // Both decks play, so both are stopped as in the last case above, but now the stop shows in
    // the brake flags.
    c.playlistPanel->onPlayNext();
    EXPECT_TRUE (c.engine.deck1Stopping.load());
    EXPECT_TRUE (c.engine.deck2Stopping.load());

    // Clears the brake flags set by the hand-over; otherwise deck 2's would still be on and its
    // STOP would prove nothing.
    settle (deck1, true);
    settle (deck2, true);
    c.playlistPanel->onStopDeck2();
    EXPECT_TRUE (c.engine.deck2Stopping.load());
    EXPECT_FALSE (c.engine.deck1Stopping.load());

    // With vinyl stop off again, the strip's pause has to be a fade and not a brake.
    c.vinylStopMode = false;
    settle (deck1, true);
    c.deck1Panel->onPause();
    EXPECT_TRUE (fading (deck1));
}
