/*
 * Checks the console's settings and theme menus, its colour editor and the vinyl stop mode by
 * calling the handlers with item numbers, as a chosen entry would, and reading the result back. A
 * built menu is turned into text lines by describe, so labels, order, nesting and ticks can be
 * compared at once. Effects are read from the console and engine fields, from the theme and
 * waveform globals, and from the settings file. Steps within a test build on one another through
 * that shared state, so their order matters.
 */
#include "ConsoleSessionTestSupport.h"

#include "app/ConsoleThemeKeys.h"
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/KnobComponent.h"
#include "mapping/MidiMappingWindow.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/XmlReader.h"

namespace
{
    juce::String settingsText()
    {
        return SettingsFile::defaultLocation().loadFileAsString();
    }

    // Lists the root's attributes as name=value in file order, so comparing arrays also checks
    // that a rewritten key keeps its place and a new one goes to the end. The tag name and child
    // elements are left out, and a file that cannot be parsed gives an empty array.
    juce::StringArray settingsKeys()
    {
        juce::StringArray keys;
        if (const auto root = XmlReader::parseFile (SettingsFile::defaultLocation()))
            for (int i = 0; i < root->getNumAttributes(); ++i)
                keys.add (root->getAttributeName (i) + "=" + root->getAttributeValue (i));
        return keys;
    }

