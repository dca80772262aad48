/*
 * Tests the panel's access by id: setParameterFromMidi for knobs, handleButtonParameter for
 * buttons, and the getters that report a value back. A test sends an id, then checks the engine
 * field, the control on screen and the value read back. The selected engine decides which knob
 * some ids reach, so most tests call switchEngine first. The last two tests go the other way: they
 * write engine fields directly and call syncFromEngine(), which must update the controls and write
 * nothing back.
 */
#include "panels/siren/SirenPanelFixture.h"

namespace
{
    using SirenBridgeTest = SirenPanelFixture;
}

TEST_F (SirenBridgeTest, Zb2KnobsFollowControllersAndReadBackTheSameValue)
{
    // A new panel plays ZB 1, engine 1; 0 selects ZB 2, whose knobs this test covers.
    panel->switchEngine (0);
    ASSERT_EQ (value (*panel->pitchKnob), 3.0) << "PITCH shows the step nearest to the 150 Hz the engine plays";

    // x is the controller's value from 0 to 1, expected is the engine's value after mapping, and
    // readBack is what the getter returns. PITCH has steps 0 to 11, so 0.5 falls at 5.5, goes to
    // step 6 (220 Hz) and reads back as 6/11, not 0.5. The volume row sends 2.0 to show that the
    // value is limited to 1.
    const struct { const char* id; float x; std::function<float()> written; float expected; float readBack; } cases[] {
        { "siren_pitch",     0.5f,  [&] { return siren().pitch.load(); },     220.0f, 6.0f / 11.0f },
        { "siren_rate",      1.0f,  [&] { return siren().modRate.load(); },   16.0f,  1.0f },
        { "siren_mod_depth", 0.5f,  [&] { return siren().modDepth.load(); },  12.0f,  0.5f },
        { "siren_tone",      0.25f, [&] { return siren().tone.load(); },      0.25f,  0.25f },
        { "siren_glide",     0.5f,  [&] { return siren().porta.load(); },     0.25f,  0.5f },
        { "siren_decay",     0.5f,  [&] { return siren().decay.load(); },     2.505f, 0.5f },
        { "siren_wob_rate",  0.0f,  [&] { return siren().lfo2Rate.load(); },  0.1f,   0.0f },
        { "siren_wobble",    0.75f, [&] { return siren().lfo2Depth.load(); }, 9.0f,   0.75f },
        { "siren_volume",    2.0f,  [&] { return siren().volume.load(); },    1.0f,   1.0f },
    };

    for (auto& c : cases)
    {
        panel->setParameterFromMidi (c.id, c.x);
        EXPECT_NEAR (c.written(), c.expected, 1e-4) << c.id;
        // -1 lies outside the 0 to 1 range, so a getter that returned true without filling v would
        // fail the check below.
        float v = -1.0f;
        ASSERT_TRUE (panel->getParameterNormalised (c.id, v)) << c.id;
        EXPECT_NEAR (v, c.readBack, 1e-4) << c.id;
    }

    EXPECT_EQ (text (*panel->pitchKnob), "A3");
    EXPECT_EQ (text (*panel->modDepthKnob), "12 st");

    // The fixture emptied both lists after construction, so each entry checked here comes from one
    // of these three calls.
    panel->setParameterFromMidi ("siren_dly_send", 0.3f);
    panel->setParameterFromMidi ("siren_rvb_send", 0.3f);
    panel->setParameterFromMidi ("siren_rvb_send", 0.3f);
    EXPECT_EQ (echoSends, std::vector<float> { 0.3f });
    EXPECT_EQ (reverbSends, (std::vector<float> { 0.3f, 0.3f })) << "announced each time, moved or not";
    EXPECT_EQ (text (*panel->delaySendKnob), "30%");

    // A getter that returns false must leave v alone, so one check of -1 after the loop covers all
    // four ids.
    float v = -1.0f;
    for (auto* id : { "siren_dly_send", "siren_rvb_send", "siren_drive", "siren_unknown" })
        EXPECT_FALSE (panel->getParameterNormalised (id, v)) << id;
    EXPECT_EQ (v, -1.0f);
    panel->setParameterFromMidi ("siren_unknown", 1.0f);
}

TEST_F (SirenBridgeTest, Zb1OffersItsOwnKnobsFirst)
{
    ASSERT_EQ (siren().engine.load(), 1);

    // The same id has another range here: 0.5 gives a depth of 22, where the ZB 2 knob would give
    // 12.
    panel->setParameterFromMidi ("siren_mod_depth", 0.5f);
    EXPECT_FLOAT_EQ (siren().voice.voDepth.load(), 22.0f);
    EXPECT_EQ (value (*panel->modDepthKnob), 24.0) << "the hidden ZB 2 knob is not touched";

    panel->setParameterFromMidi ("siren_drive", 1.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDrive.load(), 8.0f);

    // Glide runs from 0 to 0.5 s, so 0.2 of the way is 0.1 s.
    panel->setParameterFromMidi ("siren_glide", 0.2f);
    EXPECT_FLOAT_EQ (siren().porta.load(), 0.1f) << "glide still reaches the ZB 2 knob";
    EXPECT_NEAR (value (*panel->glideKnob), 0.1, 1e-6);

    float v = -1.0f;
    EXPECT_FALSE (panel->getParameterNormalised ("siren_glide", v)) << "but has no value while ZB 1 plays";
    ASSERT_TRUE (panel->getParameterNormalised ("siren_mod_depth", v));
    EXPECT_NEAR (v, 0.5f, 1e-6);
    // The starting preset uses route 2 and the highest route is 3, hence 2/3.
    ASSERT_TRUE (panel->getParameterNormalised ("siren_route", v));
    EXPECT_NEAR (v, 2.0f / 3.0f, 1e-6);
}

