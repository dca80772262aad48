/*
 * Drives one deck strip through its controls, callbacks and timer, then reads back the labels,
 * buttons, engine values and bounds that result. The first test checks the static text and path
 * functions alone; the rest share a fixture that builds a fresh strip with its own player, filter
 * and echo. Input arrives as mouse events through a real window, as slider values sent
 * synchronously, or as direct calls to the strip's methods. Loading, button triggers, menus and
 * dialogs finish on the message loop, so those tests pump it before they check. The engine values
 * are also set behind the strip's back, to see whether a refresh makes the controls follow.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/DeckStripRig.h"
#include "platform/EncodedFixtures.h"
#include "support/MessageThreadTest.h"
#include "support/RepaintWatch.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using Result = PlayerPanel::FilterKnobResult;

    const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

    /** A press and a release through the strip's window, the road a real click takes. */
    void pressThroughWindow (juce::Component& target, juce::ModifierKeys button)
    {
        // A component has a peer once it stands in a desktop window, so a test calls showOnDesktop
        // before any click. The assertion leaves this helper alone; the calling test goes on to
        // its own checks.
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        // The peer takes positions relative to its window, so the centre of the target is
        // converted from the target's own coordinates first.
        const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        const auto time = juce::Time::currentTimeMillis();
        // A move with no button held brings the pointer over the target before the press arrives.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, 1.0f, 0.0f, time);
        // One millisecond after the move, so the two events have distinct, rising times.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, button, 1.0f, 0.0f, time + 1);
    }

    // Ends a press at the same point where it began. Kept apart from the press so that a test can
    // name the two halves of a right-click.
    void releaseThroughWindow (juce::Component& target)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        // Empty modifiers mean that no button is down any more, which the input source turns into
        // a mouse-up for the component that took the press.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, 1.0f, 0.0f,
                                juce::Time::currentTimeMillis() + 2);
    }

    void clickThroughWindow (juce::Component& target, juce::ModifierKeys button = leftButton)
    {
        pressThroughWindow (target, button);
        releaseThroughWindow (target);
    }

    /** Counts the knobs and sliders the look-and-feel draws, so a test can see what repaints. */
    struct CountingLookAndFeel : public VavidAvizizaLookAndFeel
    {
        // Stands in for the normal drawing of a knob and forwards to it, so the picture stays the
        // same while the calls are counted.
        void drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float start, float end,
                               juce::Slider& slider) override
        {
            ++rotaryDraws;
            VavidAvizizaLookAndFeel::drawRotarySlider (g, x, y, w, h, pos, start, end, slider);
        }

        // Tests set this back to zero after the first paint, so that what follows counts repaints
        // alone.
        int rotaryDraws = 0;
    };

    // The parameter name a control carries for controller mapping. A control without the property
    // gives an empty string, so a missing name shows up as a failed comparison.
    juce::String midiParam (const juce::Component& c)   { return c.getProperties() ["midiParam"].toString(); }
}

//==================================================================================================
TEST (DeckStripTexts, ReadOutsFollowOneRuleEach)
{
    // Gains are linear: 20 * log10 (0.5) is -6.02, shown as -6.0. The floor lies at 0.001, which
    // is exactly -60 dB; 0.0009 already reads -inf. 0.995 is -0.04 dB and must round to zero
    // without a minus, and the blank in front keeps the place of the sign.
    const struct { double gain; const char* text; } volumes[] {
        { 0.0005, "-inf dB" }, { 0.0009, "-inf dB" }, { 0.001, "-60.0 dB" }, { 0.995, " 0.0 dB" }, { 1.0, " 0.0 dB" }, { 0.5, "-6.0 dB" } };
    for (auto& c : volumes)
        EXPECT_EQ (PlayerPanel::volumeText (c.gain), c.text) << c.gain;

    // Trim shows a plus for a boost, unlike the volume text, and has no blank before zero. The
    // sign follows the rounded value: 0.04 becomes a bare 0.0, while -0.06 rounds to -0.1 and
    // keeps its minus.
    const struct { double db; const char* text; } trims[] { { -12.0, "-12.0 dB" }, { 0.04, "0.0 dB" }, { 6.0, "+6.0 dB" }, { -0.06, "-0.1 dB" } };
    for (auto& c : trims)
        EXPECT_EQ (PlayerPanel::trimText (c.db), c.text) << c.db;

    // The factor is 10 to the power dB / 20, so -12 dB gives 0.2512 and +6 dB gives 1.995. Far
    // below the range it becomes exactly zero, not a tiny remainder such as 1e-10.
    EXPECT_NEAR (PlayerPanel::trimFactorForDecibels (-12.0), 0.2512, 1.0e-4);
    EXPECT_NEAR (PlayerPanel::trimFactorForDecibels (6.0), 1.995, 1.0e-3);
    EXPECT_EQ (PlayerPanel::trimFactorForDecibels (-200.0), 0.0);

    // Below 10 percent the text has one decimal, from 10 on none. The choice looks at the value
    // before rounding: 9.96 still takes the decimal form and reads +10.0%, whereas 12.5 reads
    // +12%. A value that rounds to zero loses its sign.
    const struct { float pitch; const char* text; } pitches[] {
        { -2.5f, "-2.5%" }, { 12.5f, "+12%" }, { -0.04f, "0%" }, { 9.96f, "+10.0%" }, { 0.4f, "+0.4%" }, { 18.0f, "+18%" } };
    for (auto& c : pitches)
        EXPECT_EQ (PlayerPanel::pitchText (c.pitch), c.text) << c.pitch;

    // Tenths are cut off, not rounded: 75.96 s shows 15.9 and not 16.0, so a clock does not run
    // ahead of the time reached.
    EXPECT_EQ (PlayerPanel::formatDeckTime (75.96), "01:15.9");
    EXPECT_EQ (PlayerPanel::formatDeckTime (65.96), "01:05.9");
    EXPECT_EQ (PlayerPanel::delayTimeText (375.0), "375 ms");
    EXPECT_EQ (PlayerPanel::delayTimeText (1250.0), "1.25 s");
    // In double arithmetic 1.15 * 100 falls just below 115, so cutting off the fraction would show
    // 114%.
    EXPECT_EQ (PlayerPanel::percentText (1.15), "115%");
    EXPECT_EQ (PlayerPanel::percentText (0.5), "50%");

    // Built from the platform's own separator, since the path has to look native for the name to
    // be split off.
    const auto sep = juce::String::charToString (juce::File::getSeparatorChar());
    EXPECT_EQ (PlayerPanel::fileNamePart (sep + "music" + sep + "My.Track.mp3"), "My.Track.mp3");
    EXPECT_EQ (PlayerPanel::fileNamePart ("loose.wav"), "loose.wav");

    // The extension is judged without regard to case and from the last part of the path alone, so
    // a folder called folder.wav does not make the file inside it audio. None of these files needs
    // to exist: the name decides.
    const struct { const char* path; bool audio; } names[] {
        { "/a/b.WAV", true }, { "/a/b.flac", true }, { "/a/b.m4a", true }, { "/a/b.mp4", true }, { "/a/b.oga", true },
        { "/a/b.w64", true }, { "/a/b.mp2", true }, { "/a/b.3gp", true }, { "/a/notes.txt", false }, { "/a/b.ape", false },
        { "/a/folder.wav/readme", false }, { "/a/noextension", false } };
    for (auto& c : names)
        EXPECT_EQ (PlayerPanel::isAudioFileName (c.path), c.audio) << c.path;

    // The path begins after the second colon and ends before a "|". Colons inside the path belong
    // to it, as in x:y.wav, so the text cannot simply be split at its last colon.
    EXPECT_EQ (PlayerPanel::pathOfPlaylistRow ("PlaylistRow:4:/m/a.wav"), "/m/a.wav");
    EXPECT_EQ (PlayerPanel::pathOfPlaylistRow ("PlaylistRow:4:/m/a.wav|extra:5,6"), "/m/a.wav");
    EXPECT_EQ (PlayerPanel::pathOfPlaylistRow ("PlaylistRow:12:/m/x:y.wav"), "/m/x:y.wav");
    EXPECT_EQ (PlayerPanel::pathOfPlaylistRow ("Something:4:/m/a.wav"), "");
}

