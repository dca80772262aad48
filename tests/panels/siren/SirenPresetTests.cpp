/*
 * Checks the siren panel's presets end to end: the two built-in tables, the preset menu, and the
 * sound files saved to and loaded from disk. Most cases drive a panel from the shared fixture,
 * then compare three places that must agree: the siren's atomic parameters, the knobs and lamps,
 * and the caption of the preset button. Engine 0 is ZB 2, fed by SirenFactoryPreset rows and by
 * files; engine 1 is ZB 1, fed by TransistorSirenPreset rows. Menu ids tie the parts together: 100
 * and up load files, 600 and up delete them, 700 to 762 are ZB 2 rows and 900 to 926 are ZB 1
 * rows. Order matters within a case, because a preset leaves some state as it finds it and the
 * setup lines decide what that is.
 */
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/PanelTestSupport.h"
#include "panels/siren/SirenPanelFixture.h"
#include "panels/siren/SirenTables.h"
#include "panels/siren/TransistorSirenPreset.h"
#include "persistence/PresetListing.h"
#include "persistence/XmlReader.h"

#include <cmath>

namespace
{
    // Adds menu readers to the panel fixture. They flatten a menu into plain tuples, so that a
    // case can compare order, ids, texts and ticks with ordinary vector equality.
    class SirenPresetTest : public SirenPanelFixture
    {
    protected:
        /** The menu's items, sub-menus included, as (id, text, ticked) in order. */
        static std::vector<std::tuple<int, juce::String, bool>> items (const juce::PopupMenu& menu)
        {
            std::vector<std::tuple<int, juce::String, bool>> result;
            // The true makes the iterator descend into sub-menus, so a sub-menu's own rows follow
            // directly after the item that opens it. The expected lists below rely on that order.
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                result.emplace_back (it.getItem().itemID, it.getItem().text, it.getItem().isTicked);
            return result;
        }

        // Ids of the ticked rows in menu order. The result is a list rather than a single id so
        // that two ticks at once, one for each table, would show up as a failure.
        static std::vector<int> tickedIds (const juce::PopupMenu& menu)
        {
            std::vector<int> ids;
            for (auto& [id, text, ticked] : items (menu))
                if (ticked)
                    ids.push_back (id);
            return ids;
        }
    };
}

// Saved indexes, menu ids and the row numbers used throughout these cases all depend on table
// order, so a row inserted in the middle breaks this case first. Names are matched with case:
// "ZULU" is row 62, while "zulu" gives -1.
TEST (SirenFactoryTables, HoldTheirRowsInOrderAndSnapToNotes)
{
    EXPECT_EQ (SirenFactoryPreset::indexOf ("ROOTS WAIL"), 0);
    EXPECT_EQ (SirenFactoryPreset::indexOf ("Basic Siren"), 60);
    EXPECT_EQ (SirenFactoryPreset::indexOf ("ZULU"), 62);
    EXPECT_EQ (SirenFactoryPreset::indexOf ("zulu"), -1);
    EXPECT_EQ (TransistorSirenPreset::indexOf ("BELLS ONE"), 1);
    EXPECT_EQ (TransistorSirenPreset::indexOf ("PURE TONE MID"), 26);

    const auto& airRaid = SirenFactoryPreset::table()[12];
    // hasDecayAndSub tells whether a row carries decay and subOn at all, so it is checked together
    // with the values it governs.
    EXPECT_TRUE (airRaid.hasDecayAndSub && airRaid.subOn);
    EXPECT_FLOAT_EQ (airRaid.decay, 2.5f);
    EXPECT_EQ (SirenFactoryPreset::table()[33].lfoWave, 3);
    EXPECT_EQ (TransistorSirenPreset::table()[12].route, 2);
    EXPECT_FLOAT_EQ (TransistorSirenPreset::table()[12].depth, 43.5f);

    // Snapping rounds to the nearest equal-tempered semitone around 440 Hz. For 600 Hz, 12 * log2
    // (600 / 440) is about 5.37, which rounds to 5 and gives 587.330. Zero and negative input have
    // no logarithm, yet must still give a finite pitch: both land on 1.022 Hz, 105 semitones below
    // 440, the note nearest 1 Hz.
    const struct { double in, out; } notes[] { { 139.0, 138.591 }, { 280.0, 277.183 }, { 600.0, 587.330 },
                                               { 440.0, 440.0 }, { 0.0, 1.022 }, { -5.0, 1.022 } };
    for (auto& n : notes)
        EXPECT_NEAR (SirenTables::snapToNearestNote (n.in), n.out, 1e-3) << n.in;
}

