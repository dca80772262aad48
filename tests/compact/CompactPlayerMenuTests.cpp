/*
 * Exercises the compact player's equaliser preset, pad, radio and background menus, and the colour
 * picker behind "Custom...". Most checks read a built juce::PopupMenu as plain lines, then hand a
 * result id straight to the matching ...MenuFinished method, so the choice is tested without a
 * click in a real window. Real menus are opened to show which mouse press brings them up and to
 * take screenshots. Effects are read from the engine, the settings file and the global
 * compactBackgroundColour, which outlives any one player, so makePlayer can stand for a restart.
 * Menus and pickers close through the message loop, so tests pump it before looking at the
 * outcome.
 */
#include "compact/CompactEqPresetList.h"
#include "compact/CompactPlayerFixture.h"
#include "platform/audioformats/AudioFormats.h"
#include "persistence/XmlReader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct MenuLine
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };

    // Flattens one level of a menu. Separators are dropped, but section headers and submenu
    // entries each stay as a line, so a position in the result is not the item id. Submenus are
    // not entered; fetch them with subMenu and flatten them separately.
    std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
        }
        return lines;
    }

    // Finds a submenu by the exact text of its entry; a plain item with that text is passed over.
    // The pointer belongs to the menu passed in, so that menu must stay alive while it is used.
    // Null when nothing matches.
    const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr && it.getItem().text == name)
                return it.getItem().subMenu.get();

        return nullptr;
    }

    class CompactPlayerMenuTest : public CompactPlayerFixture
    {
    protected:
        juce::File writePreset (const juce::String& name, const juce::String& xml)
        {
            const auto file = AppFolders::presets().getChildFile (name);
            // SetUp deletes the whole presets folder, so it has to be made again before the first
            // file goes in.
            file.getParentDirectory().createDirectory();
            // EXPECT rather than ASSERT: a gtest ASSERT returns without a value, which does not
            // compile in a method that returns a file.
            EXPECT_TRUE (file.replaceWithText (xml));
            return file;
        }

        // Pads count from 0, and each gets its own short WAV (pad0.wav, pad1.wav) in the test's
        // temporary folder. A failed ASSERT here leaves this helper but not the test that called
        // it.
        void loadPad (int pad, float volume)
        {
            ASSERT_TRUE (engine->pads.loadPadSample (pad, wav ("pad" + juce::String (pad) + ".wav", 0.2).getFullPathName()));
            engine->pads.setPadVolume (pad, volume);
        }

        // Reads the colour back from disk rather than from the player, so it proves what was
        // written. The value is the ARGB number as a signed decimal. The two bracketed answers
        // tell a missing key from a file that could not be read.
        juce::String storedBackground() const
        {
            const auto root = SettingsFile::read (SettingsFile::defaultLocation());
            return root != nullptr ? root->getStringAttribute ("compactBg", "(none)") : juce::String ("(no file)");
        }
    };
}