//==================================================================================================
class DeckStripTest : public MessageThreadTest
{
protected:
    PlayerPanel& strip() { return *rig->strip; }

    // Writes a sine tone into the test's folder. The low default rate keeps long tracks small:
    // 75.96 s at 8000 Hz is 607,680 samples, where 44.1 kHz would need about 3.3 million.
    juce::File writeTrack (const juce::String& name, double seconds, double rate = 8000.0)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 220.0, 0.5f }, 1, seconds, rate, 16);
    }

    // Loads a file and pumps the message loop until the strip reports it. Replaces any
    // onTrackLoaded handler the test had set, and leaves none behind.
    void loadAndWait (const juce::File& file)
    {
        bool loaded = false;
        // Set before loadFile, so the report cannot be missed however soon it comes.
        strip().onTrackLoaded = [&] (const juce::String&) { loaded = true; };
        strip().loadFile (file.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return loaded; }));
        // The handler refers to the local flag above, so it has to go before this function
        // returns; a later load in the same test would write to a dead variable.
        strip().onTrackLoaded = nullptr;
    }

    juce::File folder = TestEnvironment::makeTempFolder ("deckstrip");
    // The test framework constructs a new fixture object for each test, so no control position or
    // engine value carries over. Built without a name, the rig is deck 1.
    std::unique_ptr<DeckStripRig> rig = std::make_unique<DeckStripRig>();
};

// Checks the knob's whole mapping. LP and HP spread 38 Hz to 20 kHz logarithmically over -1 to 1,
// so the middle is sqrt (38 * 20000) = 871.78 Hz. With neither pressed, MORPH closes a low-pass to
// the left of centre and opens a high-pass to the right, both bypassed close to the centre.
TEST_F (DeckStripTest, FilterKnobMapsEveryModeToItsCutoff)
{
    auto& s = strip();
    // Sets the three switches without notification, so their handlers do not run. That is what
    // allows LP and HP to be down together in one case, and it keeps the knob and the engine out
    // of this test.
    const auto set = [&] (bool lp, bool hp, bool step)
    {
        s.filterLowPassButton.setToggleState (lp, juce::dontSendNotification);
        s.filterHighPassButton.setToggleState (hp, juce::dontSendNotification);
        s.filterStepButton.setToggleState (step, juce::dontSendNotification);
    };

    // Active is false where the filter would change nothing: within MORPH's centre zone, which
    // ends at 0.03, at the top of LP and at the bottom of HP. Example: MORPH at -0.03 gives 20000
    // * (38 / 20000) ^ 0.03 = 16572.7 Hz. In the last case the step rounds to zero, yet the side
    // still follows the knob's sign.
    const struct { bool lp, hp, step; double x; float hz; bool highPass, active; } cases[] {
        { false, false, false, 0.0, 20000.0f, false, false },
        { false, false, false, 0.029, 20000.0f, false, false },
        { false, false, false, -0.03, 16572.7f, false, true },
        { false, false, false, 0.03, 45.86f, true, true },
        { true, false, false, 0.0, 871.78f, false, true },
        { true, false, false, 1.0, 20000.0f, false, false },
        { true, false, false, 0.98, 18785.0f, false, true },
        { true, false, false, -1.0, 38.0f, false, true },
        { false, true, false, -1.0, 38.0f, true, false },
        { false, true, false, 0.0, 871.78f, true, true },
        { false, true, false, 1.0, 20000.0f, true, true },
        { true, true, false, 0.0, 871.78f, false, true },          // LP wins
        { true, false, true, 0.375, 4700.0f, false, true },        // 2.5 steps: ties go to even
        { false, false, true, -1.0 / 16.0, 20000.0f, false, false }, // 0.5 step rounds to open
        { false, false, true, -3.0 / 16.0, 4700.0f, false, true },   // 1.5 rounds to step 2
        { false, false, true, 1.0 / 16.0, 38.0f, true, false } };

    for (auto& c : cases)
    {
        set (c.lp, c.hp, c.step);
        const auto r = s.filterKnobToCutoff (c.x);
        // The tolerance grows with the frequency, as the scale is logarithmic: 2 Hz at 20 kHz but
        // less than 0.004 Hz at 38 Hz.
        EXPECT_NEAR (r.cutoffHz, c.hz, c.hz * 1.0e-4f) << c.lp << c.hp << c.step << " x " << c.x;
        EXPECT_EQ (r.highPass, c.highPass) << c.x;
        EXPECT_EQ (r.active, c.active) << c.x;
    }

    // Reads nine knob positions in a row and writes 0 for a bypassed filter, so one list shows
    // both the frequencies and the open end.
    const auto sequence = [&] (double from, double step)
    {
        std::vector<float> hz;
        for (int i = 0; i <= 8; ++i)
        {
            const auto r = s.filterKnobToCutoff (from + step * i);
            hz.push_back (r.active ? r.cutoffHz : 0.0f);
        }
        return hz;
    };

    set (true, false, true);
    // The stepped frequencies come from a fixed set, hence the exact comparison. LP walks down
    // from its open end in quarters: 1.0 is bypassed, 0.75 is 8100 Hz and -1.0 is 50 Hz.
    EXPECT_EQ (sequence (1.0, -0.25), (std::vector<float> { 0, 8100, 4700, 3300, 2200, 1030, 330, 120, 50 }));
    set (false, true, true);
    EXPECT_EQ (sequence (-1.0, 0.25), (std::vector<float> { 0, 50, 120, 330, 1030, 2200, 3300, 4700, 8100 }));
    set (false, false, true);
    // MORPH has half the travel for the same eight steps, so a step is 0.125 wide here instead of
    // 0.25.
    EXPECT_EQ (sequence (0.0, 0.125), (std::vector<float> { 0, 50, 120, 330, 1030, 2200, 3300, 4700, 8100 }));
}

TEST_F (DeckStripTest, ClicksDriveVolumeTrimPitchAndPlay)
{
    auto& s = strip();
    // The strip needs a window of its own, as the clicks below are sent through its peer.
    PanelTest::showOnDesktop (s);

    // Synchronous notification runs the slider's handler inside this call, so the engine and the
    // label can be checked on the next lines without pumping.
    s.volumeSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig->player->gain.load(), 0.5f);
    EXPECT_EQ (s.volumeValueLabel.getText(), "-6.0 dB");

    s.trimKnob->getSlider().setValue (-12.0, juce::sendNotificationSync);
    EXPECT_NEAR (rig->player->trim.load(), 0.2512f, 1.0e-4f);
    EXPECT_EQ (s.trimValueLabel.getText(), "-12.0 dB");

    // The pitch slider runs the other way round: its value is the negated pitch, so 2.5 on the
    // slider means -2.5 percent in the player.
    s.pitchSlider.setValue (2.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig->player->pitchPercent.load(), -2.5f);
    EXPECT_EQ (s.pitchValueLabel.getText(), "-2.5%");

    // One click moves the pitch by half a percent. Because of the reversed slider, raising the
    // pitch lowers the slider's value, here from 2.5 to 2.0.
    clickThroughWindow (s.pitchUpButton);
    EXPECT_FLOAT_EQ (rig->player->pitchPercent.load(), -2.0f) << "+ raises the pitch";
    // At -18 the slider stands at its end, which is +18 percent. Another click must stay there and
    // not run past the range.
    s.pitchSlider.setValue (-18.0, juce::sendNotificationSync);
    clickThroughWindow (s.pitchUpButton);
    EXPECT_EQ (s.pitchSlider.getValue(), -18.0);
    EXPECT_FLOAT_EQ (rig->player->pitchPercent.load(), 18.0f);

    int plays = 0, pauses = 0;
    s.onPlay = [&] { ++plays; };
    s.onPause = [&] { ++pauses; };
    // The same button alternates: the first click calls onPlay and lights it, the second calls
    // onPause.
    clickThroughWindow (s.playButton);
    EXPECT_EQ (plays, 1);
    EXPECT_TRUE (s.playButton.getToggleState());
    clickThroughWindow (s.playButton);
    EXPECT_EQ (pauses, 1);

    // REWIND holds, whatever mouse button, and selects the deck first.
    juce::StringArray events;
    // All three callbacks write into one list, so the check covers their order as well as their
    // number.
    s.onDeckClicked = [&] { events.add ("select"); };
    s.onRewindPressed = [&] { events.add ("press"); };
    s.onRewindReleased = [&] { events.add ("release"); };
    clickThroughWindow (s.rewindButton, rightButton);
    EXPECT_EQ (events.joinIntoString (","), "select,press,release");

    s.removeFromDesktop();
}