TEST_F (SirenPresetTest, FactoryRowsPlayAsTheirKnobsShowThem)
{
    // Each row gives the values that must reach the siren and the knob positions that must show
    // them. Out-of-range table values are limited on the way: LASER's depth of 42 plays as 24 and
    // SHARP's rate of 0 plays as 0.01. The stepped knobs can only stand near a value, so a rate of
    // 0.21 sits on position 0 while the siren still plays 0.21.
    const struct { int row; double pitch; int pitchPosition; double rate; int ratePosition; double depth; } cases[] {
        { 1,  138.591, 3, 3.0,  6,  24.0 },   // WARBLE
        { 8,  277.183, 7, 0.5,  1,  24.0 },   // MID
        { 2,  110.0,   2, 12.0, 10, 24.0 },   // LASER, depth 42
        { 25, 233.082, 6, 0.21, 0,  24.0 },   // DEEP GLISSANDO, depth 40
        { 9,  184.997, 5, 0.01, 0,  0.0 },    // SHARP, rate 0
        { 16, 587.330, 11, 12.0, 10, 3.0 },   // RINGER
    };

    for (auto& c : cases)
    {
        const auto& row = SirenFactoryPreset::table()[(size_t) c.row];
        // Starting each round on ZB 1 proves that applying a row switches back to engine 0 by
        // itself and shows the ZB 2 knobs again.
        panel->switchEngine (1);
        panel->applyFactoryPreset (c.row);

        EXPECT_EQ (siren().engine.load(), 0) << row.name;
        EXPECT_TRUE (panel->pitchKnob->isVisible()) << row.name;
        EXPECT_NEAR (siren().pitch.load(), c.pitch, 1e-3) << row.name;
        EXPECT_EQ (value (*panel->pitchKnob), c.pitchPosition) << row.name;
        EXPECT_NEAR (siren().modRate.load(), c.rate, 1e-6) << row.name;
        EXPECT_EQ (value (*panel->modRateKnob), c.ratePosition) << row.name;
        EXPECT_FLOAT_EQ (siren().modDepth.load(), (float) c.depth) << row.name;
        // The knob is compared with the limited depth, not the table's, so the display cannot
        // claim 42 while 24 is playing.
        EXPECT_EQ (value (*panel->modDepthKnob), c.depth) << row.name;
        EXPECT_FLOAT_EQ (siren().tone.load(), row.tone) << row.name;
        EXPECT_NEAR (value (*panel->toneKnob), row.tone, 1e-6) << row.name;
        EXPECT_EQ (siren().mode.load(), row.mode) << row.name;
        // Mode 1 is the one that lights the manual button; for every other mode the button must be
        // off, which the comparison covers in both directions.
        EXPECT_EQ (panel->manualButton.getToggleState(), row.mode == 1) << row.name;
        EXPECT_EQ (siren().waveform.load(), row.wave) << row.name;
        EXPECT_TRUE (panel->waveButtons[(size_t) row.wave]->selected) << row.name;
        EXPECT_EQ (panel->presetButton.getButtonText(), row.name);
    }

    EXPECT_EQ (text (*panel->pitchKnob), "D5") << "RINGER plays above the last step: the knob stands on C5 and names D5";
    // The index belongs to whoever browses the list. The menu handler moves it, as a later case
    // shows, so code that calls applyFactoryPreset directly must set currentFactoryPreset itself
    // if the tick should follow.
    EXPECT_EQ (panel->currentFactoryPreset, 0) << "applying leaves the browsing index alone";

    panel->applyFactoryPreset (20);   // "ALARM": glide 0.04 s, which as a float is a hair under
    // 0.04f is about 0.0399999991, so cutting 39.9999991 ms down to a whole number would show 39
    // ms. The caption has to round.
    EXPECT_EQ (text (*panel->glideKnob), "40 ms");
    EXPECT_EQ (text (*panel->pitchKnob), "C#4");
}