//==================================================================================================
TEST_F (CompactPlayerMenuTest, PresetMenuWithoutFilesHoldsTheTwoFactoryTables)
{
    // SetUp removed the presets folder, so the menu has no "User Presets" entry and the top level
    // holds two lines.
    const auto menu = player->buildEqPresetMenu();
    const auto top = linesOf (menu);
    ASSERT_EQ (top.size(), 2u);
    EXPECT_EQ (top[0].text, "Parametric");
    EXPECT_EQ (top[1].text, "Graphic");

    // Ids run on from one table to the next: 14 parametric entries take 1 to 14, 16 graphic ones
    // take 15 to 30. The preset index is the id less one, so the factory entries cover indices 0
    // to 29.
    const auto parametric = linesOf (*subMenu (menu, "Parametric"));
    const auto graphic = linesOf (*subMenu (menu, "Graphic"));
    ASSERT_EQ (parametric.size(), 14u);
    ASSERT_EQ (graphic.size(), 16u);
    EXPECT_EQ (parametric.front().id, 1);
    EXPECT_EQ (parametric.back().id, 14);
    EXPECT_EQ (graphic.front().id, 15);
    EXPECT_EQ (graphic.back().id, 30);
    EXPECT_EQ (parametric.front().text, "INIT / FLAT");

    // The real menu, opened by a press on the display.
    const auto centre = player->presetDisplayArea.getCentre().toFloat();
    player->mouseDown (mouseEventOn (*player, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_TRUE (waitForOtherWindow()) << "the menu opens on the press";
    saveWindow (*otherWindow(), "compact_player_preset_menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissing a menu delivers its result through the message loop; without this wait the index
    // would be checked before the answer had arrived.
    pumpFor (50);
    EXPECT_EQ (player->currentPresetIndex, -1) << "a dismissed menu chooses nothing";
}

TEST_F (CompactPlayerMenuTest, StepsThroughTheListWithWrapAround)
{
    int changes = 0;
    player->onEqChanged = [&] { ++changes; };
    // Switched off first, so that the check after the click can tell a preset that enables the
    // equaliser from one that leaves it as it was.
    engine->eq.enabled = false;

    PanelTest::click (player->nextPresetButton);
    EXPECT_EQ (player->currentPresetIndex, 0);
    EXPECT_EQ (player->currentPresetName, "INIT / FLAT");
    EXPECT_TRUE (engine->eq.enabled.load()) << "a preset switches the equaliser on";
    EXPECT_FALSE (engine->eq.graphicMode);
    EXPECT_EQ (changes, 1);

    // One step back from index 0 wraps to 29, the last of the 30 factory entries. That entry is a
    // graphic one, so the step also has to change the equaliser's mode.
    PanelTest::click (player->previousPresetButton);
    EXPECT_EQ (player->currentPresetIndex, 29) << "below the start is the last entry";
    EXPECT_EQ (player->currentPresetName, "LATE NIGHT MELLOW");
    EXPECT_TRUE (engine->eq.graphicMode);
    EXPECT_FLOAT_EQ (engine->eq.graphicGainDb[0], 2.0f);

    // The new player starts with no preset chosen, index -1, over the same engine. Stepping back
    // from there needs a case of its own: plain wrap-around would give (-1 - 1 + 30) % 30 = 28,
    // not the last entry.
    makePlayer();
    player->stepEqPreset (-1);
    EXPECT_EQ (player->currentPresetIndex, 29) << "from none, back is the last entry";

    // Menu id 2 is index 1, the second parametric entry, so this also brings the equaliser back
    // from graphic to parametric mode.
    player->eqPresetMenuFinished (2);
    EXPECT_EQ (player->currentPresetName, "SOUNDSYSTEM MASTER");
    EXPECT_FLOAT_EQ (engine->eq.band[0].gain, 3.0f);
    EXPECT_TRUE (engine->eq.bandActive[0].load());
    EXPECT_FALSE (engine->eq.bandActive[5].load()) << "a 0 dB band stays out of the path";
    tick();
    screenshot ("compact_player_preset_chosen.png");
}

TEST_F (CompactPlayerMenuTest, UserPresetFilesAreReadForgivinglyAndClamped)
{
    // Each attribute tries one kind of bad value. A finite gain out of range is clamped: 500
    // becomes 12 and -1e9 becomes -12. A value that is not finite falls back to a default: q0 to
    // 0.707, freq1 to 1000. Band 3 has a real gain of 4 dB but en3 is 0, so it must stay out of
    // the path.
    writePreset ("Broken.eqpreset", "<EQPreset mode=\"parametric\" gain0=\"500\" q0=\"nan\" freq1=\"inf\" gain2=\"-1e9\" en3=\"0\" gain3=\"4\"/>");
    writePreset ("Foreign Root.v2.eqpreset", "<Whatever mode=\"graphic\" g0=\"3\" g30=\"nan\"/>");
    writePreset ("Not Xml.eqpreset", "this is not xml");
    // Rebuilt after the files are on disk, so the player cannot be holding a list made before they
    // existed.
    makePlayer();

    const auto menu = player->buildEqPresetMenu();
    const auto* files = subMenu (menu, "User Presets");
    ASSERT_NE (files, nullptr);
    const auto lines = linesOf (*files);
    // The file that is not XML is listed too: the menu goes by the files present, and the contents
    // matter once an entry is chosen. User ids follow the factory ones, so the three files take 31
    // to 33.
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].text, "BROKEN") << "the name after the last separator, in upper case";
    // Just the last extension is cut, so the dot inside "Foreign Root.v2" survives.
    EXPECT_EQ (lines[1].text, "FOREIGN ROOT.V2");
    EXPECT_EQ (lines[0].id, 31);

    player->eqPresetMenuFinished (31);
    const auto& eq = engine->eq;
    EXPECT_EQ (player->currentPresetName, "BROKEN");
    EXPECT_FLOAT_EQ (eq.band[0].gain, 12.0f);
    EXPECT_FLOAT_EQ (eq.band[0].q, 0.707f);
    EXPECT_FLOAT_EQ (eq.band[1].freq, 1000.0f) << "a frequency that is no number counts as missing";
    EXPECT_FLOAT_EQ (eq.band[2].gain, -12.0f);
    EXPECT_FALSE (eq.band[3].enabled);
    EXPECT_FALSE (eq.bandActive[3].load());
    for (const auto& band : eq.band)
        EXPECT_TRUE (std::isfinite (band.freq) && std::isfinite (band.gain) && std::isfinite (band.q));

    player->eqPresetMenuFinished (32);
    EXPECT_TRUE (eq.graphicMode) << "a foreign root still applies";
    EXPECT_FLOAT_EQ (eq.graphicGainDb[0], 3.0f);
    EXPECT_FLOAT_EQ (eq.graphicGainDb[30], 0.0f);

    // Switched off so that a failed load which still enabled the equaliser would show. The name
    // must also stay that of the preset applied before.
    engine->eq.enabled = false;
    player->eqPresetMenuFinished (33);
    EXPECT_EQ (player->currentPresetName, "FOREIGN ROOT.V2") << "an unreadable file changes nothing";
    EXPECT_FALSE (engine->eq.enabled.load());
}

TEST (CompactEqPresetListTest, LabelsSplitAtThePlatformSeparator)
{
    // Paths are built with the running platform's separator, as the label is cut at that
    // character. In the cases below, "a.b.c.eqpreset" loses its last part alone, and ".hidden"
    // keeps its whole name because its one dot is the first character.
    const auto sep = juce::File::getSeparatorString();
    const struct { juce::String path, label; } cases[] = {
        { sep + "home" + sep + "dub" + sep + "Warm Bass.eqpreset", "WARM BASS" },
        { sep + "presets" + sep + "a.b.c.eqpreset", "A.B.C" },
        { sep + "presets" + sep + ".hidden", ".HIDDEN" },
        { sep + "presets" + sep + "noextension", "NOEXTENSION" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CompactEqPresetList::labelForFile (c.path), c.label) << c.path;
}

//==================================================================================================
TEST_F (CompactPlayerMenuTest, PadMenuShowsTheVolumeAndActsOnThePadItOpenedFor)
{
    // 50% is one of the volume steps on offer and 60% is not. Pad 0 must therefore mark a step,
    // while pad 1 shows 60% in the entry's title and marks none.
    loadPad (0, 0.5f);
    loadPad (1, 0.6f);
    int changes = 0;
    player->onPadsChanged = [&] { ++changes; };

    const auto menu = player->buildPadMenu (0);
    const auto lines = linesOf (menu);
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0].text, "Load Sample...");
    EXPECT_EQ (lines[1].text, "Clear Pad");
    EXPECT_EQ (lines[2].text, "Show in Finder");
    EXPECT_TRUE (lines[2].enabled);
    EXPECT_EQ (lines[3].text, "Volume: 50%");
    const auto volumes = linesOf (*subMenu (menu, "Volume: 50%"));
    ASSERT_EQ (volumes.size(), 4u);
    EXPECT_EQ (volumes[1].text, "50% (*)");
    EXPECT_EQ (volumes[0].text, "25%");

    const auto other = player->buildPadMenu (1);
    const auto* sixty = subMenu (other, "Volume: 60%");
    ASSERT_NE (sixty, nullptr);
    for (const auto& line : linesOf (*sixty))
        EXPECT_FALSE (line.text.contains ("(*)")) << line.text;

    // The real menu, at the pad, opened by a right click and by a Ctrl+click.
    player->sectionSwitchClicked();
    auto& padA = *player->padButtons[0];
    // Press and release are both sent, as a real click would send them; the release carries no
    // button because by then it is up.
    padA.mouseDown (mouseEventOn (padA, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    padA.mouseUp (mouseEventOn (padA, { 5.0f, 5.0f }, {}));
    ASSERT_TRUE (waitForOtherWindow());
    auto* padMenu = otherWindow();
    EXPECT_GE (padMenu->getWidth(), 160);
    saveWindow (*padMenu, "compact_player_pad_menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);

    padA.mouseDown (mouseEventOn (padA, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                                            | juce::ModifierKeys::ctrlModifier)));
    padA.mouseUp (mouseEventOn (padA, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)));
    // Checked after the release, so a pad that triggers on either half of the click would be
    // caught.
    EXPECT_FALSE (engine->pads.slots[0].playing.load()) << "Ctrl+click does not play the pad on air";
    EXPECT_TRUE (waitForOtherWindow()) << "Ctrl+click opens the pad menu";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);

    PanelTest::click (padA);
    EXPECT_TRUE (engine->pads.slots[0].playing.load()) << "a plain click triggers it";

    // A copy, not a reference: the calls below must keep passing the path the menu opened with,
    // whatever clearing the pad does to the slot.
    const auto pathA = engine->pads.slots[0].path;
    player->padMenuFinished (0, pathA, 3);
    EXPECT_EQ (revealed, juce::StringArray (pathA));

    player->padMenuFinished (0, pathA, 13);
    EXPECT_FLOAT_EQ (engine->pads.slots[0].volume.load(), 1.0f);
    player->padMenuFinished (0, pathA, 2);
    EXPECT_FALSE (engine->pads.slots[0].loaded.load());
    EXPECT_EQ (changes, 2) << "the volume and the clear are reported";
    // An id the menu does not hold must do nothing. The count stays at 2: one for the volume (13),
    // one for the clear (2), none for showing the file (3).
    player->padMenuFinished (0, pathA, 42);
    EXPECT_EQ (changes, 2);
}