TEST_F (SirenBridgeTest, ButtonIdsPlayTheSirenAsTheButtonsDo)
{
    panel->switchEngine (0);

    // HOLD and TRIGGER share one gate. The steps release the trigger once with the latch on and
    // once with it off, because only the second release may close the gate.
    panel->handleButtonParameter ("siren_hold", true);
    EXPECT_TRUE (panel->holdLatched && panel->holdButton.getToggleState() && siren().gate.load());
    panel->handleButtonParameter ("siren_trigger", true);
    EXPECT_TRUE (panel->triggerButton.getToggleState());
    panel->handleButtonParameter ("siren_trigger", false);
    EXPECT_TRUE (siren().gate.load()) << "a trigger released under HOLD keeps sounding";
    EXPECT_FALSE (panel->triggerButton.getToggleState());
    panel->handleButtonParameter ("siren_hold", false);
    EXPECT_FALSE (siren().gate.load());
    panel->handleButtonParameter ("siren_trigger", true);
    EXPECT_TRUE (siren().gate.load());
    panel->handleButtonParameter ("siren_trigger", false);
    EXPECT_FALSE (siren().gate.load());

    panel->handleButtonParameter ("siren_retrig", false);
    EXPECT_FALSE (siren().lfoRetrig.load() || panel->retriggerButton.getToggleState());
    panel->handleButtonParameter ("siren_bend", true);
    EXPECT_TRUE (siren().bend.load() && panel->bendButton.getToggleState());

    // A controller held up repeats "on"; off still restores the mode from before manual.
    siren().mode = 5;
    // The first "on" saves mode 5 and sets 1. If the second saved again, it would store manual's
    // own mode 1 and "off" would restore that instead of 5.
    panel->handleButtonParameter ("siren_manual", true);
    panel->handleButtonParameter ("siren_manual", true);
    EXPECT_EQ (siren().mode.load(), 1);
    EXPECT_TRUE (panel->manualButton.getToggleState());
    panel->handleButtonParameter ("siren_manual", false);
    EXPECT_EQ (siren().mode.load(), 5);

    // The destinations keep the lamps' rule: never none, and the pitch makes the sweep audible.
    panel->handleButtonParameter ("siren_mod_amp", true);
    // The flags are bits, 1 for the pitch and 4 for the amplitude, so both together give 5 and
    // dropping the pitch leaves 4.
    EXPECT_EQ (siren().modDestFlags.load(), 5);
    panel->handleButtonParameter ("siren_mod_pitch", false);
    EXPECT_EQ (siren().modDestFlags.load(), 4);
    panel->handleButtonParameter ("siren_mod_amp", false);
    EXPECT_EQ (siren().modDestFlags.load(), 1) << "both off still moves the pitch";
    siren().modDepth = 0.0f;
    panel->handleButtonParameter ("siren_mod_pitch", true);
    EXPECT_FLOAT_EQ (siren().modDepth.load(), 12.0f);

    panel->handleButtonParameter ("siren_delaysend", false);
    EXPECT_FALSE (panel->delaySendButton.getToggleState());
    // The toggle's action can arrive as a message, so the queue is emptied before the list is
    // compared.
    drainMessages();
    EXPECT_EQ (echoSends, std::vector<float> { 0.0f }) << "the toggle's own action ran";

    panel->handleButtonParameter ("siren_spin", true);
    EXPECT_TRUE (panel->spinHeld && panel->spinButton.getToggleState() && engine->sirenDelay.enabled.load());
    panel->handleButtonParameter ("siren_spin", false);
    EXPECT_FALSE (panel->spinHeld || panel->spinButton.getToggleState());

    // Each id is paired with the address of the voice flag it must set, so one loop checks all
    // four.
    for (auto [id, flag] : { std::pair { "siren_wailf", &siren().voice.wailFast }, std::pair { "siren_wails", &siren().voice.wailSlow },
                             std::pair { "siren_rise", &siren().voice.rise }, std::pair { "siren_dive", &siren().voice.dive } })
    {
        panel->handleButtonParameter (id, true);
        EXPECT_TRUE (flag->load()) << id;
    }

    // siren_engine2 selects ZB 2 and siren_engine selects ZB 1. Wails are released only by a real
    // change of engine, which is why wailFast outlives this call and is cleared by the switch to
    // ZB 1 below.
    panel->handleButtonParameter ("siren_engine2", true);
    EXPECT_TRUE (siren().voice.wailFast.load()) << "ZB 2 while ZB 2 plays clears no wail";
    panel->handleButtonParameter ("siren_engine", false);
    EXPECT_EQ (siren().engine.load(), 0) << "engine ids act on press only";
    panel->handleButtonParameter ("siren_engine", true);
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_FALSE (siren().voice.wailFast.load());
    EXPECT_TRUE (panel->vorlaPanel->isVisible());
}

