/*
 * Resets the console to its first-launch state and checks both what changes and what has to stay.
 * One test answers the confirmation itself; the other two call resetEverything directly, after
 * moving the console, its engine and its panels away from their defaults. These hold separate
 * copies of some settings, so the same setting may be checked in more than one place. Loads still
 * in flight at the reset are given time to run afterwards, to show that they cannot undo it.
 */
#include "ConsoleSessionTestSupport.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SamplePadFile.h"
#include "persistence/XmlReader.h"
#include "playlist/PlaylistPanel.h"
#include "support/TestWav.h"

namespace
{
    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), TestWav::Signal {}, 2, 0.5, 44100.0, 16);
    }
}

using ConsoleReset = ConsoleSessionTest;

TEST_F (ConsoleReset, TheConfirmationAsksFirstAndCancelChangesNothing)
{
    console->engine.masterGain.store (0.5f);
    console->confirmResetEverything();

    // The fixture records alerts here and shows none, so the test can read the options and call
    // the answer itself. The size is asserted first because alerts[0] must exist.
    ASSERT_EQ (alerts.size(), 1u);
    const auto& options = alerts[0].options;
    EXPECT_EQ (options.getTitle(), "Reset to Defaults?");
    EXPECT_EQ (options.getMessage(),
               "This will reset everything to first-launch state:\n\n"
               "  - All EQ, Crossover, FX, and Siren settings\n"
               "  - Loaded tracks (decks will be cleared)\n"
               "  - All sample pads (A-H)\n"
               "  - Mic gain and sends\n"
               "  - Deck modes, vinyl, radio, ext input\n\n"
               "Your saved sessions and MIDI mappings will not be affected.\n\n"
               "Continue?");
    EXPECT_EQ (buttonsOf (options), juce::StringArray ({ "Reset Everything", "Cancel" }));
    EXPECT_EQ (options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (options.getAssociatedComponent(), nullptr);

    // Answer 0 is Cancel and 1 is the first button. Cancel has to go first, since a reset would
    // wipe out the gain of 0.5 that shows nothing happened.
    alerts[0].answer (0);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.5f);

    alerts[0].answer (1);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 1.0f);
}