TEST_F (DeckStripTest, FilterSectionLocksStepsAndSwitches)
{
    auto& s = strip();
    auto& filter = *rig->filter;
    PanelTest::showOnDesktop (s);
    s.resized();

    // ON comes first, because with ON off a turn of the knob leaves the filter closed, as the end
    // of this test shows.
    clickThroughWindow (s.filterOnButton);
    ASSERT_TRUE (s.filterOnButton.getToggleState());
    EXPECT_FLOAT_EQ (s.filterCutoffLabel.getAlpha(), 1.0f);

    // Halfway to the left in MORPH is a low-pass at 871.78 Hz. The label cuts the fraction off and
    // reads 871.
    s.filterKnob->getSlider().setValue (-0.5, juce::sendNotificationSync);
    EXPECT_TRUE (filter.isEnabled());
    EXPECT_FALSE (filter.isHighPass());
    EXPECT_NEAR (filter.getCutoff(), 871.78f, 0.1f);
    EXPECT_EQ (s.filterCutoffLabel.getText(), "871 Hz LP");

    // LP has no room on the strip: the mapping and the session reader press it.
    s.filterLowPassButton.setToggleState (true, juce::sendNotificationSync);
    // Pressing LP leaves MORPH and puts the knob at LP's open end, which bypasses the filter. Left
    // at -0.5, the knob would suddenly have meant about 182 Hz under the new mapping.
    EXPECT_FALSE (s.filterMorphButton.getToggleState());
    EXPECT_FALSE (s.filterMorph);
    EXPECT_FALSE (filter.isEnabled());
    EXPECT_EQ (s.filterKnob->getSlider().getValue(), 1.0);

    clickThroughWindow (s.filterStepButton);
    // LP's travel of 2 divided into eight steps gives 0.25. The first step below the open end is
    // 8100 Hz, and the label marks stepped mode with a star.
    EXPECT_EQ (s.filterKnob->getSlider().getInterval(), 0.25);
    EXPECT_TRUE (filter.stepped.load());
    s.filterKnob->getSlider().setValue (0.75, juce::sendNotificationSync);
    EXPECT_EQ (filter.getCutoff(), 8100.0f);
    EXPECT_EQ (s.filterCutoffLabel.getText(), "8.1k LP *");

    // Releasing LP falls back to MORPH. The knob returns to the centre, where MORPH is bypassed,
    // and the step becomes 0.125 because either side of the centre holds eight.
    s.filterLowPassButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (s.filterMorph);
    EXPECT_EQ (s.filterKnob->getSlider().getInterval(), 0.125);
    EXPECT_EQ (s.filterKnob->getSlider().getValue(), 0.0);
    clickThroughWindow (s.filterStepButton);
    // An interval of zero makes the slider continuous again.
    EXPECT_EQ (s.filterKnob->getSlider().getInterval(), 0.0);

    clickThroughWindow (s.filterOnButton);
    EXPECT_FALSE (filter.isEnabled());
    // Components keep their alpha in 8 bits, so 0.32 comes back up to 1/255 off and cannot be
    // compared exactly.
    EXPECT_NEAR (s.filterCutoffLabel.getAlpha(), 0.32f, 0.005f);
    // Remembered to show that a turn with ON off does not even write a new cutoff into the filter.
    const auto cutoff = filter.getCutoff();
    s.filterKnob->getSlider().setValue (0.8, juce::sendNotificationSync);
    EXPECT_FALSE (filter.isEnabled()) << "with ON off the knob only keeps the filter off";
    EXPECT_EQ (filter.getCutoff(), cutoff);

    // Resonance does reach the filter while ON is off, unlike the cutoff.
    s.filterQKnob->getSlider().setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (filter.getResonance(), 3.0f);
    EXPECT_EQ (s.filterQValueLabel.getText(), "3.00");

    s.removeFromDesktop();
}

// One knob serves as feedback or, in TIME mode, as echo time. Entering TIME mode stores the echo
// time; leaving it writes the stored time back, whatever the knob did meanwhile.
TEST_F (DeckStripTest, DelayKnobModeSavesTheEchoTimeOnceAndGivesItBack)
{
    auto& s = strip();
    auto& echo = *rig->echo;

    s.setDelayKnobMode (true);
    EXPECT_EQ (s.delayKnob->valueLabel.getText(), "375 ms");
    // The parameter name moves with the mode, so a controller mapped to this knob addresses what
    // the knob currently changes.
    EXPECT_EQ (midiParam (*s.delayKnob), "delay_time");
    EXPECT_EQ (s.delayKnobCaption.getButtonText(), "TIME");

    s.delayKnob->getSlider().setValue (800.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 800.0f);

    // Entering twice must not store again. A second save here would take 800 ms as the time to
    // return to, and the 375 ms would be lost.
    s.setDelayKnobMode (true);   // a controller repeating "on"
    s.setDelayKnobMode (false);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f) << "back to the time TIME mode began with";
    EXPECT_EQ (midiParam (*s.delayKnob), "delay_feedback");
    EXPECT_EQ (s.delayKnobCaption.getButtonText(), "FEEDBACK");
    // Back in feedback mode the knob takes its position from the echo, not from the time value it
    // had just shown.
    EXPECT_NEAR (s.delayKnob->getSlider().getValue(), echo.feedback.load(), 0.001);

    // Leaving a mode it is not in gives back nothing.
    echo.delayMs = 500.0f;
    s.setDelayKnobMode (false);
    // Had the 375 ms from the earlier visit still been applied, it would have overwritten the 500
    // ms set directly in the echo.
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 500.0f);

    s.delayKnob->getSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (echo.feedback.load(), 0.9f, 1.0e-6f);

    bool dub = false;
    s.onDubToggled = [&] (bool on) { dub = on; };
    // DUB does three things in one call: it lights its button, reports to the listener and puts
    // the delay knob into TIME mode.
    s.setDubActive (true);
    EXPECT_TRUE (dub && s.dubButton.getToggleState() && s.delayKnobShowsTime);
}

TEST_F (DeckStripTest, PhaseHoldsThePhaserAndReturnsToWhatItWas)
{
    auto& s = strip();
    int phaserToggles = 0;
    std::vector<bool> holds;
    s.onPhaserToggled = [&] (bool) { ++phaserToggles; };
    s.onPhaseHeld = [&] (bool on) { holds.push_back (on); };

    // The first press stores whether the phaser was on, here off, and lights its button for as
    // long as PHASE is held.
    s.setPhaseActive (true);
    EXPECT_TRUE (s.phaserButton.getToggleState());
    // The repeat must not store again: it would remember the button as lit, and the release would
    // then leave the phaser on.
    s.setPhaseActive (true);     // pressed again before the release
    s.setPhaseActive (false);
    EXPECT_FALSE (s.phaserButton.getToggleState()) << "the state before the first press";
    // The hold changes the phaser button silently. It is reported through onPhaseHeld alone,
    // repeats included, so listeners do not take it for a real phaser switch.
    EXPECT_EQ (phaserToggles, 0);
    EXPECT_EQ (holds, (std::vector<bool> { true, true, false }));

    bool throwOn = false;
    s.onThrow = [&] (bool on) { throwOn = on; };
    s.setThrowActive (true);
    EXPECT_TRUE (throwOn && s.throwButton.getToggleState());
}