    // The ASSERT returns only from this helper, so after a failed write the calling test carries
    // on with whatever file is there.
    void writeSettings (const juce::String& text)
    {
        const auto file = SettingsFile::defaultLocation();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
}

using ConsoleMenus = ConsoleSessionTest;

TEST_F (ConsoleMenus, TheSettingsMenuReadsAsTheConsoleStands)
{
    // The fields are set directly, without a menu handler, so the ticks below prove that the menu
    // is built from the present state.
    console->vinylStopMode = false;
    console->recordingMode = 1;
    applyTheme (customThemeIndex);
    waveformMono = true;
    waveformMonoColour = juce::Colour (0xffe8dcc8);

    // Two spaces stand for one submenu level, > opens a submenu, square brackets mark headings,
    // --- is a separator and a trailing * is a tick. A submenu can carry a tick itself, as
    // Multitrack does for recording mode 1.
    EXPECT_EQ (describe (console->buildSettingsMenu()), juce::StringArray ({
        "[SETUP]",
        "> Audio", "  101 Audio Device Settings...", "  ---",
        "  > Cue Mode", "    110 CUE OFF *", "    111 SPLIT L/R", "    112 EXT DEVICE",
        "  102 Cue Device...", "  ---", "  103 Vinyl Stop Mode",
        "> MIDI", "  200 Assign a Control (MIDI Learn)...", "  ---", "  201 View / Edit Mappings...", "  ---",
        "  202 Refresh MIDI Devices", "  205 Resend MIDI State (Relight LEDs)", "  203 Clear All Mappings",
        "> Key Assignments", "  301 View / Edit Assignments...", "  ---", "  302 Clear All Assignments",
        "---", "[APPEARANCE]",
        "> Theme", "  [UI THEME]", "  401 Dark Gray (Default)", "  402 Studio Blue", "  403 Carbon", "  404 Sunset Dub",
        "  405 Walnut Gold", "  407 Cream White (light)", "  ---", "  406 Draw Style... (Custom) *",
        "  > Waveform Colour", "    410 Spectrum (frequency colours)", "    411 Single: Amber", "    412 Single: Green",
        "    413 Single: Cyan", "    414 Single: Blue", "    415 Single: Magenta", "    416 Single: White *",
        "---", "[RECORDING]",
        "> Stereo Mixer", "  699 Records the full session as a single stereo mix. (disabled)",
        "  699 All sources blended together, ready to share or upload. (disabled)", "  ---", "  601 Use this mode",
        "> Multitrack *", "  699 Records each source to its own separate dry file. (disabled)",
        "  699 Keeps music, mic and line in apart for re-mixing later. (disabled)", "  ---", "  602 Use this mode *",
        "---", "[VIEW]", "501 Compact Player Mode" }));

    // The vinyl options appear with the mode, ticked as the console stands.
    console->handleSettingsMenuResult (103);
    EXPECT_TRUE (console->vinylStopMode);
    EXPECT_TRUE (console->vinylStopButton.getToggleState());
    EXPECT_TRUE (console->engine.vinylStopMode.load());
    console->handleSettingsMenuResult (122);
    console->handleSettingsMenuResult (124);

    const auto lines = describe (console->buildSettingsMenu());
    const auto start = lines.indexOf ("  > Vinyl Stop Options");
    // indexOf gives -1 when the entry is absent, and lines.begin() + start would then point before
    // the array, so the test has to stop here.
    ASSERT_GE (start, 0);
    EXPECT_EQ (juce::StringArray (lines.begin() + start, 10), juce::StringArray ({
        "  > Vinyl Stop Options", "    [Stop Speed]", "    120 Slow", "    121 Medium", "    122 Fast *", "    ---",
        "    [Delay]", "    123 Stop Delay On/Off *", "    124 Rewind Delay On/Off", "    125 Delay Settings..." }));
    EXPECT_EQ (lines[start - 1], "  103 Vinyl Stop Mode *");
    // The brake rate is the reciprocal of 0.4f. Widening the float first gives about 2.49999996,
    // and a plain 2.5 would lie outside the tiny tolerance of EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ (console->engine.deck1TapeStop.brakeRate.load(), 1.0 / (double) 0.4f);
    EXPECT_FALSE (console->engine.rewindDelayOn.load());
}

TEST_F (ConsoleMenus, SettingsResultsActAndStoreOnlyWhatTheyOwn)
{
    int cueChanges = 0;
    // Replaces the box's action with a counter. It is read straight after the call with no
    // messages pumped, so a box that notified later would still show 0.
    console->cueModeBox.onChange = [&] { ++cueChanges; };
    console->handleSettingsMenuResult (111);
    EXPECT_EQ (console->cueModeBox.getSelectedId(), 2);
    EXPECT_EQ (cueChanges, 1) << "at once, through the box's own action";

    // Theme indices count from 0 and pass over 406, which opens the colour editor: 405 gives 4 and
    // 407 gives 5.
    console->handleSettingsMenuResult (405);
    EXPECT_EQ (currentThemeIndex, 4);
    console->handleSettingsMenuResult (407);
    EXPECT_EQ (currentThemeIndex, 5);
    EXPECT_FALSE (SettingsFile::defaultLocation().exists()) << "a SETTINGS theme lasts for this run";

    console->handleSettingsMenuResult (602);
    EXPECT_EQ (console->recordingMode, 1);
    console->handleSettingsMenuResult (601);
    EXPECT_EQ (console->recordingMode, 0);

    console->handleSettingsMenuResult (416);
    EXPECT_TRUE (waveformMono);
    EXPECT_EQ (waveformMonoColour.getARGB(), 0xffe8dcc8u);
    // Only the two waveform keys are present, so the cue, theme and recording choices above left
    // nothing in the file. The colour is stored as a signed 32-bit number: 0xffe8dcc8 becomes
    // -1516344.
    EXPECT_EQ (settingsKeys(), juce::StringArray (juce::String ("waveformMono=1"), "waveformMonoColour=" + juce::String ((int) 0xffe8dcc8)));
    console->handleSettingsMenuResult (410);
    EXPECT_FALSE (waveformMono);
    EXPECT_EQ (waveformMonoColour.getARGB(), 0xffe8dcc8u) << "Spectrum keeps the colour";
    EXPECT_EQ (settingsKeys()[0], "waveformMono=0");

    // The same tick in the THEME menu.
    console->handleSettingsMenuResult (416);
    EXPECT_TRUE (describe (console->buildThemeMenu ("Black")).contains ("13 Single: White *"));

    console->midiMapper.keyMappings[int ('a')] = "d1_play";
    console->handleSettingsMenuResult (302);
    EXPECT_TRUE (console->midiMapper.keyMappings.empty());
    EXPECT_TRUE (MidiMapper::getMidiMappingsFile().existsAsFile()) << "written even when empty";

    console->handleSettingsMenuResult (201);
    ASSERT_NE (console->midiMappingWindow, nullptr);
    EXPECT_TRUE (console->midiMappingWindow->isVisible());
    console->midiMappingWindow.reset();

    // A dismissed popup menu returns 0 and 699 belongs to the disabled note lines; the other
    // numbers match no entry.
    for (int nothing : { 0, 699, 100, 999, -1 })
        console->handleSettingsMenuResult (nothing);
    EXPECT_EQ (console->recordingMode, 0);
    MidiMapper::getMidiMappingsFile().deleteFile();
}

TEST_F (ConsoleMenus, TheThemeMenuTicksWhatIsStoredAndStoresInPlace)
{
    // Each pair holds the file's text and the theme line that should be ticked, with nullptr for
    // no tick. A missing file, a missing key or another root falls back to Black, while Custom and
    // the lower-case carbon match none of the four entries and tick nothing.
    const std::pair<juce::String, const char*> stored[] {
        { {}, "1 Black *" },   // no file
        { "<ZembraxSettings uiTheme=\"Carbon\"/>", "3 Carbon (pro charcoal) *" },
        { "<ZembraxSettings uiTheme=\"Custom\"/>", nullptr },
        { "<ZembraxSettings/>", "1 Black *" },
        { "<ZembraxSession uiTheme=\"Carbon\"/>", "1 Black *" },   // foreign root
        { "<ZembraxSettings uiTheme=\"carbon\"/>", nullptr },
    };

    for (const auto& [text, ticked] : stored)
    {
        SettingsFile::defaultLocation().deleteFile();
        if (text.isNotEmpty())
            writeSettings (text);

        const auto lines = describe (console->buildThemeMenu (ConsoleThemeKeys::storedThemeName (SettingsFile::defaultLocation())));
        juce::StringArray tickedThemes;
        for (int i = 1; i <= 4; ++i)
            if (lines[i].endsWith (" *"))
                tickedThemes.add (lines[i]);

        EXPECT_EQ (tickedThemes, ticked != nullptr ? juce::StringArray (ticked) : juce::StringArray()) << text;
    }

    EXPECT_EQ (describe (console->buildThemeMenu ("Black")), juce::StringArray ({
        "[UI THEME]", "1 Black *", "2 Studio Blue (deep navy)", "3 Carbon (pro charcoal)", "4 Sunset Dub (aubergine)",
        "---", "[KNOB RINGS]", "5 Phosphor green *", "6 Amber gold",
        "---", "[WAVEFORM]", "7 Spectrum (frequency colours) *", "8 Single: Amber", "9 Single: Green",
        "10 Single: Cyan", "11 Single: Blue", "12 Single: Magenta", "13 Single: White" }));

    // A THEME change keeps the audio keys and the compact player's colour where they are.
    writeSettings ("<ZembraxSettings audioOutputDevice=\"system\" audioSampleRate=\"48000.0\" audioBufferSize=\"256\""
                   " compactBg=\"-15329770\" uiTheme=\"Black\"><Extra/></ZembraxSettings>");
    console->handleThemeMenuResult (4);
    EXPECT_EQ (currentThemeIndex, 3);
    EXPECT_EQ (settingsKeys(), juce::StringArray ({ "audioOutputDevice=system", "audioSampleRate=48000.0",
                                                    "audioBufferSize=256", "compactBg=-15329770", "uiTheme=SunsetDub" }));
    EXPECT_TRUE (settingsText().contains ("<Extra/>"));

    console->handleThemeMenuResult (6);
    EXPECT_TRUE (knobRingAmber);
    console->handleThemeMenuResult (8);
    // Keys that were not in the file are appended in the order they were first written. The colour
    // -2064320 is the signed form of 0xffe08040, which item 8 selects.
    EXPECT_EQ (settingsKeys(), juce::StringArray ({ "audioOutputDevice=system", "audioSampleRate=48000.0",
                                                    "audioBufferSize=256", "compactBg=-15329770", "uiTheme=SunsetDub",
                                                    "knobRingAmber=1", "waveformMono=1", "waveformMonoColour=-2064320" }));

    const auto before = settingsText();
    for (int ignored : { 0, 14, -3, 699 })
        console->handleThemeMenuResult (ignored);
    EXPECT_EQ (settingsText(), before);

    // A foreign file is kept aside, not lost, when a writer replaces it.
    writeSettings ("<ZembraxSession uiTheme=\"Carbon\"/>");
    console->handleThemeMenuResult (2);
    // Nothing is merged from the foreign root: the new file holds just the theme of item 2.
    EXPECT_EQ (settingsKeys(), juce::StringArray ("uiTheme=StudioBlue"));
    EXPECT_TRUE (SettingsFile::defaultLocation().getSiblingFile ("settings.xml.bak").existsAsFile());
    SettingsFile::defaultLocation().getSiblingFile ("settings.xml.bak").deleteFile();
}

TEST_F (ConsoleMenus, TheColourEditorOpensCentredAndClosesUnsavedOrSaved)
{
    console->setSize (1440, 800);
    console->handleSettingsMenuResult (406);
    ASSERT_NE (console->colourEditor, nullptr);
    // Centring halves the free space: (1440 - 520) / 2 = 460 and (800 - 620) / 2 = 90, relative to
    // the console as parent.
    EXPECT_EQ (console->colourEditor->getBounds(), juce::Rectangle<int> (460, 90, 520, 620));
    EXPECT_EQ (console->colourEditor->getParentComponent(), console.get());
    EXPECT_TRUE (console->colourEditor->isVisible());

    console->handleSettingsMenuResult (406);
    EXPECT_EQ (console->colourEditor, nullptr);
    EXPECT_FALSE (SettingsFile::defaultLocation().exists()) << "closed without saving";

    // DONE with a built-in theme saves nothing; with the custom theme it keeps the palette.
    console->toggleDrawStylePanel();
    console->colourEditor->getDoneButton().triggerClick();
    // triggerClick only posts the click, and the editor's deletion is posted too, so the pointer
    // becomes null only once messages have run.
    EXPECT_TRUE (pumpUntil ([&] { return console->colourEditor == nullptr; })) << "DONE closes the editor";
    EXPECT_FALSE (SettingsFile::defaultLocation().exists());

    console->setSize (400, 300);
    console->toggleDrawStylePanel();
    // The editor keeps its size in a smaller console, so centring goes negative: (400 - 520) / 2 =
    // -60 and (300 - 620) / 2 = -160.
    EXPECT_EQ (console->colourEditor->getBounds(), juce::Rectangle<int> (-60, -160, 520, 620));
    applyTheme (customThemeIndex);
    console->saveCustomPalette();
    EXPECT_EQ (settingsKeys(), juce::StringArray (juce::String ("uiTheme=Custom"), "customPalette=" + formatCustomPalette()));

    // An editor opened again before the posted deletion runs is not the one deleted.
    console->toggleDrawStylePanel();
    console->toggleDrawStylePanel();
    ASSERT_NE (console->colourEditor, nullptr);
    auto* reopened = console->colourEditor.get();
    // Runs whatever the closing toggle left in the queue. A deletion that looked up the current
    // editor only now would take the new one.
    drainMessages();
    EXPECT_EQ (console->colourEditor.get(), reopened);
}

TEST_F (ConsoleMenus, PaletteChangesRecolourEveryDotsKnob)
{
    auto& knob = *console->deck1Panel->filterKnob;
    knob.setDotsStyle ({});
    applyTheme (customThemeIndex);
    // Changed after the theme is applied, so it is the refresh that has to carry the new colour to
    // the slider.
    ThemePalette::knobRing = juce::Colour (0xff123456);
    console->refreshKnobRingColours();
    EXPECT_EQ (knob.getSlider().findColour (juce::Slider::thumbColourId), juce::Colour (0xff123456));
}

TEST_F (ConsoleMenus, TheMenusOnScreen)
{
    console->setSize (1440, 800);
    showOnDesktop();

    captureMenu ([this] { console->showSettingsMenu(); }, "console_settings_menu.png");
    captureMenu ([this] { console->showThemeMenu(); }, "console_theme_menu.png");

    // The reset confirmation as the framework shows it.
    console->showAlert = [] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (options, std::move (answer));
    };
    console->engine.masterGain.store (0.5f);
    console->confirmResetEverything();
    ASSERT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::AlertWindow>() != nullptr; }));
    pumpFor (100);
    auto* alert = shownOnDesktop<juce::AlertWindow>();
    PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), "console_reset_confirmation.png");
    // Ends the alert with result 0, the same as Cancel. The answer arrives through the message
    // loop, hence the pumping, and alert is not used again because the window may be gone by then.
    alert->exitModalState (0);
    pumpFor (100);
    EXPECT_FLOAT_EQ (console->engine.masterGain.load(), 0.5f);

    console->toggleDrawStylePanel();
    pumpFor (50);
    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "console_colour_editor.png");
}