TEST_F (ConsoleReset, TheConsoleReturnsToItsFirstLaunch)
{
    auto& engine = console->engine;
    const auto folder = TestEnvironment::makeTempFolder ("reset");
    const auto track1 = writeWav (folder, "one.wav"), track2 = writeWav (folder, "two.wav");

    // Decks playing, a pad loaded at 0.3, radio on station 2, two decks shown, vinyl stop fast,
    // the gate off, both kinds of recorder running and REC lit.
    ASSERT_TRUE (engine.deck1Player.loadFile (track1.getFullPathName()));
    ASSERT_TRUE (engine.deck2Player.loadFile (track2.getFullPathName()));
    engine.deck1Player.startPlayback();
    engine.deck2Player.startPlayback();
    ASSERT_TRUE (engine.deck1Player.isPlaying());
    console->deck1LoadedOnce = true;

    ASSERT_TRUE (engine.pads.loadPadSample (3, track1.getFullPathName()));
    engine.pads.slots[3].volume = 0.3f;

    // Radio state lives in the console's fields, the button, the engine's flag and the deck panel.
    // All four are set, so a reset that missed one would show below.
    console->radioMode = true;
    console->radioStation = 2;
    console->radioSwitchPending = true;
    console->radioButton.setToggleState (true, juce::dontSendNotification);
    console->radioButton.setButtonText ("RADIO ON");
    engine.radioActive.store (true);
    console->deck1Panel->setRadioMode (true, "Station", "https://example.org", "ticker");

    console->singleDeckMode = false;
    console->twoDecksButton.setToggleState (true, juce::dontSendNotification);
    console->vinylStopMode = true;
    engine.vinylStopMode.store (true);
    console->vinylStopSpeed = 2;
    engine.gateEnabled.store (false);
    engine.gateThreshold.store (0.2f);
    engine.micGain.store (3.0f);
    engine.crossover.bandKill[2].store (true);
    engine.siren.pitch.store (900.0f);
    console->eqExpanded = true;
    console->eqPanel->expanded = true;
    console->deck2Panel->setSelected (true);

    // Asserted, because a recorder that failed to start would let the checks after the reset pass
    // without testing anything.
    ASSERT_TRUE (engine.sessionRecorder.start (folder.getChildFile ("mix.wav"), 44100.0));
    ASSERT_TRUE (engine.stemRecorder.start (folder.getChildFile ("stems.wav"), 44100.0));
    console->recButton.setToggleState (true, juce::dontSendNotification);
    console->recTimeLabel.setText ("12:34", juce::dontSendNotification);
    console->recTimeLabel.setVisible (true);
    console->recordingDialogPath = folder.getChildFile ("mix.wav").getFullPathName();

    // Files the reset must leave alone, and the settings file it must rewrite.
    const auto pads = SamplePadFile::getSamplePadsFile();
    pads.getParentDirectory().createDirectory();
    ASSERT_TRUE (pads.replaceWithText ("<ZembraxSamplePads><Pad index=\"3\" path=\"x\"/></ZembraxSamplePads>"));
    juce::MemoryBlock padsBefore;
    ASSERT_TRUE (pads.loadFileAsData (padsBefore));
    ASSERT_TRUE (SettingsFile::update (SettingsFile::defaultLocation(), [] (juce::XmlElement& root)
    {
        root.setAttribute ("audioOutputDevice", "system");
        root.setAttribute ("uiTheme", "Carbon");
        root.setAttribute ("compactBg", -15329770);
    }));
    applyTheme (2);

    console->midiMapper.keyMappings[int ('k')] = "d1_play";

    // A load still in flight and a brake that would end in a load.
    engine.deck2Player.loadFileAsync (track1.getFullPathName(), [] (bool) {});
    // Both loads are started last and no messages are pumped before the reset, so it can meet them
    // unfinished: deck 2 with an asynchronous load, deck 1 with a load that waits for its brake.
    engine.loadDeck1AfterBrake (track2.getFullPathName());

    console->resetEverything();

    EXPECT_FALSE (engine.deck1Player.loaded.load());
    EXPECT_FALSE (engine.deck2Player.loaded.load());
    EXPECT_FALSE (engine.deck1Player.isPlaying());
    EXPECT_FALSE (engine.deck2Player.isPlaying());
    EXPECT_FALSE (console->deck1LoadedOnce);

    EXPECT_FALSE (engine.sessionRecorder.recording());
    EXPECT_FALSE (engine.stemRecorder.anyRecording()) << "no recorder runs behind an unlit REC";
    EXPECT_FALSE (console->recButton.getToggleState());
    EXPECT_FALSE (console->recTimeLabel.isVisible());
    EXPECT_TRUE (console->recordingDialogPath.isEmpty());

    EXPECT_FALSE (console->radioMode);
    EXPECT_FALSE (console->radioSwitchPending);
    EXPECT_FALSE (engine.radioActive.load());
    EXPECT_EQ (console->radioStation, 0);
    EXPECT_FALSE (console->radioButton.getToggleState());
    EXPECT_EQ (console->radioButton.getButtonText(), "RADIO");
    EXPECT_FALSE (console->deck1Panel->radioMode);

    EXPECT_TRUE (engine.gateEnabled.load());
    EXPECT_FLOAT_EQ (engine.gateThreshold.load(), 0.02f);
    EXPECT_FLOAT_EQ (engine.micGain.load(), 1.0f);
    EXPECT_FALSE (engine.crossover.bandKill[2].load());
    // The test did not move this split frequency or the limiter's ceiling; they are checked for
    // their default values after the reset.
    EXPECT_FLOAT_EQ (engine.crossover.splitFrequency[2].load(), 4500.0f);
    EXPECT_FLOAT_EQ (engine.limiter.ceiling.load(), 0.98f);

    // Clearing a pad removes its sample and name but leaves its volume, so the 0.3 set above is
    // still there.
    EXPECT_FLOAT_EQ (engine.pads.slots[3].volume.load(), 0.3f);
    EXPECT_EQ (engine.pads.slots[3].name, "---");
    EXPECT_FALSE (engine.pads.slots[3].loaded.load());

    EXPECT_TRUE (console->singleDeckMode);
    EXPECT_TRUE (console->oneDeckButton.getToggleState());
    EXPECT_FALSE (console->twoDecksButton.getToggleState());
    EXPECT_FALSE (console->vinylStopMode);
    EXPECT_FALSE (engine.vinylStopMode.load());
    EXPECT_EQ (console->vinylStopSpeed, 1);
    // This is 1 / (double) 0.9f, the rate for stop speed 1. As a float, 0.9 is slightly too small,
    // so the result is a little above 1.1111111111, and both decks must have it.
    EXPECT_DOUBLE_EQ (engine.deck1TapeStop.brakeRate.load(), 1.1111111405455043);
    EXPECT_DOUBLE_EQ (engine.deck2TapeStop.brakeRate.load(), 1.1111111405455043);
    EXPECT_FALSE (console->eqExpanded);
    EXPECT_FALSE (console->eqPanel->expanded);
    EXPECT_TRUE (console->playlistExpanded);
    EXPECT_TRUE (console->deck1Panel->selected);
    EXPECT_FALSE (console->deck2Panel->selected);

    EXPECT_EQ (engine.siren.engine.load(), 0) << "the first factory preset plays on ZB 2";
    EXPECT_EQ (console->midiMapper.keyMappings.count (int ('k')), 1u) << "mappings stay";
    EXPECT_EQ (currentThemeIndex, 0);

    juce::MemoryBlock padsAfter;
    ASSERT_TRUE (pads.loadFileAsData (padsAfter));
    // Compared as bytes, so even a rewrite with the same pads but other formatting would fail.
    EXPECT_EQ (padsAfter, padsBefore);

    const auto settings = XmlReader::parseFile (SettingsFile::defaultLocation());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTagName(), "ZembraxSettings");
    // A theme change keeps the other keys, but the reset drops them: the audio device and
    // compactBg written above are gone and just uiTheme stays. The count also guards the reads at
    // index 0.
    ASSERT_EQ (settings->getNumAttributes(), 1);
    EXPECT_EQ (settings->getAttributeName (0), "uiTheme");
    EXPECT_EQ (settings->getAttributeValue (0), "Black");
    EXPECT_FALSE (SettingsFile::defaultLocation().getSiblingFile ("settings.xml.tmp").exists());

    // What was still on its way lands nowhere.
    pumpFor (400);
    // Pumping gives the load and the brake time to move on, and this call makes the engine act on
    // deck commands left over. Without both, the checks below could pass just because nothing had
    // run yet.
    engine.handlePendingDeckCommands();
    EXPECT_FALSE (engine.deck1Player.loaded.load());
    EXPECT_FALSE (engine.deck2Player.loaded.load());
    EXPECT_FALSE (engine.deck1Player.loading.load());
    EXPECT_FALSE (engine.deck1TapeStop.stopping.load());
    EXPECT_FALSE (engine.deck1LoadPending.load()) << "the brake no longer ends in a load";
    EXPECT_FALSE (engine.deck1FinishBrake.load());

    // The first load after the reset only cues.
    EXPECT_FALSE (console->deck1LoadedOnce);
}