TEST_F (SirenBridgeTest, WaveIdsWriteTheEngineAndTheLampsReadBack)
{
    panel->switchEngine (0);
    const char* const waves[] { "siren_wave_sine", "siren_wave_tri", "siren_wave_saw", "siren_wave_pulse" };
    const char* const shapes[] { "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw", "siren_lfo_pulse" };

    for (int i = 0; i < 4; ++i)
    {
        // Sent with false on purpose: a wave id selects its wave whether the value is on or off,
        // while the LFO ids are sent with true.
        panel->handleButtonParameter (waves[i], false);
        panel->handleButtonParameter (shapes[i], true);
        EXPECT_EQ (siren().waveform.load(), i);
        EXPECT_EQ (siren().lfoWave.load(), i);

        // All four lamps of both groups are read after each choice, which shows that the earlier
        // choice went dark.
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ (panel->getWaveButtonValue (waves[j]), i == j ? 1.0f : 0.0f) << waves[j];
            EXPECT_EQ (panel->getWaveButtonValue (shapes[j]), i == j ? 1.0f : 0.0f) << shapes[j];
        }
    }

    panel->handleButtonParameter ("siren_sub", true);
    EXPECT_TRUE (siren().subOn.load());
    EXPECT_TRUE (panel->waveButtons[SirenPanel::WaveButton::sub]->selected);
    EXPECT_EQ (panel->getWaveButtonValue ("siren_sub"), 0.0f) << "only the eight wave ids";
    EXPECT_EQ (panel->getWaveButtonValue ("siren_pitch"), 0.0f);
}

TEST_F (SirenBridgeTest, SyncShowsTheEngineAndForgetsTheFactoryRow)
{
    panel->switchEngine (0);
    // Any valid row would do; it only has to differ from the -1 that the sync must leave behind.
    panel->currentFactoryPreset = 30;
    siren().pitch = 400.0f;
    siren().modRate = 0.6f;
    siren().modDepth = 9.0f;
    siren().porta = 0.04f;
    siren().mode = 1;
    siren().modDestFlags = 4;
    siren().lfoRetrig = false;
    siren().lfo2Rate = 7.5f;
    engine->sirenReverbSend = 0.2f;

    panel->syncFromEngine();
    EXPECT_EQ (value (*panel->pitchKnob), 9.0) << "392 Hz is nearest";
    EXPECT_EQ (value (*panel->modRateKnob), 1.0) << "0.6 Hz: 0.5 is nearer than 0.75";
    EXPECT_EQ (text (*panel->modDepthKnob), "9 st");
    EXPECT_EQ (text (*panel->glideKnob), "40 ms");
    EXPECT_EQ (text (*panel->reverbSendKnob), "20%");
    EXPECT_EQ (text (*panel->wobRateKnob), "7.50 Hz");
    EXPECT_TRUE (panel->manualButton.getToggleState());
    EXPECT_FALSE (panel->retriggerButton.getToggleState());
    EXPECT_TRUE (! panel->modPitchButton.getToggleState() && panel->modAmpButton.getToggleState());
    EXPECT_EQ (panel->currentFactoryPreset, -1);
    EXPECT_TRUE (reverbSends.empty()) << "nothing is written back";
    EXPECT_FLOAT_EQ (siren().pitch.load(), 400.0f);

    // With no row selected the index is -1, so a step forward gives row 0. A step back gives -2,
    // which wraps within the 63 rows to 61, one short of the last row, 62.
    panel->stepPreset (1);
    EXPECT_EQ (panel->currentFactoryPreset, 0);
    panel->syncFromEngine();
    panel->stepPreset (-1);
    EXPECT_EQ (panel->currentFactoryPreset, 61);
}

TEST_F (SirenBridgeTest, SyncBringsTheHiddenZb1KnobsUpToDate)
{
    // A session loaded with ZB 2 playing still holds a ZB 1 voice; its panel must show it.
    panel->switchEngine (0);
    ASSERT_NE (panel->vorlaPanel, nullptr);
    // Written straight to the voice, so only the sync can carry these two values to the hidden
    // knobs.
    siren().voice.voPitch = 333.0f;
    siren().voice.voFall = 120.0f;

    panel->syncFromEngine();
    EXPECT_FALSE (panel->vorlaPanel->isVisible());
    EXPECT_NEAR (value (panel->vorlaPanel->knob (VorlaPanel::frequencyKnob)), 333.0, 1.0);
    EXPECT_NEAR (value (panel->vorlaPanel->knob (VorlaPanel::fallKnob)), 120.0, 1.0);
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 333.0f) << "nothing is written back";
}