TEST_F (ConsoleMenus, VinylStopModeFromEitherMenuReachesTheConsoleAndTheResetReachesBothMenus)
{
    auto& c = *console;

    // Alternating menus: each switch is what the console's own loads, stops and the playlist's
    // replace question read, and what the other menu ticks.
    struct Step { bool audioMenu; int item; bool on; };
    // The mode starts on, so flipping it three times from alternating menus gives off, on, off. A
    // menu that kept a stale copy would flip the wrong way at the second or third step.
    for (const auto& step : { Step { true, 3, false }, Step { false, 103, true }, Step { true, 3, false } })
    {
        SCOPED_TRACE ((step.audioMenu ? "AUDIO " : "SETTINGS ") + juce::String (step.item));

        if (step.audioMenu)
            c.audioMenus.handleAudioMenuResult (step.item);
        else
            c.handleSettingsMenuResult (step.item);

        EXPECT_EQ (c.vinylStopMode, step.on);
        EXPECT_EQ (c.audioMenus.vinylStopMode, step.on);
        EXPECT_EQ (c.vinylStopButton.getToggleState(), step.on);
        EXPECT_EQ (c.engine.vinylStopMode.load(), step.on);
        // contains compares whole entries, so the same label without its tick does not match and
        // one call tells both states apart.
        EXPECT_EQ (describe (c.audioMenus.buildAudioMenu()).contains ("3 Vinyl Stop Mode *"), step.on);
        EXPECT_EQ (describe (c.buildSettingsMenu()).contains ("  103 Vinyl Stop Mode *"), step.on);
    }

    c.audioMenus.handleAudioMenuResult (3);    // back on, to see the reset switch it off
    c.audioMenus.handleAudioMenuResult (22);   // Fast
    c.audioMenus.handleAudioMenuResult (24);   // rewind delay off
    c.resetEverything();

    EXPECT_FALSE (c.audioMenus.vinylStopMode);
    EXPECT_EQ (c.audioMenus.stopSpeed, 1);
    EXPECT_TRUE (c.audioMenus.stopDelayOn && c.audioMenus.rewindDelayOn);
    EXPECT_FALSE (describe (c.audioMenus.buildAudioMenu()).contains ("3 Vinyl Stop Mode *"));
}
