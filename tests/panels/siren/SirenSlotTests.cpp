/*
 * Stores and recalls the siren panel's four sound slots and checks what arrives in the engine, the
 * knobs, the buttons and the recorded echo and reverb sends. A store copies the playing sound from
 * the engine into a slot; a recall limits the slot's values and writes them to the engine, and the
 * controls show the result. The panel also remembers the slot it recalled last, so a repeat
 * without force is skipped until the sound changes in another way. Expected numbers therefore
 * depend on the calls made earlier in the same test.
 */
#include "panels/siren/SirenPanelFixture.h"

#include <cmath>
#include <limits>

namespace
{
    using SirenSlotTest = SirenPanelFixture;
}

TEST_F (SirenSlotTest, DefaultSlotsPlayTheConsolesFourSounds)
{
    for (auto& s : panel->slots)
        EXPECT_TRUE (s.filled);

    // Starting on engine 0 lets the engine check below show that the recall itself switches to
    // engine 1.
    panel->switchEngine (0);
    panel->recallSlot (0, false);
    EXPECT_EQ (siren().engine.load(), 1) << "S1 plays ZB 1";
    EXPECT_TRUE (panel->vorlaPanel->isVisible());
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 250.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDepth.load(), 17.5f);
    EXPECT_FLOAT_EQ (siren().voice.voRate.load(), 1.23f);
    EXPECT_FLOAT_EQ (siren().voice.voFall.load(), 440.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDrive.load(), 4.0f);
    EXPECT_EQ (siren().voice.voRoute.load(), 2);
    EXPECT_FLOAT_EQ (siren().volume.load(), 0.7f);
    EXPECT_FLOAT_EQ (siren().porta.load(), 0.25f);
    // The slider holds a double, so the float literal matters: 0.7f widened to double is not equal
    // to 0.7, and EXPECT_EQ allows no tolerance.
    EXPECT_EQ (panel->vorlaPanel->knob (VorlaPanel::volumeKnob).getSlider().getValue(), 0.7f);
    // The whole vector is compared, so the recall has to send the level exactly once as well as
    // with the right value.
    EXPECT_EQ (echoSends, std::vector<float> { 0.5f });
    EXPECT_EQ (reverbSends, std::vector<float> { 0.0f });

    panel->recallSlot (1, false);   // ZULU with BELLS ONE
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_EQ (siren().voice.voRoute.load(), 1);
    EXPECT_FLOAT_EQ (siren().voice.voRate.load(), 7.2f);
    EXPECT_FLOAT_EQ (siren().volume.load(), 0.62f);
    EXPECT_NEAR (siren().pitch.load(), 277.183, 1e-3);
    EXPECT_FLOAT_EQ (siren().modRate.load(), 2.62f);
    EXPECT_FLOAT_EQ (siren().decay.load(), 0.45f);
    EXPECT_EQ (siren().waveform.load(), 2);

    panel->recallSlot (2, false);   // the "ALARM" sound
    EXPECT_EQ (siren().engine.load(), 0);
    EXPECT_TRUE (panel->pitchKnob->isVisible());
    EXPECT_EQ (siren().mode.load(), 7);
    EXPECT_FLOAT_EQ (siren().tremRate.load(), 8.0f);
    EXPECT_FLOAT_EQ (siren().tremDepth.load(), 1.0f);
    // The destinations are bits: 5 is 4 + 1, two of them at once, which the next line sees as the
    // pitch and amp buttons both being on.
    EXPECT_EQ (siren().modDestFlags.load(), 5);
    EXPECT_TRUE (panel->modPitchButton.getToggleState() && panel->modAmpButton.getToggleState());
    EXPECT_NEAR (siren().pitch.load(), 277.183, 1e-3);
    EXPECT_EQ (text (*panel->pitchKnob), "C#4");
    EXPECT_EQ (text (*panel->decayKnob), "800 ms");
    EXPECT_EQ (text (*panel->glideKnob), "40 ms");
    EXPECT_EQ (siren().lfoWave.load(), 1);
    EXPECT_TRUE (panel->lfoShapeButtons[1]->selected);

    panel->recallSlot (3, false);
    EXPECT_FLOAT_EQ (siren().modRate.load(), 16.0f);
    // The MOD RATE knob counts positions, not Hz: 16 Hz in the engine shows as position 11.
    EXPECT_EQ (value (*panel->modRateKnob), 11.0);
    EXPECT_EQ (siren().waveform.load(), 1);
    EXPECT_TRUE (panel->waveButtons[1]->selected && ! panel->waveButtons[3]->selected);
    EXPECT_FLOAT_EQ (siren().porta.load(), 0.0f);
}