// A row without decay, sub or LFO wave must leave those three as they were, while the wobble and
// the retrigger switch are reset by every row. The case first sets values that differ from what
// the rows would write, so that kept and reset can be told apart.
TEST_F (SirenPresetTest, RowsSetDecaySubAndLfoWaveOnlyWhenTheyCarryThem)
{
    panel->switchEngine (0);
    panel->selectWave (0, true);
    panel->selectLfoShape (2);
    siren().decay = 1.7f;
    siren().lfo2Rate = 12.0f;
    siren().lfo2Depth = 3.0f;
    siren().lfoRetrig = false;
    // The button is set by hand and without notification to match the flag written straight to the
    // siren. Its later return to lit must then come from the preset.
    panel->retriggerButton.setToggleState (false, juce::dontSendNotification);

    panel->applyFactoryPreset (60);   // "Basic Siren": no decay, sub or LFO wave
    EXPECT_FLOAT_EQ (siren().decay.load(), 1.7f);
    EXPECT_TRUE (siren().subOn.load());
    EXPECT_TRUE (panel->waveButtons[SirenPanel::WaveButton::sub]->selected) << "the sub still plays, so its lamp stays lit";
    EXPECT_EQ (siren().lfoWave.load(), 2);
    EXPECT_TRUE (panel->lfoShapeButtons[2]->selected);
    EXPECT_FLOAT_EQ (siren().lfo2Rate.load(), 5.0f) << "the wobble is reset by every row";
    EXPECT_FLOAT_EQ (siren().lfo2Depth.load(), 0.0f);
    EXPECT_EQ (text (*panel->wobRateKnob), "5.00 Hz");
    EXPECT_TRUE (siren().lfoRetrig.load());
    EXPECT_TRUE (panel->retriggerButton.getToggleState());

    panel->applyFactoryPreset (23);   // "DEEP WAIL": decay 1.2, sub off, LFO triangle
    EXPECT_FLOAT_EQ (siren().decay.load(), 1.2f);
    EXPECT_NEAR (value (*panel->decayKnob), 1.2, 1e-6);
    EXPECT_FALSE (siren().subOn.load());
    EXPECT_FALSE (panel->waveButtons[SirenPanel::WaveButton::sub]->selected);
    EXPECT_TRUE (panel->waveButtons[0]->selected);
    EXPECT_EQ (siren().lfoWave.load(), 1);
    // Both lamps are checked because the shapes exclude one another: lighting triangle without
    // putting out shape 2 would leave two lit.
    EXPECT_TRUE (panel->lfoShapeButtons[1]->selected && ! panel->lfoShapeButtons[2]->selected);

    panel->applyFactoryPreset (20);   // "ALARM": pitch and amplitude
    // The destinations are bit flags: pitch is 1 and amplitude is 4, so ALARM's pair reads 5 and
    // GATE's amplitude alone reads 4.
    EXPECT_EQ (siren().modDestFlags.load(), 5);
    EXPECT_TRUE (panel->modPitchButton.getToggleState() && panel->modAmpButton.getToggleState());
    EXPECT_FLOAT_EQ (siren().tremRate.load(), 8.0f);
    panel->applyFactoryPreset (10);   // "GATE": amplitude only
    EXPECT_EQ (siren().modDestFlags.load(), 4);
    // GATE follows ALARM on purpose: the pitch button was lit a moment ago and has to go out, not
    // merely stay dark.
    EXPECT_TRUE (! panel->modPitchButton.getToggleState() && panel->modAmpButton.getToggleState());
}

TEST_F (SirenPresetTest, IndexesOutsideTheTablesDoNothingAndAZb2RowReleasesTheWail)
{
    panel->applyFactoryPreset (4);
    const auto pitch = siren().pitch.load();

    // 63 is the first index past the ZB 2 table, whose last row is 62; 27 is the same for ZB 1.
    // The transistor calls must be refused before the engine switch, or engine would read 1 below.
    for (auto index : { 63, -1, 1000 })
        panel->applyFactoryPreset (index);
    for (auto index : { 27, -1 })
        panel->selectTransistorPreset (index);

    EXPECT_EQ (siren().pitch.load(), pitch);
    EXPECT_EQ (siren().engine.load(), 0);
    EXPECT_EQ (panel->presetButton.getButtonText(), "UK WAIL");

    panel->selectTransistorPreset (19);   // "RED CANNON"
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_EQ (panel->currentTransistorPreset, 19);
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 86.0f);
    EXPECT_FLOAT_EQ (siren().voice.voPW.load(), 0.95f);
    EXPECT_EQ (siren().voice.voRoute.load(), 1);
    EXPECT_FLOAT_EQ (siren().voice.voDrive.load(), 4.0f);
    EXPECT_FLOAT_EQ (siren().volume.load(), 0.72f);
    EXPECT_EQ (panel->vorlaPanel->knob (VorlaPanel::frequencyKnob).getSlider().getValue(), 86.0f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "RED CANNON");

    // Set directly, as if the wail were being held while the preset changes. Nothing on the ZB 2
    // side could let go of it afterwards, so the switch itself has to clear it.
    siren().voice.wailFast = true;
    panel->applyFactoryPreset (0);
    EXPECT_FALSE (siren().voice.wailFast.load()) << "the switch to ZB 2 releases a held wail";
    EXPECT_FALSE (panel->vorlaPanel->isVisible());
}