TEST_F (DeckStripTest, SirenSlotsHoldStoreAndFlash)
{
    auto& s = strip();
    PanelTest::showOnDesktop (s);
    juce::StringArray events;
    s.onDeckClicked = [&] { events.add ("select"); };
    s.onSirenSlotPressed = [&] (int i) { events.add ("press" + juce::String (i)); };
    s.onSirenSlotReleased = [&] (int i) { events.add ("release" + juce::String (i)); };
    s.onSirenSlotStore = [&] (int i) { events.add ("store" + juce::String (i)); };

    // A left click first selects the deck, then holds the slot from press to release. Callbacks
    // count slots from 0, though the last slot's component ID ends in 4.
    clickThroughWindow (s.sirenSlotButtons[0]);
    EXPECT_EQ (events.joinIntoString (","), "select,press0,release0");
    events.clear();

    // A right-click opens the store menu; it neither plays the slot nor closes a sounding gate.
    pressThroughWindow (s.sirenSlotButtons[2], rightButton);
    releaseThroughWindow (s.sirenSlotButtons[2]);
    s.mouseUp (mouseEventOn (s.sirenSlotButtons[2], {}, rightButton));   // the release as the button hears it
    EXPECT_EQ (events.joinIntoString (","), "select");
    // The call tells whether a menu was open and closes it at once, so it does not stay up for the
    // rest of the test. The short pump lets the closing finish.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the store menu was open";
    pumpFor (50);

    // The second argument is the menu's result: 1 stores into the slot, 0 means the menu was
    // closed without a choice. The list should therefore gain one entry from these two calls.
    s.sirenSlotMenuFinished (2, 1);
    s.sirenSlotMenuFinished (2, 0);
    EXPECT_EQ (events.joinIntoString (","), "select,store2");
    events.clear();

    // Holding a slot from code lights its button and reports the press, but does not select the
    // deck as a click does.
    s.setSirenSlotHeld (1, true);
    EXPECT_TRUE (s.sirenSlotButtons[1].getToggleState());
    s.setSirenSlotHeld (1, false);
    s.setSirenSlotHeld (5, true);
    s.setSirenSlotHeld (-1, false);
    EXPECT_EQ (events.joinIntoString (","), "press1,release1") << "no slot outside S1..S4 reaches the console";

    // Index 4 is one past the last slot and -1 is the value for no flash, so both must leave the
    // strip without a pulse.
    s.flashSirenSlot (4);
    s.flashSirenSlot (-1);
    EXPECT_EQ (s.flashingSirenSlot, -1);
    s.flashSirenSlot (1);
    EXPECT_EQ (s.flashingSirenSlot, 1);
    // Painting is also where an expired pulse gets cleared, so the strip is rendered before the
    // field is read. This first paint comes well within the pulse's time.
    renderComponent (s);
    EXPECT_EQ (s.flashingSirenSlot, 1) << "the pulse lasts 1100 ms";

    // An end time from before the millisecond counter wrapped: the pulse is long over.
    s.sirenSlotFlashEndMs = juce::Time::getMillisecondCounter() + 0x80000000u;
    // The end time is half the counter's range away. A wrap-aware signed difference makes that the
    // past; a plain comparison could take it for nearly 25 days ahead and leave the slot flashing.
    renderComponent (s);
    EXPECT_EQ (s.flashingSirenSlot, -1);

    s.removeFromDesktop();
}

TEST_F (DeckStripTest, PadControlsWriteThePadsAndKeepTheSendOffWithDelayOff)
{
    auto& s = strip();
    std::array<SamplePad, 8> pads;
    pads[2].loaded = true;
    pads[2].name = "horn";
    // The strip holds a bare pointer to this local array, so it has to be set back to null before
    // the test ends: the strip outlives the array.
    s.pads = pads.data();
    // The buttons show a label of their own, brought up to date by this call. A pad that is not
    // loaded shows dashes.
    s.refreshPadLabels();
    EXPECT_EQ (s.padButtons[2].label, "horn");
    EXPECT_EQ (s.padButtons[3].label, "---");

    s.padButtons[2].onVolumeChanged (2, 1.0f);
    EXPECT_FLOAT_EQ (pads[2].volume.load(), 1.0f);
    // The callback carries the pad index itself, so an index beyond the eight pads has to be
    // turned away before it is used on the array. The first pad keeps its starting volume of 0.8.
    s.padButtons[2].onVolumeChanged (9, 0.1f);   // no such pad
    EXPECT_FLOAT_EQ (pads[0].volume.load(), 0.8f);

    std::vector<float> sends;
    std::vector<bool> toggles;
    s.onPadDelaySendChanged = [&] (float v) { sends.push_back (v); };
    s.onPadDelaySendToggled = [&] (bool on) { toggles.push_back (on); };

    // triggerClick posts the click to the message queue, so nothing has happened until the
    // messages are drained. The button starts lit, hence the first click switches DELAY off.
    s.padDelaySendButton.triggerClick();
    drainMessages();
    EXPECT_EQ (toggles, (std::vector<bool> { false }));
    EXPECT_FALSE (s.padDelaySendKnob->isEnabled());
    // Disabling the knob blocks the mouse but not a value set from code, as a controller would do.
    // The knob moves, yet no send is reported.
    s.padDelaySendKnob->getSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_TRUE (sends.empty()) << "with DELAY off the pad send stays off";

    s.padDelaySendButton.triggerClick();
    drainMessages();
    EXPECT_TRUE (s.padDelaySendKnob->isEnabled());
    // The knob kept the position it was given while off. Switching on does not report that 0.9
    // through the send callback; the next turn is what does.
    EXPECT_EQ (s.padDelaySendKnob->getSlider().getValue(), 0.9);
    s.padDelaySendKnob->getSlider().setValue (0.7, juce::sendNotificationSync);
    EXPECT_EQ (sends, (std::vector<float> { 0.7f }));

    // Chooses the menu's clear entry without opening the menu. The label follows without another
    // refreshPadLabels call.
    s.padButtons[2].handleMenuResult (PlayerPanel::SamplePadButton::clearPadItem);
    EXPECT_EQ (s.padButtons[2].label, "---");
    s.pads = nullptr;
}

// Checks the lookup from a parameter name, given without its deck prefix, to the control that
// shows it, and the names the controls carry themselves.
TEST_F (DeckStripTest, ParameterSuffixesFindTheStripsControls)
{
    auto& s = strip();
    // Names must match exactly, including case and blanks. Having a parameter does not make a
    // control findable here: pitch has a slider, but the lookup returns null for it.
    const struct { const char* suffix; juce::Component* control; } cases[] {
        { "vol", &s.volumeSlider }, { "trim", s.trimKnob.get() }, { "playstop", &s.playButton },
        { "filter", s.filterKnob.get() }, { "filter_q", s.filterQKnob.get() }, { "delay_send", s.delaySendKnob.get() },
        { "reverb_send", s.reverbSendKnob.get() }, { "rewind", &s.rewindButton }, { "phaser", &s.phaserButton },
        { "filter_on", &s.filterOnButton }, { "filter_step", &s.filterStepButton }, { "send_delay", &s.delaySendButton },
        { "send_reverb", &s.reverbSendButton }, { "filter_Q", nullptr }, { "vol ", nullptr }, { "pitch", nullptr } };

    for (auto& c : cases)
        EXPECT_EQ (s.findControlForParameter (c.suffix, {}), c.control) << c.suffix;

    // A second strip beside the first shows that a lookup stays within its own strip. Deck
    // controls carry d1_ or d2_, while shared ones such as the kill button and the siren slots
    // have no deck in their names.
    DeckStripRig deck2 ("DECK 2");
    auto& t = *deck2.strip;
    EXPECT_EQ (t.findControlForParameter ("trim", {}), t.trimKnob.get());
    EXPECT_EQ (midiParam (t.restartButton), "d2_restart");
    EXPECT_EQ (midiParam (t.pitchSlider), "d2_pitch");
    EXPECT_EQ (midiParam (t.killButton), "xover_kill_mh");
    EXPECT_EQ (t.dubButton.getComponentID(), "d2_dub");
    EXPECT_EQ (t.phaserRateKnob->getComponentID(), "d2_phaser_rate");
    EXPECT_EQ (s.throwButton.getComponentID(), "d1_throw");
    EXPECT_EQ (s.sirenSlotButtons[3].getComponentID(), "siren_slot4");
    // IDs of pads and siren slots count from 1, the arrays from 0.
    EXPECT_EQ (s.padButtons[7].getComponentID(), "sample_8");
    EXPECT_EQ (s.trimKnob->getSlider().getComponentID(), "noring");
}