TEST_F (SirenSlotTest, StoredSoundComesBackAtTheSamePitchAndFlashesItsButtons)
{
    panel->applyFactoryPreset (16);   // "RINGER": 600 Hz plays at 587.33
    // The store reads the clock somewhere between these two readings, so its deadline must lie
    // from before + 1500 to after + 1500. Comparing with a single reading would fail whenever a
    // millisecond passed during the call.
    const auto before = juce::Time::getMillisecondCounter();
    panel->storeSlot (1);
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_EQ (storedSlots, std::vector<int> { 1 });
    EXPECT_EQ (panel->assignedSlot, 1);
    EXPECT_GE (panel->assignedUntil, before + 1500) << "the buttons flash for 1.5 s from the store";
    EXPECT_LE (panel->assignedUntil, after + 1500);

    // Another preset replaces the sound first, so the values checked below can only come from the
    // slot.
    panel->applyFactoryPreset (7);
    panel->recallSlot (1, false);
    EXPECT_NEAR (siren().pitch.load(), 587.330, 1e-3);
    EXPECT_EQ (value (*panel->pitchKnob), 11.0);
    EXPECT_FLOAT_EQ (siren().modRate.load(), 12.0f);
    EXPECT_FLOAT_EQ (siren().decay.load(), 0.5f);
    EXPECT_EQ (siren().mode.load(), 3);
    EXPECT_EQ (siren().engine.load(), 0);

    // 4 and -1 are the nearest indexes outside 0 to 3. A refused store must neither report a slot
    // nor move the flash away from slot 1.
    for (auto slot : { 4, -1 })
        panel->storeSlot (slot);
    EXPECT_EQ (storedSlots, std::vector<int> { 1 }) << "only S1 to S4";
    EXPECT_EQ (panel->assignedSlot, 1);
}

TEST_F (SirenSlotTest, StoreTakesThePlayingSoundNotTheHiddenZb2Knobs)
{
    // ZB 1 plays; its own DECAY and VOLUME knobs write the engine past the hidden ZB 2 knobs.
    panel->selectTransistorPreset (6);
    auto& vorla = *panel->vorlaPanel;
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // engine already holds the new value when the slot is stored.
    vorla.knob (VorlaPanel::decayKnob).getSlider().setValue (2.0, juce::sendNotificationSync);
    vorla.knob (VorlaPanel::volumeKnob).getSlider().setValue (0.4, juce::sendNotificationSync);
    vorla.knob (VorlaPanel::chargeKnob).getSlider().setValue (900.0, juce::sendNotificationSync);
    // Depth and tone are written straight to the engine without moving a knob, so a store that
    // read the knobs would miss 7.0 and 0.9.
    siren().modDepth = 7.0f;
    siren().tone = 0.9f;
    // If the hidden knob also stood at 2.0, the decay check below could not tell which source the
    // store had read, so the test stops here in that case.
    ASSERT_NE (value (*panel->decayKnob), 2.0);

    panel->storeSlot (0);
    const auto& s = panel->slots[0];
    EXPECT_FLOAT_EQ (s.decay, 2.0f);
    EXPECT_FLOAT_EQ (s.volume, 0.4f);
    EXPECT_FLOAT_EQ (s.depth, 7.0f);
    EXPECT_FLOAT_EQ (s.tone, 0.9f);
    EXPECT_FLOAT_EQ (s.voCharge, 900.0f);
    EXPECT_FLOAT_EQ (s.voPitch, 75.0f);
    EXPECT_EQ (s.engine, 1);

    // Slot 2 overwrites the engine with its own sound, so the decay and volume checked next must
    // have been brought back by slot 0.
    panel->recallSlot (2, false);
    panel->recallSlot (0, false);
    EXPECT_FLOAT_EQ (siren().decay.load(), 2.0f);
    EXPECT_FLOAT_EQ (siren().volume.load(), 0.4f);
    EXPECT_EQ (vorla.knob (VorlaPanel::decayKnob).getSlider().getValue(), 2.0);
}