//==================================================================================================
TEST_F (SirenPresetTest, MenuOffersBothTablesAndTicksOnlyTheActiveEngine)
{
    const auto bare = items (panel->buildPresetMenu ({}));
    // Guards the begin() + 7 below, which would run past the end of a shorter menu.
    ASSERT_GE (bare.size(), 7u);
    // Rows with id 0 cannot be chosen: the ones with empty text are separators, "Factory Presets"
    // opens the sub-menu and "ZB 1" is the first heading inside it.
    const std::vector<std::tuple<int, juce::String, bool>> head {
        { 1, "Save Preset...", false }, { 2, "Load Preset...", false }, { 0, "", false },
        { 3, "Reset to Default (INIT)", false }, { 0, "", false }, { 0, "Factory Presets", false }, { 0, "ZB 1", false },
    };
    const std::vector<std::tuple<int, juce::String, bool>> start (bare.begin(), bare.begin() + 7);
    EXPECT_EQ (start, head);
    EXPECT_EQ (std::get<0> (bare.back()), 762) << "with no saved files the menu ends with the factory rows";

    std::vector<int> factoryIds;
    for (auto& [id, text, ticked] : bare)
        if (id >= 700)
            factoryIds.push_back (id);
    // 27 ZB 1 rows and 63 ZB 2 rows make 90. The ZB 1 rows come first although their ids are
    // higher, so position 26 holds 926 and position 27 starts again at 700.
    ASSERT_EQ (factoryIds.size(), 90u);
    EXPECT_EQ (factoryIds.front(), 900) << "ZB 1 first";
    EXPECT_EQ (factoryIds[26], 926);
    EXPECT_EQ (factoryIds[27], 700);

    panel->selectTransistorPreset (4);
    // Both indexes are now set, 4 for ZB 1 and 9 for ZB 2. Only the table of the engine that plays
    // may show its tick: 904 first, then 709 once the engine is switched.
    panel->currentFactoryPreset = 9;
    EXPECT_EQ (tickedIds (panel->buildPresetMenu ({})), std::vector<int> { 904 });

    panel->switchEngine (0);
    EXPECT_EQ (tickedIds (panel->buildPresetMenu ({})), std::vector<int> { 709 });

    panel->syncFromEngine();
    EXPECT_TRUE (tickedIds (panel->buildPresetMenu ({})).empty()) << "after a sync no factory row is current";
}

TEST_F (SirenPresetTest, MenuResultsReachThePresetsAndNothingElse)
{
    // 720 is 700 + 20. Unlike a direct applyFactoryPreset, the menu also moves the browsing index,
    // so the tick follows the choice.
    panel->handlePresetMenu (720, {});
    EXPECT_EQ (panel->currentFactoryPreset, 20);
    EXPECT_EQ (siren().mode.load(), 7);
    EXPECT_EQ (panel->presetButton.getButtonText(), "ALARM");

    panel->handlePresetMenu (905, {});
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_EQ (panel->currentTransistorPreset, 5);
    EXPECT_EQ (panel->presetButton.getButtonText(), "ALARM FAST");

    // With ZB 1 playing, INIT goes back to that engine's first row and keeps the engine. The name
    // is emptied as well, which is why the button shows its neutral caption.
    panel->handlePresetMenu (SirenPanel::initItemId, {});
    EXPECT_EQ (panel->currentTransistorPreset, 0);
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 250.0f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    EXPECT_TRUE (panel->currentPresetName.isEmpty());

    const auto pitch = siren().voice.voPitch.load();
    // Ids that must fall through: 0 is what a dismissed menu returns, 4 and 99 lie between the
    // commands and the files, 100 and 600 point at files while the list is empty, and 763, 899 and
    // 927 lie just outside the factory rows.
    for (auto id : { 0, 4, 99, 100, 600, 763, 899, 927 })
        panel->handlePresetMenu (id, {});
    EXPECT_EQ (siren().voice.voPitch.load(), pitch);
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
}