TEST_F (DeckStripTest, RefreshShowsTheEngineAndKeepsTheLocks)
{
    auto& s = strip();
    auto& player = *rig->player;
    auto& filter = *rig->filter;

    // The engine is written directly here, without the strip hearing of it. A gain of 2 lies
    // beyond the volume slider, which stops at 1.0, and its text follows the slider to 0.0 dB.
    player.gain = 2.0f;
    player.trim = 2.0f;
    player.pitchPercent = -2.5f;
    rig->echo->send1Level = 0.25f;
    rig->echo->setFeedback (0.8f);
    filter.setResonance (2.0f);
    filter.setHighPass (true);
    filter.setCutoff (871.78f);
    filter.setEnabled (true);

    s.refreshFromEngine();
    EXPECT_EQ (s.volumeSlider.getValue(), 1.0);
    EXPECT_EQ (s.volumeValueLabel.getText(), " 0.0 dB");
    // A factor of 2 is 20 * log10 (2) = 6.02 dB.
    EXPECT_NEAR (s.trimKnob->getSlider().getValue(), 6.02, 0.01);
    EXPECT_EQ (s.trimValueLabel.getText(), "+6.0 dB");
    EXPECT_EQ (s.pitchSlider.getValue(), 2.5);
    EXPECT_EQ (s.pitchValueLabel.getText(), "-2.5%") << "the same rule as when the slider moves";
    EXPECT_EQ (s.delaySendKnob->getSlider().getValue(), 0.25);
    EXPECT_NEAR (s.delayKnob->getSlider().getValue(), 0.8, 1.0e-6) << "the echo knob shows the echo's feedback";
    EXPECT_EQ (s.filterQValueLabel.getText(), "2.00");
    EXPECT_TRUE (s.filterMorph);
    // The inverse of the knob mapping: a high-pass at 871.78 Hz lies halfway up the logarithmic
    // range, which is 0.5 on MORPH's right side.
    EXPECT_NEAR (s.filterKnob->getSlider().getValue(), 0.5, 1.0e-3) << "MORPH: the knob where it gives the running cutoff";

    // With LP locked the lock stays and the knob keeps its low-pass meaning.
    s.filterLowPassButton.setToggleState (true, juce::dontSendNotification);
    // The same frequency as before, but as a low-pass under the LP lock. LP spreads the range over
    // the whole travel, so the knob now belongs at 0.0 instead of at -0.5.
    filter.setHighPass (false);
    filter.setCutoff (871.78f);
    filter.setEnabled (true);
    s.refreshFromEngine();
    EXPECT_TRUE (s.filterLowPassButton.getToggleState());
    EXPECT_FALSE (s.filterMorph);
    EXPECT_NEAR (s.filterKnob->getSlider().getValue(), 0.0, 1.0e-3);
    EXPECT_NEAR (s.filterKnobToCutoff (s.filterKnob->getSlider().getValue()).cutoffHz, 871.78f, 1.0f);

    // A factor of zero has no finite decibel value, so the knob goes to its lower end of -12 dB.
    player.trim = 0.0f;
    s.refreshFromEngine();
    EXPECT_EQ (s.trimKnob->getSlider().getValue(), -12.0);

    // The defaults must reach both sides: the player, echo and filter as well as the buttons,
    // sliders and texts that show them.
    s.resetToDefaults();
    EXPECT_EQ (player.gain.load(), 1.0f);
    EXPECT_EQ (player.trim.load(), 1.0f);
    EXPECT_EQ (rig->echo->send1Level.load(), 1.0f);
    EXPECT_EQ (rig->echo->send2Level.load(), 1.0f) << "deck 2's slot is not this strip's";
    EXPECT_FALSE (filter.isEnabled());
    EXPECT_TRUE (s.filterMorph && s.filterMorphButton.getToggleState() && ! s.filterLowPassButton.getToggleState());
    EXPECT_EQ (s.trimValueLabel.getText(), "0.0 dB");
    EXPECT_EQ (player.pitchPercent.load(), 0.0f) << "the track plays at its own speed again";
    EXPECT_EQ (s.pitchSlider.getValue(), 0.0);
}

// Checks which side gives way when strip and engine disagree. A running filter overrides the lock,
// the ON button and the knob; a filter that is off leaves them as they stand.
TEST_F (DeckStripTest, ARunningFilterNeverLooksBypassedOrOnTheOtherSide)
{
    auto& s = strip();
    auto& filter = *rig->filter;
    const auto labelAlpha = [&s] { return s.filterCutoffLabel.getAlpha(); };

    // What a session leaves: a high-pass filter running at 871.78 Hz, while the strip stands in LP
    // with ON off and its knob at the open end, as pressing LP leaves it.
    s.filterOnButton.setToggleState (true, juce::sendNotificationSync);
    // Switching ON on and off again dims the section through the button's own handler. A fresh
    // strip is still lit until its timer has run.
    s.filterOnButton.setToggleState (false, juce::sendNotificationSync);
    s.filterLowPassButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (s.filterKnob->getSlider().getValue(), 1.0);
    ASSERT_LT (labelAlpha(), 1.0f);
    // Set behind the strip, so the LP lock and the dimmed section now contradict what is playing.
    filter.setHighPass (true);
    filter.setCutoff (871.78f);
    filter.setEnabled (true);

    s.refreshFromEngine();
    EXPECT_TRUE (s.filterOnButton.getToggleState()) << "the filter plays, so ON shows it";
    EXPECT_EQ (labelAlpha(), 1.0f);
    EXPECT_TRUE (s.filterHighPassButton.getToggleState());
    EXPECT_FALSE (s.filterLowPassButton.getToggleState() || s.filterMorph);
    // The knob's position is sent back through the mapping, which checks position and lock
    // together: the same position under LP would be a low-pass.
    const auto shown = s.filterKnobToCutoff (s.filterKnob->getSlider().getValue());
    EXPECT_TRUE (shown.active && shown.highPass);
    EXPECT_NEAR (shown.cutoffHz, 871.78f, 1.0f) << "the knob shows what plays";

    // The next turn of the knob goes on from there instead of switching the filter over or off.
    s.filterKnob->getSlider().setValue (0.1, juce::sendNotificationSync);
    // With HP locked, 0.1 is a high-pass at about 1.2 kHz. Had the strip stayed in LP, this turn
    // would have changed the filter's side while it played.
    EXPECT_TRUE (filter.isEnabled() && filter.isHighPass());

    // HP locked over a low-pass filter moves over the same way; a filter that is off changes no
    // lock and no ON, which are the performer's until the knob opens the filter.
    filter.setHighPass (false);
    // The filter is still running and is a low-pass now, so the lock must change from HP to LP.
    s.refreshFromEngine();
    EXPECT_TRUE (s.filterLowPassButton.getToggleState());
    EXPECT_FALSE (s.filterHighPassButton.getToggleState());

    // Locks HP and then ends with ON off, so the filter is closed while its lock disagrees with
    // nothing that plays. The refresh must leave both buttons alone.
    s.filterHighPassButton.setToggleState (true, juce::sendNotificationSync);
    s.filterOnButton.setToggleState (true, juce::sendNotificationSync);
    s.filterOnButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_FALSE (filter.isEnabled());
    s.refreshFromEngine();
    EXPECT_TRUE (s.filterHighPassButton.getToggleState());
    EXPECT_FALSE (s.filterOnButton.getToggleState());
    EXPECT_LT (labelAlpha(), 1.0f);
}