TEST_F (SirenSlotTest, RepeatedRecallNeedsForceUntilTheSoundChangesOtherwise)
{
    panel->recallSlot (2, false);
    // Written behind the panel's back, 400 Hz acts as a marker: it survives a skipped recall and
    // is replaced by 277.183 in a real one.
    siren().pitch = 400.0f;
    panel->recallSlot (2, false);
    EXPECT_FLOAT_EQ (siren().pitch.load(), 400.0f) << "the same slot again does nothing";
    panel->recallSlot (2, true);
    EXPECT_NEAR (siren().pitch.load(), 277.183, 1e-3) << "forced, it plays again";

    // Every other change of the sound lets the slot come back.
    const struct { const char* change; std::function<void()> apply; } changes[] {
        { "factory preset",    [&] { panel->applyFactoryPreset (5); } },
        { "ZB 1 preset",       [&] { panel->selectTransistorPreset (3); } },
        { "preset file",       [&] { panel->loadPresetFile (writePreset ("a.zbsiren", "<SirenPreset pitch=\"400\"/>")); } },
        { "store",             [&] { panel->storeSlot (3); } },
        { "slot reset",        [&] { panel->resetSlotsToDefaults(); } },
        { "session load",      [&] { siren().pitch = 400.0f; panel->syncFromEngine(); } },
    };

    // Each pass makes slot 2 the current one, applies one change, then spoils pitch and engine by
    // hand. If the change failed to clear the remembered slot, the unforced recall would be
    // skipped and leave 400 Hz on engine 1.
    for (auto& c : changes)
    {
        panel->recallSlot (2, true);
        c.apply();
        siren().pitch = 400.0f;
        siren().engine = 1;
        panel->recallSlot (2, false);
        EXPECT_NEAR (siren().pitch.load(), 277.183, 1e-3) << "after a " << c.change;
        EXPECT_EQ (siren().engine.load(), 0) << "after a " << c.change;
    }

    // Both recalls are forced, so the check for a repeated slot cannot be the reason that nothing
    // plays.
    panel->slots[1].filled = false;
    panel->recallSlot (1, true);
    panel->recallSlot (5, true);
    EXPECT_NEAR (siren().pitch.load(), 277.183, 1e-3) << "empty slots and other indexes play nothing";
}