// Load ids have room for 500 files, but delete ids only run from 600 to 699. The 100-file limit
// therefore comes from the deletes: a file at index 100 would get 600 + 100 = 700, the id of the
// first ZB 2 row. Raising maxListedPresets means moving the factory ids too.
TEST_F (SirenPresetTest, SavedFilesAreListedAndCappedSoDeletesNeverReachTheFactoryRows)
{
    // Zero-padding makes name order equal number order, so index 99 is "p099"; without it "p10"
    // would sort before "p2". The pitch of 100 + i reveals which file was really loaded.
    for (int i = 0; i < SirenPanel::maxListedPresets + 5; ++i)
        writePreset ("p" + juce::String (i).paddedLeft ('0', 3) + ".zbsiren", "<SirenPreset pitch=\"" + juce::String (100 + i) + "\"/>");
    // A preset of another kind in the same folder. The size check below fails if the listing lets
    // it in.
    writePreset ("other.zbdelay", "<DelayPreset/>");

    juce::Array<juce::File> files;
    for (auto& path : listPresetFiles ("zbsiren"))
        files.add (juce::File (path));
    ASSERT_EQ (files.size(), SirenPanel::maxListedPresets + 5);

    const auto menu = items (panel->buildPresetMenu (files));
    int loads = 0, deletes = 0;
    for (auto& [id, text, ticked] : menu)
    {
        if (id >= 100 && id < 600) ++loads;
        if (id >= 600 && id < 700) ++deletes;
        // Compares the text and not just the id range, because a delete row that spilled over into
        // 700 would otherwise pass as a factory row.
        if (id >= 700 && id < 900) EXPECT_EQ (text, SirenFactoryPreset::table()[(size_t) id - 700].name) << id;
    }
    EXPECT_EQ (loads, SirenPanel::maxListedPresets);
    EXPECT_EQ (deletes, SirenPanel::maxListedPresets);
    EXPECT_TRUE (std::find (menu.begin(), menu.end(), std::tuple<int, juce::String, bool> (100, "p000", false)) != menu.end());
    EXPECT_TRUE (std::find (menu.begin(), menu.end(), std::tuple<int, juce::String, bool> (0, "Saved Presets", false)) != menu.end());

    panel->handlePresetMenu (SirenPanel::firstLoadId + 99, files);
    EXPECT_FLOAT_EQ (siren().pitch.load(), 199.0f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "p099");

    // The handler gets the full list of 105 files, so the index 100 does exist in it. The limit
    // has to be applied here as well as when the menu is built.
    panel->handlePresetMenu (SirenPanel::firstLoadId + 100, files);
    EXPECT_FLOAT_EQ (siren().pitch.load(), 199.0f) << "a file beyond the listed ones is not loaded";

    // The delete box's answers, as its callback gives them.
    panel->deletePresetAfterConfirmation (0, files[3]);
    EXPECT_TRUE (files[3].existsAsFile()) << "Cancel keeps the file";
    panel->deletePresetAfterConfirmation (1, files[3]);
    EXPECT_FALSE (files[3].existsAsFile());
    // The file may vanish between opening the box and answering it, so deleting a missing file
    // must stay silent.
    panel->deletePresetAfterConfirmation (1, files[3]);
    EXPECT_TRUE (problems.isEmpty()) << "a file already gone is not a problem";
}

TEST_F (SirenPresetTest, PresetMenuAndDeleteBoxOpenWithoutWaiting)
{
    writePreset ("Night Dub.zbsiren", "<SirenPreset pitch=\"300\"/>");
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    panel->switchEngine (0);
    // Set by hand because applyFactoryPreset leaves it alone; without this line the menu pictures
    // would have no tick on ALARM.
    panel->currentFactoryPreset = 20;
    panel->applyFactoryPreset (20);

    auto& desktop = juce::Desktop::getInstance();
    // Menus and boxes are desktop components of their own, so a higher count means that one has
    // opened. The test window is already part of this number.
    const auto windowsBefore = desktop.getNumComponents();
    // The menu opens within the click, and nothing may run between its opening and the looks
    // below: another test's window on the same display takes the focus at any time, and a menu
    // closes itself soon after it has lost it.
    SirenTest::click (panel->presetButton);
    ASSERT_GT (desktop.getNumComponents(), windowsBefore) << "the menu opens";

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &window.holder && c->isShowing())
            SirenTest::saveScreenshot (*c, "siren_preset_menu.png");

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Closed windows may go away only once messages have run. Waiting for the old count keeps a
    // leftover menu from satisfying the next "has opened" check.
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsBefore));

    // The factory list on its own, to look at its headers and tick.
    juce::PopupMenu factory;
    // Kept in a variable because the iterator only refers to the menu: a temporary built inside
    // the for statement would be gone before the first step.
    const auto whole = panel->buildPresetMenu ({});
    for (juce::PopupMenu::MenuItemIterator it (whole); it.next();)
        if (it.getItem().text == "Factory Presets" && it.getItem().subMenu != nullptr)
            factory = *it.getItem().subMenu;
    // Shown without a callback, so this copy of the list can be looked at but cannot apply a
    // preset.
    factory.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&panel->presetButton));
    ASSERT_GT (desktop.getNumComponents(), windowsBefore);
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &window.holder && c->isShowing())
            SirenTest::saveScreenshot (*c, "siren_preset_menu_factory.png");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsBefore));
    EXPECT_EQ (panel->presetButton.getButtonText(), "ALARM") << "a dismissed menu changes nothing";

    panel->confirmDeletePreset (presets().getChildFile ("Night Dub.zbsiren"));
    // Lets the message loop run with the box open, so that a delete carried out without waiting
    // for the answer would have happened by now.
    pumpFor (100);
    EXPECT_TRUE (presets().getChildFile ("Night Dub.zbsiren").existsAsFile()) << "nothing is deleted before the answer";
    // Cancelling a modal component ends it with result 0, the same answer as Cancel in the delete
    // case above.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsBefore));
    EXPECT_TRUE (presets().getChildFile ("Night Dub.zbsiren").existsAsFile()) << "closing the box keeps the file";

    SirenTest::saveScreenshot (*panel, "siren_panel_after_alarm_preset.png");

    panel->applyFactoryPreset (34);   // the one name over 16 characters
    EXPECT_EQ (panel->currentPresetName, "MID TWO-TONE FAST");
    // Captions hold at most 16 characters. This name has 17, so its first 14 are kept and two dots
    // are added, while currentPresetName stays whole.
    EXPECT_EQ (panel->presetButton.getButtonText(), "MID TWO-TONE F..");
    SirenTest::saveScreenshot (*panel, "siren_panel_long_preset_name.png");
    panel->expanded = false;
    panel->setBounds (0, 0, panelWidth, 40);
    window.holder.setSize (panelWidth, 40);
    SirenTest::saveScreenshot (*panel, "siren_panel_collapsed_long_preset_name.png");
}