TEST_F (DeckStripTest, RadioTextsAndTheLimiterLamp)
{
    auto& s = strip();
    s.setRadioMode (true, "", "", "");
    EXPECT_EQ (s.fileNameLabel.getText(), "Radio");
    EXPECT_EQ (s.restartButton.getTooltip(), "Previous radio station");
    s.setRadioMode (false, "", "", "");
    EXPECT_EQ (s.fileNameLabel.getText(), "No file loaded");
    EXPECT_EQ (s.nextButton.getTooltip(), "Load the next track from the playlist into this deck.");

    // A title may arrive while the deck is not on radio. It is kept, but does not switch the
    // waveform into radio mode.
    s.setRadioTitle ("Dub Hour");
    EXPECT_EQ (s.radioTitle, "Dub Hour");
    EXPECT_FALSE (s.waveform->radioMode);

    juce::StringArray opened;
    // Replaces the opening of a web page with an entry in a list, so the test starts no browser.
    s.waveform->openUrl = [&] (const juce::URL& url) { opened.add (url.toString (false)); };
    int selects = 0;
    s.onDeckClicked = [&] { ++selects; };
    s.setRadioMode (true, "Alpha", "", "");
    // On radio, a press on the waveform opens the station's page and does not count as selecting
    // the deck.
    s.mouseDown (mouseEventOn (s, s.waveform->getBounds().getCentre().toFloat(), leftButton));
    EXPECT_EQ (opened.size(), 1);
    EXPECT_EQ (selects, 0);

    int lampClicks = 0;
    s.onLimiterLampClicked = [&] { ++lampClicks; };
    // The lamp is a rectangle painted on the strip, not a component, so the strip's own mouseDown
    // has to find it by position. The left button acts on it and the right one does not.
    s.mouseDown (mouseEventOn (s, s.lampBounds.getTopLeft().toFloat(), leftButton));
    s.mouseDown (mouseEventOn (s, s.lampBounds.getTopLeft().toFloat(), rightButton));
    EXPECT_EQ (lampClicks, 1);

    s.setLimiterLamp (true, false, 0.1f);
    s.setLimiterLamp (true, false, 0.105f);
    EXPECT_FLOAT_EQ (s.limiterAmount, 0.1f) << "a move of 0.005 changes nothing";
    s.setLimiterLamp (true, true, 0.12f);
    EXPECT_TRUE (s.limiterHot);
}

TEST_F (DeckStripTest, TimerShowsTimesAndTheFileLine)
{
    auto& s = strip();
    EXPECT_EQ (s.filterQValueLabel.getAlpha(), 1.0f);
    // The dimming comes from a timer step shortly after construction, not from the constructor, so
    // it has to be waited for.
    EXPECT_TRUE (pumpUntil ([&] { return s.filterQValueLabel.getAlpha() < 0.33f; })) << "the start step dims the filter";

    {
        // A strip of its own, because the start step of the fixture's strip has already run by
        // now.
        DeckStripRig early;
        early.strip->filterOnButton.setToggleState (true, juce::sendNotificationSync);   // within the first 50 ms
        // Long enough for the 50 ms start step to pass, so the check sees what that step decided.
        pumpFor (150);
        EXPECT_EQ (early.strip->filterQValueLabel.getAlpha(), 1.0f) << "the start step leaves a switched-on filter lit";
    }

    // The zero-size MIC buttons still mirror the engine.
    s.isMicOn = [] { return true; };
    s.isMicMuted = [] { return true; };
    // The timer polls the two functions; called directly, it updates the buttons without waiting
    // for a tick.
    s.timerCallback();
    EXPECT_TRUE (s.micOnButton.getToggleState() && s.micMuteButton.getToggleState());

    s.timerCallback();
    EXPECT_EQ (s.fileNameLabel.getText(), "DECK 1   |   No file loaded");
    EXPECT_EQ (s.positionLabel.getText(), "--:--.---");
    EXPECT_FALSE (s.clearButton.isVisible());

    loadAndWait (writeTrack ("My.Track.wav", 75.96));
    rig->player->setPosition (10.0);
    // A new position takes effect in the player some time after the call, so the test waits for
    // it. Within 0.01 s of 10.0 the remaining time stays between 65.95 and 65.97 s, which reads
    // 01:05.9 throughout.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (rig->player->getCurrentPosition() - 10.0) < 0.01; }));
    s.timerCallback();
    EXPECT_EQ (s.positionLabel.getText(), "-01:05.9");
    EXPECT_EQ (s.lengthLabel.getText(), "01:15.9");
    // The line drops the extension but keeps the dot inside the name, while loadedFilePath,
    // checked below, holds the file name with its extension.
    EXPECT_EQ (s.fileNameLabel.getText(), "DECK 1   |   My.Track   |   -01:05.9");
    EXPECT_TRUE (s.clearButton.isVisible());

    // Leaving compact mode: the file already shown and analysed is left alone; folders and
    // missing files change nothing; another file is shown.
    ASSERT_TRUE (pumpUntil ([&] { return s.waveform->analysisReady; }, 20000));
    const auto shown = folder.getChildFile ("My.Track.wav").getFullPathName();
    s.syncLoadedFile (shown);
    s.syncLoadedFile (folder.getFullPathName());
    s.syncLoadedFile (folder.getChildFile ("gone.wav").getFullPathName());
    // One check covers all three calls: the waveform still counts as analysed, and the name below
    // is still the first file's.
    EXPECT_TRUE (s.waveform->analysisReady);
    EXPECT_EQ (s.loadedFilePath, "My.Track.wav");
    s.syncLoadedFile (writeTrack ("other.wav", 0.5).getFullPathName());
    EXPECT_EQ (s.loadedFilePath, "other.wav");
    s.syncLoadedFile (shown);

    s.clearButton.triggerClick();
    drainMessages();
    s.timerCallback();
    EXPECT_FALSE (rig->player->loaded.load());
    EXPECT_EQ (s.fileNameLabel.getText(), "DECK 1   |   No file loaded");
    EXPECT_FALSE (s.clearButton.isVisible());

    // A highlight whose drag left the window without an exit goes 1.5 s after the last event.
    s.fileDragEnter ({ "/m/a.wav" }, 10, 10);
    // Directly after the drag event the highlight must survive a tick.
    s.timerCallback();
    EXPECT_TRUE (s.fileDragOver);
    // Moves the last event 1600 ms into the past instead of waiting out the 1.5 s.
    s.lastPadActivityMs = juce::Time::getMillisecondCounter() - 1600;
    s.timerCallback();
    EXPECT_FALSE (s.fileDragOver);
}

TEST_F (DeckStripTest, AnIdleStripRedrawsNoKnob)
{
    CountingLookAndFeel lookAndFeel;
    auto& s = strip();
    // Set before the watch is created, so that the first paint already runs through the counter.
    s.setLookAndFeel (&lookAndFeel);
    RepaintWatch watch (s);
    // Proves that the counter sees the knobs at all. Without this, the zero expected below would
    // also hold for a strip that was never painted.
    ASSERT_GT (lookAndFeel.rotaryDraws, 0) << "the first paint";

    lookAndFeel.rotaryDraws = 0;
    pumpFor (400);
    watch.look();
    EXPECT_EQ (lookAndFeel.rotaryDraws, 0) << "twelve timer ticks of an idle strip";

    // The look-and-feel is a local of this test and the strip outlives it, so the strip must let
    // go of it first.
    s.setLookAndFeel (nullptr);
}