TEST_F (SirenSlotTest, RecallClampsWhatASessionMayHaveStored)
{
    // Every comparison with NaN is false, so a plain minimum and maximum test lets it through. The
    // fields given NaN below must come out as ordinary finite values instead.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    SirenSlot s;
    s.filled = true;
    s.pitch = nan;
    s.rate = 0.625f;        // halfway between 0.5 and 0.75 Hz: MOD RATE takes the lower position
    s.depth = 90.0f;
    s.porta = inf;
    s.decay = -3.0f;
    s.delaySend = 4.0f;
    s.reverbSend = nan;
    s.volume = 7.0f;
    s.modFlags = 64;
    s.wave = 9;
    s.lfoWave = -4;
    s.mode = 99;
    s.lfo2Rate = 0.0f;
    s.lfo2Depth = -inf;
    s.lfoStartPh = 5.0f;
    s.voPitch = 1.0e9f;
    s.voDepth = -2.0f;
    s.voCharge = nan;
    s.voDrive = 100.0f;
    s.voRoute = 7;
    s.engine = 3;
    panel->slots[3] = s;

    panel->recallSlot (3, true);
    // 150 Hz moves down to 146.832 just as the 600 Hz preset moves to 587.33, two octaves higher.
    EXPECT_NEAR (siren().pitch.load(), 146.832, 1e-3) << "a fresh slot's 150 Hz, snapped";
    // The engine keeps the exact 0.625 Hz although the knob can only show position 1, so the rate
    // must not be read back from the knob.
    EXPECT_FLOAT_EQ (siren().modRate.load(), 0.625f);
    EXPECT_EQ (value (*panel->modRateKnob), 1.0);
    EXPECT_FLOAT_EQ (siren().modDepth.load(), 48.0f);
    // Infinity is replaced, not cut to an upper limit: the first default slot recalls a porta of
    // 0.25, well above this 0.08.
    EXPECT_FLOAT_EQ (siren().porta.load(), 0.08f);
    EXPECT_FLOAT_EQ (siren().decay.load(), 0.01f);
    EXPECT_FLOAT_EQ (siren().volume.load(), 1.0f);
    // The flags are limited as a number, not masked: 64 becomes the largest value, 7, while 64 & 7
    // would give 0 and switch off every destination.
    EXPECT_EQ (siren().modDestFlags.load(), 7);
    EXPECT_EQ (siren().waveform.load(), 3);
    EXPECT_EQ (siren().lfoWave.load(), 0);
    EXPECT_EQ (siren().mode.load(), 7);
    EXPECT_FLOAT_EQ (siren().lfo2Rate.load(), 0.1f);
    EXPECT_FLOAT_EQ (siren().lfo2Depth.load(), 0.0f);
    EXPECT_FLOAT_EQ (siren().lfoStartPh.load(), 2.0f);
    EXPECT_EQ (echoSends, std::vector<float> { 1.0f });
    EXPECT_EQ (reverbSends, std::vector<float> { 0.0f });
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 2200.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDepth.load(), 0.0f);
    EXPECT_FLOAT_EQ (siren().voice.voCharge.load(), 100.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDrive.load(), 8.0f);
    EXPECT_EQ (siren().voice.voRoute.load(), 3);
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_EQ (panel->slots[3].voRoute, 7) << "recall never changes the slot";
}

TEST_F (SirenSlotTest, SlotClampsKeepTheTransistorValuesWithinItsKnobs)
{
    // A billion either way lies beyond every knob's range, so clamping these two slots yields the
    // lowest and highest value that each field accepts.
    SirenSlot low, high;
    low.voPitch = low.voDepth = low.voRate = low.voCharge = low.voFall = low.voPW = low.voTone = low.voDrive = -1.0e9f;
    high.voPitch = high.voDepth = high.voRate = high.voCharge = high.voFall = high.voPW = high.voTone = high.voDrive = 1.0e9f;
    const auto lo = low.clamped(), hi = high.clamped();

    const struct { int knob; float lower, upper; } ranges[] {
        { VorlaPanel::frequencyKnob, lo.voPitch, hi.voPitch }, { VorlaPanel::depthKnob, lo.voDepth, hi.voDepth },
        { VorlaPanel::speedKnob, lo.voRate, hi.voRate },       { VorlaPanel::chargeKnob, lo.voCharge, hi.voCharge },
        { VorlaPanel::fallKnob, lo.voFall, hi.voFall },        { VorlaPanel::shapeKnob, lo.voPW, hi.voPW },
        { VorlaPanel::toneKnob, lo.voTone, hi.voTone },        { VorlaPanel::driveKnob, lo.voDrive, hi.voDrive },
    };

    // The slot's limits and the slider ranges must agree. Change a knob's range and the matching
    // limit in the slot's clamping together, or a recall could cut a value the knob allows or play
    // one it cannot show.
    for (auto& r : ranges)
    {
        auto& slider = panel->vorlaPanel->knob (r.knob).getSlider();
        EXPECT_FLOAT_EQ (r.lower, (float) slider.getMinimum()) << panel->vorlaPanel->knob (r.knob).titleLabel.getText();
        EXPECT_FLOAT_EQ (r.upper, (float) slider.getMaximum()) << panel->vorlaPanel->knob (r.knob).titleLabel.getText();
    }
}