TEST_F (ConsoleReset, NoControlShowsAValueTheResetChanged)
{
    auto& engine = console->engine;
    auto& strip = *console->deck1Panel;

    // Values moved through the controls that show them, as a hand moves them.
    strip.pitchSlider.setValue (7.2, juce::sendNotificationSync);
    // The slider runs opposite to the pitch: 7.2 on it is -7.2 percent. The synchronous
    // notification passes the value on before setValue returns, so it can be checked at once.
    ASSERT_FLOAT_EQ (engine.deck1Player.pitchPercent.load(), -7.2f);
    strip.phaserRateKnob->getSlider().setValue (2.5, juce::sendNotificationSync);
    console->eqPanel->trimKnobs[1]->getSlider().setValue (-4.8, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (engine.crossover.bandGainDb[1].load(), -4.8f);
    // Here the value goes the other way: the engine is set first, and the strip then refreshes its
    // knob from it.
    engine.delay.setFeedback (0.8f);
    strip.refreshDelayKnob();
    auto& siren = *console->sirenPanel;
    siren.outputKnob->getSlider().setValue (0.3, juce::sendNotificationSync);
    siren.delaySendKnob->getSlider().setValue (0.9, juce::sendNotificationSync);
    pumpFor (50);

    console->resetEverything();

    EXPECT_FLOAT_EQ (engine.deck1Player.pitchPercent.load(), 0.0f) << "tracks play at their own speed again";
    EXPECT_EQ (strip.pitchSlider.getValue(), 0.0);
    // Compared with the engine's present value and not a fixed number, so the check is that knob
    // and engine agree. The tolerance allows for small differences between the engine's value and
    // the slider's double.
    EXPECT_NEAR (strip.phaserRateKnob->getSlider().getValue(), engine.deck1Phaser.getRate(), 1.0e-6);
    EXPECT_NEAR (strip.delayKnob->getSlider().getValue(), engine.delay.feedback.load(), 1.0e-6);
    EXPECT_EQ (console->eqPanel->trimKnobs[1]->getSlider().getValue(), 0.0);
    EXPECT_NEAR (siren.outputKnob->getSlider().getValue(), engine.siren.volume.load(), 1.0e-6);
    EXPECT_NEAR (siren.delaySendKnob->getSlider().getValue(), engine.sirenDelaySend.load(), 1.0e-6);
    EXPECT_EQ (siren.currentFactoryPreset, 0) << "the next preset step still goes on from the first preset";
}