TEST_F (DeckStripTest, DropsGoToTheDeckThePlaylistOrOnePad)
{
    auto& s = strip();
    // These files are really written, because a drop also asks whether the file exists, as the
    // missing one further down shows.
    const auto a = writeTrack ("a.wav", 0.5), b = writeTrack ("b.wav", 0.5), c = writeTrack ("c.wav", 0.5);
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");

    juce::StringArray deck, playlist, padDrops;
    s.onLoadRequest = [&] (const juce::String& p) { deck.add (p); };
    s.onAddToPlaylist = [&] (const juce::StringArray& paths) { playlist.addArray (paths); };
    s.onPadFileDropped = [&] (int pad, const juce::String& p) { padDrops.add (juce::String (pad) + ":" + p); };

    EXPECT_FALSE (s.isInterestedInFileDrag ({ text.getFullPathName() }));
    // While a drag hovers, one audio name among the files is enough, and the file need not exist.
    EXPECT_TRUE (s.isInterestedInFileDrag ({ text.getFullPathName(), "/x/LOUD.WAV" }));

    // Mixes the usable files with a text file, an empty entry and a folder. The first audio file
    // goes to the deck and the others to the playlist in their order; the rest is passed over.
    const juce::StringArray dropped { text.getFullPathName(), a.getFullPathName(), "", folder.getFullPathName(),
                                      b.getFullPathName(), c.getFullPathName() };
    s.filesDropped (dropped, 20, 100);
    EXPECT_EQ (deck, juce::StringArray (a.getFullPathName())) << "a text file is never loaded into the deck";
    EXPECT_EQ (playlist, juce::StringArray (b.getFullPathName(), c.getFullPathName()));

    const auto padCentre = s.padButtons[2].getBounds().getCentre();
    // Over a pad, the first file goes to that pad and the second does not fall through to the
    // deck.
    s.filesDropped ({ b.getFullPathName(), c.getFullPathName() }, padCentre.x, padCentre.y);
    EXPECT_EQ (padDrops, juce::StringArray ("2:" + b.getFullPathName()));
    EXPECT_EQ (deck.size(), 1);

    // Imitates a dragged playlist row. The description alone carries the path, so no source
    // component is needed.
    const auto row = [] (const juce::String& description)
    {
        return juce::DragAndDropTarget::SourceDetails (description, nullptr, {});
    };
    EXPECT_TRUE (s.isInterestedInDragSource (row ("PlaylistRow:4:" + a.getFullPathName())));
    EXPECT_FALSE (s.isInterestedInDragSource (row ("Preset:1")));
    s.itemDropped (row ("PlaylistRow:4:" + a.getFullPathName()));
    s.itemDropped (row ("PlaylistRow:4:" + b.getFullPathName() + "|extra:5,6"));
    s.itemDropped (row ("PlaylistRow:4:" + text.getFullPathName()));
    s.itemDropped (row ("PlaylistRow:4:" + folder.getChildFile ("gone.wav").getFullPathName()));
    // The first entry came from the file drop above. Of the four rows two are added: the text file
    // and the missing file are refused, and the "|extra" part is cut from the path.
    EXPECT_EQ (deck, juce::StringArray (a.getFullPathName(), a.getFullPathName(), b.getFullPathName()));
}

TEST_F (DeckStripTest, APlayingDeckAsksBeforeLoading)
{
    auto& s = strip();
    // The first track lasts 5 s, so the deck is still playing when the question is asked.
    const auto first = writeTrack ("first.wav", 5.0), second = writeTrack ("second.wav", 1.0);
    loadAndWait (first);
    s.loadChosenFile (folder);   // a folder does nothing
    rig->player->startPlayback();
    ASSERT_TRUE (rig->player->isPlaying());

    s.loadDroppedFile (second.getFullPathName());
    // The dialog opens through the message loop, so the test polls for a modal alert instead of
    // expecting one right after the drop.
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    EXPECT_EQ (alert->getName(), "Load New Track?");
    // The path waits here while the dialog is open and is loaded once the answer is yes.
    EXPECT_EQ (s.pendingLoadPath, second.getFullPathName());
    // Result 0 is Cancel. The answer reaches the strip through the message loop, hence the pump
    // before the check.
    alert->exitModalState (0);
    pumpFor (100);
    EXPECT_EQ (s.loadedFilePath, "first.wav") << "Cancel leaves the deck alone";

    bool loaded = false;
    s.onTrackLoaded = [&] (const juce::String&) { loaded = true; };
    // Answers the question without a dialog: the waiting path is set by hand and the handler gets
    // 1, which means load.
    s.pendingLoadPath = second.getFullPathName();
    s.loadConfirmationFinished (1);
    ASSERT_TRUE (pumpUntil ([&] { return loaded; }));
    EXPECT_EQ (s.loadedFilePath, "second.wav");
}

//==================================================================================================
TEST_F (DeckStripTest, LayoutFollowsTheWidth)
{
    auto& s = strip();
    // Bounds for a strip of 900 by 420. Across, 6 + 794 for the content + 6 + 30 for the pitch
    // column + 6 + 52 for the meter + 6 makes 900, which is where the 106 taken off the strip's
    // width comes from. The MIC buttons get no room, hence the empty rectangle.
    const struct { juce::Component* c; juce::Rectangle<int> bounds; } expected[] {
        { &s.loadButton, { 6, 6, 52, 26 } }, { &s.clearButton, { 62, 6, 52, 26 } }, { &s.fileNameLabel, { 6, 6, 888, 28 } },
        { &s.levelMeter, { 844, 74, 48, 259 } }, { &s.volumeSlider, { 846, 352, 44, 44 } },
        { s.waveform.get(), { 6, 38, 794, 192 } }, { &s.playButton, { 12, 243, 40, 22 } },
        { &s.restartButton, { 56, 243, 28, 22 } }, { &s.nextButton, { 88, 243, 28, 22 } },
        { &s.rewindButton, { 120, 241, 88, 26 } }, { &s.cueButton, { 611, 243, 44, 22 } },
        { s.trimKnob.get(), { 695, 243, 22, 22 } }, { s.delayKnob.get(), { 70, 315, 70, 84 } },
        { s.filterKnob.get(), { 278, 315, 70, 70 } }, { s.filterQKnob.get(), { 353, 356, 30, 30 } },
        { &s.sirenSlotButtons[0], { 397, 282, 40, 29 } }, { &s.padButtons[0], { 451, 282, 134, 29 } },
        { &s.padButtons[1], { 588, 282, 134, 29 } }, { s.padDelaySendKnob.get(), { 737, 320, 44, 74 } },
        { &s.pitchSlider, { 806, 30, 30, 186 } }, { &s.pitchUpButton, { 807, 249, 28, 16 } },
        { &s.pitchDownButton, { 807, 231, 28, 16 } }, { &s.micOnButton, {} } };

    for (auto& e : expected)
        EXPECT_EQ (e.c->getBounds(), e.bounds) << e.c->getName() << " " << e.c->getComponentID();

    EXPECT_EQ (s.lampBounds, juce::Rectangle<int> (842, 38, 52, 28));
    EXPECT_EQ (s.meterBoxBounds, juce::Rectangle<int> (842, 70, 52, 344));
    EXPECT_EQ (s.transportRowBounds, juce::Rectangle<int> (12, 243, 782, 22));
    EXPECT_EQ (s.separatorAfterRewind, 219);
    EXPECT_EQ (s.separatorBeforeCue, 605);
    EXPECT_EQ (s.separatorBeforeTrim, 661);
    EXPECT_EQ (s.sendsBounds, juce::Rectangle<int> (6, 276, 266, 138));
    EXPECT_EQ (s.filterBounds, juce::Rectangle<int> (278, 276, 110, 138));
    EXPECT_EQ (s.sirenBounds, juce::Rectangle<int> (394, 276, 46, 138));
    EXPECT_EQ (s.padsBounds, juce::Rectangle<int> (446, 276, 390, 138));

    // Content width is the strip width less 106: 499 drops the phaser and the slots, 500 keeps them.
    s.setSize (605, 420);
    EXPECT_TRUE (s.sirenBounds.isEmpty());
    EXPECT_TRUE (s.phaserRateKnob->getBounds().isEmpty());
    // Without the phaser the section is three knobs of 58 with two gaps of 6, so 186 wide.
    EXPECT_EQ (s.sendsBounds.getWidth(), 3 * 58 + 2 * 6);
    // One pixel more brings the content to 500, and both groups return.
    s.setSize (606, 420);
    EXPECT_FALSE (s.sirenBounds.isEmpty());
    EXPECT_FALSE (s.phaserRateKnob->getBounds().isEmpty());

    s.setSize (19, 420);
    EXPECT_EQ (s.loadButton.getBounds(), juce::Rectangle<int> (6, 6, 52, 26)) << "too small: the last layout stays";

    // The flag is a plain field and moves nothing by itself. The change of width from 19 to 900 is
    // what runs the layout again.
    s.twoDeckLayout = false;
    s.setSize (900, 420);
    // Outside the two-deck layout CUE and its separator disappear, and the pad send knob grows
    // from 44 by 74 to 70 by 84.
    EXPECT_TRUE (s.cueButton.getBounds().isEmpty());
    EXPECT_EQ (s.separatorBeforeCue, 0);
    EXPECT_EQ (s.padDelaySendKnob->getWidth(), 70);
    EXPECT_EQ (s.padDelaySendKnob->getHeight(), 84);
}