//==================================================================================================
TEST_F (SirenPresetTest, SavedFileHoldsTheZb2SoundInOrderAndReadsBack)
{
    panel->switchEngine (0);
    panel->applyFactoryPreset (36);   // "MID DOTTED WAIL"
    // These values are written over the row's own, so the file has to take the sound as it stands
    // now and not copy the table row.
    siren().lfoStartPh = 1.25f;
    siren().lfo2Depth = 2.5f;
    siren().subOn = true;
    // Sent synchronously so that the knob's listeners have run before the file is written.
    panel->delaySendKnob->getSlider().setValue (0.4, juce::sendNotificationSync);

    ASSERT_TRUE (panel->savePresetFile (presets().getChildFile ("x.txt")));
    const auto file = presets().getChildFile ("x.zbsiren");
    ASSERT_TRUE (file.existsAsFile()) << "another extension becomes .zbsiren";
    EXPECT_FALSE (presets().getChildFile ("x.txt").existsAsFile());
    ASSERT_TRUE (panel->savePresetFile (presets().getChildFile ("My Dub")));
    EXPECT_TRUE (presets().getChildFile ("My Dub.zbsiren").existsAsFile());
    EXPECT_EQ (panel->presetButton.getButtonText(), "MID DOTTED WAIL") << "saving keeps the preset name";

    const auto xml = XmlReader::parseFile (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SirenPreset");
    // The exact attribute order of the file. Count and position are both checked, so adding,
    // dropping or moving an attribute has to be a deliberate change here too.
    const juce::StringArray order { "pitch", "modRate", "modDepth", "tone", "porta", "decay", "volume", "modDestFlags",
                                    "mode", "wave", "subOn", "lfoWave", "tremRate", "tremDepth", "lfo2On", "lfo2Rate",
                                    "lfo2Depth", "lfoRetrig", "lfoStartPh", "dly", "rvb" };
    ASSERT_EQ (xml->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    EXPECT_EQ (xml->getStringAttribute ("subOn"), "1");
    EXPECT_EQ (xml->getStringAttribute ("mode"), "2");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // Read back by a second console that plays ZB 1: the engine type stays.
    auto otherEngine = std::make_unique<AudioEngine>();
    // Declared after the engine it works on, so that it is destroyed first.
    SirenPanel other (otherEngine->siren, *otherEngine);
    // Carries the panel's echo send into this second engine, where the loaded value is read back
    // below.
    other.onEchoSendChanged = [&] (float v) { otherEngine->sirenDelaySend = v; };
    ASSERT_TRUE (other.loadPresetFile (file));
    auto& s = otherEngine->siren;
    EXPECT_EQ (s.engine.load(), 1);
    EXPECT_TRUE (other.vorlaPanel->isVisible());
    EXPECT_FLOAT_EQ (s.pitch.load(), siren().pitch.load());
    EXPECT_FLOAT_EQ (s.modRate.load(), 0.58f);
    EXPECT_FLOAT_EQ (s.modDepth.load(), 16.0f);
    EXPECT_FLOAT_EQ (s.tone.load(), 0.81f);
    EXPECT_FLOAT_EQ (s.tremRate.load(), 3.4f);
    EXPECT_FLOAT_EQ (s.tremDepth.load(), 0.85f);
    EXPECT_FLOAT_EQ (s.decay.load(), 1.2f);
    EXPECT_FLOAT_EQ (s.lfoStartPh.load(), 1.25f);
    EXPECT_FLOAT_EQ (s.lfo2Depth.load(), 2.5f);
    EXPECT_EQ (s.waveform.load(), 1);
    EXPECT_EQ (s.lfoWave.load(), 1);
    EXPECT_TRUE (s.subOn.load());
    EXPECT_FLOAT_EQ (otherEngine->sirenDelaySend.load(), 0.4f);
    // 0.4f widened directly to double is 0.4000000059..., which would not pass this comparison.
    // The float has to become its short decimal before it reaches the slider.
    EXPECT_DOUBLE_EQ (other.delaySendKnob->getSlider().getValue(), 0.4) << "the knob shows the decimal of the float";
    EXPECT_EQ (other.presetButton.getButtonText(), "x");
    // A loaded file is no factory row, so the index drops to -1 and the menu has nothing to tick.
    EXPECT_EQ (other.currentFactoryPreset, -1);
}

TEST_F (SirenPresetTest, FileWithOnlyAPitchTakesTheReaderDefaultsAndKeepsTheMode)
{
    panel->switchEngine (0);
    panel->applyFactoryPreset (13);   // "STEPPERS": mode 3, decay 1
    // Differs from the reader's default, as does the volume below, so the checks can tell "reset
    // by the file" from "left alone".
    siren().lfoWave = 2;
    siren().volume = 0.3f;

    ASSERT_TRUE (panel->loadPresetFile (writePreset ("only pitch.zbsiren", "<SirenPreset pitch=\"100\"/>")));
    EXPECT_FLOAT_EQ (siren().pitch.load(), 100.0f) << "a file's pitch is not snapped";
    EXPECT_FLOAT_EQ (siren().modRate.load(), 0.5f);
    EXPECT_FLOAT_EQ (siren().modDepth.load(), 24.0f);
    EXPECT_FLOAT_EQ (siren().tone.load(), 0.5f);
    EXPECT_FLOAT_EQ (siren().porta.load(), 0.08f);
    EXPECT_FLOAT_EQ (siren().decay.load(), 0.3f);
    EXPECT_FLOAT_EQ (siren().volume.load(), 0.7f);
    EXPECT_EQ (siren().modDestFlags.load(), 1);
    EXPECT_EQ (siren().mode.load(), 3) << "the mode playing stays";
    EXPECT_EQ (siren().waveform.load(), 3);
    EXPECT_EQ (siren().lfoWave.load(), 0);
    EXPECT_FLOAT_EQ (siren().lfo2Rate.load(), 5.0f);
    EXPECT_TRUE (siren().lfo2On.load() && siren().lfoRetrig.load());
    EXPECT_FALSE (siren().subOn.load());
    // Exactly one entry: a missing send is still announced as 0, and announced once. A load
    // therefore silences the echo of the sound before it.
    EXPECT_EQ (echoSends, std::vector<float> { 0.0f });
    EXPECT_EQ (reverbSends, std::vector<float> { 0.0f });
    // The siren keeps 100 Hz exactly; only the knob moves to its nearest step. Reading the pitch
    // back from the knob would lose the file's value.
    EXPECT_EQ (text (*panel->pitchKnob), "G2") << "PITCH on the position nearest 100 Hz (98 Hz)";
    EXPECT_EQ (text (*panel->delaySendKnob), "0%");
    EXPECT_EQ (panel->presetButton.getButtonText(), "only pitch");
}

TEST_F (SirenPresetTest, EveryValueOfAFileIsClampedAndNonFiniteValuesTakeTheirDefaults)
{
    // Three kinds of bad text behave differently. A finite number is limited to its range, so
    // pitch 5 becomes 30. Text that parses as non-finite takes the default, and "1e999" counts
    // because it overflows to infinity. "abc" parses as 0 and is then treated as a number, so tone
    // becomes 0.0 and not its default 0.5. Flags are limited and not masked: 99 gives 7, where 99
    // & 7 would give 3.
    const struct { const char* attribute; const char* text; std::function<double()> read; double expected; } cases[] {
        { "pitch",        "5",      [&] { return siren().pitch.load(); },        30.0 },
        { "pitch",        "nan",    [&] { return siren().pitch.load(); },        280.0 },
        { "pitch",        "1e999",  [&] { return siren().pitch.load(); },        280.0 },
        { "modRate",      "0",      [&] { return siren().modRate.load(); },      0.01 },
        { "modDepth",     "-inf",   [&] { return siren().modDepth.load(); },     24.0 },
        { "tone",         "abc",    [&] { return siren().tone.load(); },         0.0 },
        { "porta",        "inf",    [&] { return siren().porta.load(); },        0.08 },
        { "porta",        "7",      [&] { return siren().porta.load(); },        0.5 },
        { "porta",        "-1",     [&] { return siren().porta.load(); },        0.0 },
        { "decay",        "0",      [&] { return siren().decay.load(); },        0.01 },
        { "volume",       "40",     [&] { return siren().volume.load(); },       1.0 },
        { "modDestFlags", "99",     [&] { return siren().modDestFlags.load(); }, 7.0 },
        { "modDestFlags", "-2",     [&] { return siren().modDestFlags.load(); }, 0.0 },
        { "mode",         "99",     [&] { return siren().mode.load(); },         7.0 },
        { "mode",         "-5",     [&] { return siren().mode.load(); },         0.0 },
        { "wave",         "9",      [&] { return siren().waveform.load(); },     3.0 },
        { "lfoWave",      "-1",     [&] { return siren().lfoWave.load(); },      0.0 },
        { "lfoWave",      "12",     [&] { return siren().lfoWave.load(); },      3.0 },
        { "tremRate",     "1e6",    [&] { return siren().tremRate.load(); },     30.0 },
        { "tremDepth",    "nan",    [&] { return siren().tremDepth.load(); },    0.0 },
        { "lfo2Rate",     "0",      [&] { return siren().lfo2Rate.load(); },     0.1 },
        { "lfo2Depth",    "13",     [&] { return siren().lfo2Depth.load(); },    12.0 },
        { "lfoStartPh",   "3",      [&] { return siren().lfoStartPh.load(); },   2.0 },
        { "dly",          "5",      [&] { return engine->sirenDelaySend.load(); }, 1.0 },
        { "dly",          "nan",    [&] { return engine->sirenDelaySend.load(); }, 0.0 },
        { "rvb",          "-0.5",   [&] { return engine->sirenReverbSend.load(); }, 0.0 },
        { "subOn",        "Yes",    [&] { return siren().subOn.load() ? 1.0 : 0.0; }, 1.0 },
        { "lfo2On",       "false",  [&] { return siren().lfo2On.load() ? 1.0 : 0.0; }, 0.0 },
    };

    for (auto& c : cases)
    {
        // One attribute per file, loaded one after another into the same panel. After "5" has left
        // the pitch at 30, "nan" must give 280, so a reader that merely skipped bad values would
        // be caught.
        const auto file = writePreset ("clamp.zbsiren", juce::String ("<SirenPreset ") + c.attribute + "=\"" + c.text + "\"/>");
        ASSERT_TRUE (panel->loadPresetFile (file)) << c.attribute << "=" << c.text;
        EXPECT_NEAR (c.read(), c.expected, 1e-6) << c.attribute << "=" << c.text;
    }
}

TEST_F (SirenPresetTest, ForeignOrBrokenFilesChangeNothing)
{
    panel->switchEngine (0);
    panel->applyFactoryPreset (1);

    // The root tag alone decides whether a file belongs here, and it is compared with case. The
    // first two files are well-formed XML with a usable pitch, so only the tag can turn them away.
    const struct { const char* name; const char* text; } files[] {
        { "delay.zbsiren", "<DelayPreset pitch=\"100\"/>" },
        { "case.zbsiren", "<sirenpreset pitch=\"100\"/>" },
        { "broken.zbsiren", "<SirenPreset pitch=\"100\"" },
        { "empty.zbsiren", "" },
    };

    for (auto& f : files)
        EXPECT_FALSE (panel->loadPresetFile (writePreset (f.name, f.text))) << f.name;
    EXPECT_FALSE (panel->loadPresetFile (presets().getChildFile ("missing.zbsiren")));

    EXPECT_NEAR (siren().pitch.load(), 138.591, 1e-3);
    EXPECT_EQ (panel->presetButton.getButtonText(), "WARBLE");
    // A load announces its sends even when the file has none, so an empty list shows that no
    // rejected file got as far as being applied. It also shows that a factory row leaves the echo
    // send alone.
    EXPECT_TRUE (echoSends.empty());
    // Four unusable files and the missing one.
    EXPECT_EQ (problems.size(), 5) << "each failure is reported";
}

TEST_F (SirenPresetTest, FileNamesBecomeCaptionsWithoutTheirFolderOrExtension)
{
    // Sixteen characters is the longest name shown whole; 25 characters are cut to 14 plus two
    // dots. Only the last extension is removed, so "a.b.zbsiren" keeps its inner dot.
    const struct { const char* fileName; const char* name; const char* caption; } cases[] {
        { "Night Dub.zbsiren", "Night Dub", "Night Dub" },
        { "Sixteen chars ok.zbsiren", "Sixteen chars ok", "Sixteen chars ok" },
        { "Twenty-five characters ab.zbsiren", "Twenty-five characters ab", "Twenty-five ch.." },
        { "a.b.zbsiren", "a.b", "a.b" },
    };

    for (auto& c : cases)
    {
        // An element without attributes is a valid preset made up of defaults, so only the file
        // name matters in this case.
        ASSERT_TRUE (panel->loadPresetFile (writePreset (c.fileName, "<SirenPreset/>"))) << c.fileName;
        EXPECT_EQ (panel->currentPresetName, c.name);
        EXPECT_EQ (panel->presetButton.getButtonText(), c.caption);
    }
}