TEST_F (CompactPlayerMenuTest, EmptyPadOpensItsChooserInTheMusicFolder)
{
    int changes = 0;
    player->onPadsChanged = [&] { ++changes; };
    player->sectionSwitchClicked();

    auto& padC = *player->padButtons[2];
    // Pad C has no sample, so the right click goes straight to the file chooser. The fixture's
    // launchChooser records the request and keeps the callback, which lets the test answer it by
    // hand several times.
    padC.mouseDown (mouseEventOn (padC, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    padC.mouseUp (mouseEventOn (padC, { 5.0f, 5.0f }, {}));
    ASSERT_EQ (chooserRequests.size(), 1u);
    EXPECT_EQ (chooserRequests[0].title, "Load Sample for Pad C");
    EXPECT_EQ (chooserRequests[0].startFolder, AppFolders::music());
    EXPECT_EQ (chooserRequests[0].patterns, AudioFormats::fileChooserPatterns());

    // An empty File is what a cancelled chooser returns. Neither it nor a folder may load anything
    // or report a change.
    chooserResult (juce::File());
    chooserResult (folder);
    EXPECT_FALSE (engine->pads.slots[2].loaded.load()) << "cancelled or a folder: nothing loads";
    EXPECT_EQ (changes, 0);

    chooserResult (wav ("horn.wav", 0.3));
    EXPECT_TRUE (engine->pads.slots[2].loaded.load());
    EXPECT_EQ (engine->pads.slots[2].name, "horn");
    EXPECT_EQ (changes, 1) << "the console refreshes the pads and writes their file";

    // A result that arrives after the player has gone is dropped.
    auto late = chooserResult;
    // The kept callback now outlives its player and must notice that before touching it. The file
    // passed is a real WAV, so a missing file cannot be the reason nothing loads. There is no
    // expectation here: the call simply has to return.
    removePlayer();
    late (wav ("late.wav", 0.3));
}

//==================================================================================================
TEST_F (CompactPlayerMenuTest, RadioMenuTicksTheStationPlayingAndGreysStopOutsideTheRadio)
{
    auto lines = linesOf (player->buildRadioMenu());
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0].text, "Alpha Boys School Radio");
    EXPECT_EQ (lines[3].text, "Stop Radio");
    EXPECT_EQ (lines[3].id, 9);
    EXPECT_FALSE (lines[3].enabled);
    for (const auto& line : lines)
        EXPECT_FALSE (line.ticked);

    engine->radio.setStation ("http://127.0.0.1:9/none", "Real Roots Radio", {});
    engine->radioActive = true;
    lines = linesOf (player->buildRadioMenu());
    EXPECT_FALSE (lines[0].ticked);
    EXPECT_TRUE (lines[1].ticked);
    EXPECT_FALSE (lines[2].ticked);
    EXPECT_TRUE (lines[3].enabled);

    std::vector<int> stations;
    int stops = 0;
    player->onRadioStation = [&] (int s) { stations.push_back (s); };
    player->onRadioStop = [&] { ++stops; };
    // Station ids count from 1 while the callback counts from 0, so 1 and 3 arrive as 0 and 2. 9
    // is Stop Radio, 0 a dismissed menu, and 5 belongs to no entry; the last two must call
    // nothing.
    for (auto result : { 1, 3, 9, 0, 5 })
        player->radioMenuFinished (result);
    EXPECT_EQ (stations, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (stops, 1);

    // triggerClick posts the click instead of running it at once, so the menu appears only after
    // the loop has been pumped.
    player->radioButton.triggerClick();
    ASSERT_TRUE (waitForOtherWindow());
    saveWindow (*otherWindow(), "compact_player_radio_menu.png");

    // The player goes while its menu is open; the menu's answer then finds no one.
    removePlayer();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    EXPECT_EQ (stations.size(), 2u);
}

//==================================================================================================
TEST_F (CompactPlayerMenuTest, BackgroundChoiceIsStoredBesideTheOtherSettings)
{
    const auto settings = SettingsFile::defaultLocation();
    settings.getParentDirectory().createDirectory();
    // A file with other keys and a child element already in it, to show that storing the colour
    // updates the file rather than replacing it.
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                           "<ZembraxSettings audioDeviceName=\"Dummy\" uiTheme=\"Black\"><Extra keep=\"1\"/></ZembraxSettings>\r\n"));

    const auto menu = player->buildBackgroundMenu();
    const auto lines = linesOf (menu);
    ASSERT_EQ (lines.size(), 8u);
    EXPECT_EQ (lines[0].text, "PLAYER BACKGROUND");
    EXPECT_EQ (lines[1].text, "Dark Gray");
    EXPECT_TRUE (lines[1].ticked);
    EXPECT_FALSE (lines[6].ticked);
    EXPECT_EQ (lines[7].text, "Custom...");
    EXPECT_EQ (lines[7].id, 7);

    player->backgroundMenuFinished (6);
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xfff4ecda));
    // 0xfff4ecda read as a signed 32-bit number: 0xf4ecda is 16051418, less 16777216 gives
    // -725798.
    EXPECT_EQ (storedBackground(), "-725798");

    const auto root = SettingsFile::read (settings);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("audioDeviceName"), "Dummy");
    EXPECT_EQ (root->getAttributeName (0), "audioDeviceName") << "the other keys stay where they were";
    EXPECT_EQ (root->getAttributeName (1), "uiTheme");
    ASSERT_NE (root->getChildByName ("Extra"), nullptr);
    tick();
    screenshot ("compact_player_cream_white.png");

    // Read back by the next player; a file without the key gives the default.
    compactBackgroundColour = juce::Colours::red;
    makePlayer();
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xfff4ecda));

    ASSERT_TRUE (settings.replaceWithText ("<ZembraxSettings uiTheme=\"Black\"/>"));
    makePlayer();
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xff161616));

    // A stored colour with alpha still paints an opaque player.
    ASSERT_TRUE (settings.replaceWithText ("<ZembraxSettings compactBg=\"" + juce::String ((int) 0x20ff0000) + "\"/>"));
    makePlayer();
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xffff0000));

    // Unlike a settings file that merely lacks the key, which resets the colour to the default, a
    // file with another root is ignored, and the colour of the step before remains.
    ASSERT_TRUE (settings.replaceWithText ("<Foreign compactBg=\"5\"/>"));
    makePlayer();
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xffff0000)) << "a foreign file leaves the colour alone";

    player->mouseDown (mouseEventOn (*player, { 200.0f, 270.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_TRUE (waitForOtherWindow()) << "a right click on the bare player opens the colour menu";
    saveWindow (*otherWindow(), "compact_player_background_menu.png");
}

TEST_F (CompactPlayerMenuTest, PickerPaintsEveryChangeAndWritesTheLastOneSparingly)
{
    // A call-out box closes itself whenever another program's window takes the foreground, as
    // happens when tests share one display: nothing below waits while relying on it staying open.
    const auto openPicker = [this]
    {
        // Result 7 is "Custom...". The lambda returns false if no picker turns up, which lets the
        // callers stop with an ASSERT.
        player->backgroundMenuFinished (7);
        return pumpUntil ([this] { return player->getOpenColourPicker() != nullptr; });
    };

    ASSERT_TRUE (openPicker());
    auto* picker = player->getOpenColourPicker();
    EXPECT_EQ (picker->getWidth(), 256);
    EXPECT_EQ (picker->getHeight(), 300);
    EXPECT_EQ (picker->getCurrentColour(), compactBackgroundColour);

    if (auto* box = picker->findParentComponentOfClass<juce::CallOutBox>())
        PanelTest::saveScreenshot (box->createComponentSnapshot (box->getLocalBounds(), true, 2.0f), "compact_player_colour_picker.png");

    // A drag over the picker: 100 changes within 100 ms.
    for (int i = 0; i < 100; ++i)
    {
        // The change is set silently and the callback called by hand, so each step is handled at
        // once with no pumping, and the box gets no chance to close during the drag.
        picker->setCurrentColour (juce::Colour ((juce::uint8) i, 40, 60), juce::dontSendNotification);
        player->changeListenerCallback (picker);
        EXPECT_EQ (compactBackgroundColour, juce::Colour ((juce::uint8) i, 40, 60)) << "painted at once";
        advance (1.0);

        // The first change is written immediately. The clock then moves 1 ms a step, so the
        // hundredth change comes 99 ms after that write, still too early for the next one.
        if (i == 0)
            EXPECT_EQ (storedBackground(), juce::String ((int) juce::Colour ((juce::uint8) 0, 40, 60).getARGB()));
    }

    EXPECT_EQ (storedBackground(), juce::String ((int) juce::Colour ((juce::uint8) 0, 40, 60).getARGB()))
        << "the file is not rewritten for every change";

    // The picker closes before the next write is due: the last colour is stored then.
    if (auto* box = picker->findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    ASSERT_TRUE (pumpUntil ([this] { return player->getOpenColourPicker() == nullptr; }));
    EXPECT_EQ (storedBackground(), juce::String ((int) juce::Colour ((juce::uint8) 99, 40, 60).getARGB()));

    // The picker's own change message, shortly after the last write, goes out once the interval
    // has passed (or when the box closes, whichever comes first).
    ASSERT_TRUE (openPicker());
    player->getOpenColourPicker()->setCurrentColour (juce::Colour (0xff203040));
    ASSERT_TRUE (pumpUntil ([] { return compactBackgroundColour == juce::Colour (0xff203040); }));
    ASSERT_TRUE (pumpUntil ([this] { return storedBackground() == juce::String ((int) 0xff203040); }));

    // The player goes while its picker is open: the colour last shown is kept.
    if (player->getOpenColourPicker() == nullptr)
        ASSERT_TRUE (openPicker());
    // Fetched again, because the earlier pointer died with its box and a new picker may have
    // opened since.
    picker = player->getOpenColourPicker();
    picker->setCurrentColour (juce::Colour (0xff405060), juce::dontSendNotification);
    player->changeListenerCallback (picker);
    // The colour just set may still be waiting for its write, so the player has to store it on its
    // way out.
    removePlayer();
    EXPECT_EQ (storedBackground(), juce::String ((int) 0xff405060));
    // Gives messages left over from the picker and its box a chance to run with the player already
    // gone.
    pumpFor (100);
}

TEST_F (CompactPlayerMenuTest, APickerClosingWithAChangeOnItsWayStillDeliversIt)
{
    auto picker = std::make_unique<CompactPlayerComponent::BackgroundPicker>();
    // The picker stands alone here, with no call-out box, so whatever arrives comes from its own
    // destruction and not from a box closing.
    picker->addChangeListener (player.get());
    picker->setCurrentColour (juce::Colour (0xff334455));   // its message is posted, not yet sent
    // Confirms that the message is still pending; had it been delivered already, the rest of the
    // test would prove nothing.
    ASSERT_NE (compactBackgroundColour, juce::Colour (0xff334455));

    // A posted change message is dropped when its broadcaster is destroyed, so the picker must
    // hand over the last colour while it is being destroyed. Nothing is pumped before the checks,
    // so both the paint and the write have to happen inside this call.
    picker.reset();
    EXPECT_EQ (compactBackgroundColour, juce::Colour (0xff334455));
    EXPECT_EQ (storedBackground(), juce::String ((int) 0xff334455));
}