TEST_F (DeckStripTest, ScreenshotsNarrowAndWidePlayingAndOnRadio)
{
    // These locals are destroyed in reverse order, so the palette and the default look-and-feel
    // are restored while this object still exists.
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel scoped (lookAndFeel);
    ScopedPaletteRestore palette;
    applyTheme (0);

    auto& s = strip();
    // The strip was built before the default look-and-feel changed, so it has to be told to take
    // up the new one.
    s.sendLookAndFeelChange();
    std::array<SamplePad, 8> pads;
    // The list of names has blanks at 2 and 3 so that the pad number can index it directly.
    for (int i : { 0, 1, 4 })
    {
        pads[(size_t) i].loaded = true;
        pads[(size_t) i].name = juce::StringArray { "Horn", "Siren FX", "", "", "Gun Shot" }[i];
    }
    pads[1].playing = true;
    s.pads = pads.data();
    s.refreshPadLabels();

    loadAndWait (writeTrack ("Rockers Dub.wav", 40.0, 22050.0));
    // Waits for the finished analysis, so the picture does not depend on how far the waveform had
    // come.
    ASSERT_TRUE (pumpUntil ([&] { return s.waveform->analysisComplete; }, 20000));
    rig->player->setPosition (12.3);
    rig->player->startPlayback();
    s.delaySendButton.triggerClick();
    s.filterOnButton.triggerClick();
    drainMessages();
    EXPECT_EQ (s.filterCutoffLabel.getAlpha(), 1.0f) << "ON keeps the filter section lit, start step or not";
    // In MORPH this is a low-pass at about 1.6 kHz, so the pictures show an active filter.
    s.filterKnob->getSlider().setValue (-0.4, juce::sendNotificationSync);
    s.setLimiterLamp (true, false, 0.1f);
    s.flashSirenSlot (1);

    // Resizes first and then runs both timers by hand, so the texts and the waveform are current
    // for the new width when the picture is taken.
    const auto shoot = [&] (int width, const juce::String& name)
    {
        s.setSize (width, 420);
        s.timerCallback();
        s.waveform->timerCallback();
        PanelTest::saveScreenshot (renderComponent (s), name);
    };

    shoot (1200, "deck-strip-wide-playing.png");
    // At 560 the content is 454 wide, below the 500 that the phaser and the siren slots need, so
    // this picture shows the reduced layout.
    shoot (560, "deck-strip-narrow-playing.png");

    s.setRadioMode (true, "Alpha Boys School Radio", "", "");
    s.setRadioTitle ("Now playing: Rockers Uptown");
    s.radioLevel = 0.5f;
    shoot (1200, "deck-strip-wide-radio.png");
    shoot (560, "deck-strip-narrow-radio.png");

    EXPECT_TRUE (TestEnvironment::artifactsFolder().getChildFile ("deck-strip-wide-radio.png").existsAsFile());
    // The pads live in this test and the strip does not, so the pointer is cleared before they go.
    s.pads = nullptr;
    s.setLookAndFeel (nullptr);
}

// A download cut short, whose header still claims the whole: the strip's length, its count-down
// and its waveform come to the length the deck finds, and the waveform is drawn over that.
TEST_F (DeckStripTest, ACutShortTrackShowsItsTrueLengthInTheTimesAndTheWaveform)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel scoped (lookAndFeel);
    ScopedPaletteRestore palette;
    applyTheme (0);

    const auto rate = 44100.0;
    // Twelve seconds in stereo, 529,200 samples per channel.
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.5f }, 2, (int) (12 * rate), rate);
    // The fast-start form puts the index ahead of the audio, so the file still opens when its end
    // is missing and goes on claiming twelve seconds.
    const auto whole = EncodedFixtures::write (folder, "whole", ".m4a", tone, rate, EncodedFixtures::aacFaststart);
    ASSERT_TRUE (whole.existsAsFile());
    // Three fifths of the bytes leave roughly seven seconds of sound.
    const auto cut = EncodedFixtures::truncated (whole, whole.getSize() * 3 / 5, folder.getChildFile ("Cut Dub.m4a"));
    // An independent decoder supplies the true length, so the player is not measured against
    // itself.
    const auto trueSamples = EncodedFixtures::decodedByFfmpeg (cut).getNumSamples();
    const auto trueSeconds = trueSamples / rate;
    // Makes sure the cut took effect. If the full twelve seconds still decoded, the checks below
    // would prove nothing.
    ASSERT_LT (trueSeconds, 8.0);

    auto& s = strip();
    s.sendLookAndFeelChange();
    loadAndWait (cut);

    // The true length may be found after the load has been reported, so the label is refreshed by
    // hand until it shows that length.
    ASSERT_TRUE (pumpUntil ([&] {
        s.timerCallback();
        return s.lengthLabel.getText() == PlayerPanel::formatDeckTime (trueSeconds);
    }, 30000)) << s.lengthLabel.getText();
    // At the start of the track the time remaining equals the whole length.
    EXPECT_EQ (s.positionLabel.getText(), "-" + PlayerPanel::formatDeckTime (trueSeconds));

    ASSERT_TRUE (pumpUntil ([&] {
        // Both have to settle: the band analysis and the thumbnail's length. The tolerance is far
        // below one sample, which lasts about 23 microseconds at this rate.
        return s.waveform->analysisComplete && std::abs (rig->player->thumbnail.getTotalLength() - trueSeconds) < 1.0e-6;
    }, 30000));
    // One block for every blockSize samples, rounded up so that the last, partly filled block
    // counts as well.
    EXPECT_EQ (s.waveform->bandBlocks.size(), (size_t) std::ceil (trueSamples / (double) WaveformDisplay::blockSize));

    // Two seconds before the true end the count-down says two seconds.
    rig->player->setPosition (trueSeconds - 2.0);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (rig->player->getCurrentPosition() - (trueSeconds - 2.0)) < 0.01; }));
    // The resize and both timer calls come before the picture, so that it shows the new position
    // and the corrected waveform.
    s.setSize (1200, 420);
    s.timerCallback();
    s.waveform->timerCallback();
    EXPECT_EQ (s.positionLabel.getText(), "-00:02.0");
    PanelTest::saveScreenshot (renderComponent (s), "deck-strip-cut-short-track.png");
}
