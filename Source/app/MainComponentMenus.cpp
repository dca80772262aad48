/*
 * Builds the SETTINGS and THEME popup menus and carries out what is chosen in them, along with the
 * colour editor that SETTINGS can open. Each menu goes through three steps: a build method fills
 * it with numbered items ticked from present state, a show method opens it asynchronously, and a
 * handler turns the returned number back into an action. The numbers are the only link between
 * building and handling, so the enums, the colour table and the range tests have to agree. Theme
 * choices made in SETTINGS last for the run, while THEME choices, waveform colouring and the
 * custom palette are also written to the settings file.
 */
#include "app/MainComponent.h"

#include "app/ConsoleThemeKeys.h"
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/ThemePalette.h"
#include "persistence/SettingsFile.h"
#include "platform/DelayedCall.h"

#include <array>

namespace
{
    // One row supplies both the label shown and the colour applied, and is found by its position.
    struct WaveformColour
    {
        const char* name;
        juce::uint32 argb;
    };

    // Row i answers to spectrumId + 1 + i in both menus, so the order matters and a new row needs
    // settingsLastColourId and themeLastColourId raised with it. Six rows give 411 to 416 in
    // SETTINGS and 8 to 13 in THEME.
    constexpr std::array<WaveformColour, 6> singleColours { {
        { "Amber", 0xffe08040 }, { "Green", 0xff40d070 }, { "Cyan", 0xff30c8d8 },
        { "Blue", 0xff5080f0 }, { "Magenta", 0xffd050c0 }, { "White", 0xffe8dcc8 } } };

    /** The ids of one menu's waveform items: Spectrum first, then the single colours in order. */
    void addWaveformItems (juce::PopupMenu& menu, int spectrumId)
    {
        menu.addItem (spectrumId, "Spectrum (frequency colours)", true, ! waveformMono);

        for (int i = 0; i < (int) singleColours.size(); ++i)
        {
            const auto& colour = singleColours[(size_t) i];
            // The tick needs single-colour mode and an exact ARGB match, so a stored colour that
            // is not in the table leaves every waveform item without a tick.
            menu.addItem (spectrumId + 1 + i, juce::String ("Single: ") + colour.name, true,
                          waveformMono && waveformMonoColour.getARGB() == colour.argb);
        }
    }

    // One handler receives the ids of the whole SETTINGS tree, submenus included, so no two
    // selectable items may share a number.
    enum SettingsId
    {
        audioItemOffset = 100,     // the AUDIO menu's items, 101 to 125
        midiLearnId = 200, editMappingsId = 201, refreshMidiId = 202, clearMappingsId = 203, resendMidiId = 205,
        editAssignmentsId = 301, clearAssignmentsId = 302,
        firstThemeId = 401, drawStyleId = 406, creamThemeId = 407,
        settingsSpectrumId = 410, settingsLastColourId = 416,
        compactModeId = 501,
        stereoMixId = 601, multitrackId = 602,
        recordingNoteId = 699
    };

    // These numbers go only to handleThemeMenuResult, so they are independent of SettingsId. They
    // start at 1 because JUCE returns 0 when a menu is dismissed.
    enum ThemeId
    {
        firstStoredThemeId = 1, lastStoredThemeId = 4,
        greenRingsId = 5, amberRingsId = 6,
        themeSpectrumId = 7, themeLastColourId = 13
    };

    // These are the exact strings stored as uiTheme and compared for the tick, not the labels on
    // screen; renaming one would stop settings already saved from matching. The position is also
    // the index given to applyTheme.
    constexpr std::array<const char*, 4> storedThemeNames { "Black", "StudioBlue", "Carbon", "SunsetDub" };

    // The two description lines are disabled items, so they can share recordingNoteId: it can
    // never come back as a result. Only useId is selectable, and the tick is repeated on the
    // submenu's own entry so the active mode shows without opening it.
    void addRecordingMode (juce::PopupMenu& menu, const char* title, const char* first, const char* second,
                           int useId, bool current)
    {
        juce::PopupMenu mode;
        mode.addItem (recordingNoteId, first, false);
        mode.addItem (recordingNoteId, second, false);
        mode.addSeparator();
        mode.addItem (useId, "Use this mode", true, current);
        menu.addSubMenu (title, mode, true, nullptr, current);
    }
}

//==================================================================================================
// SETTINGS

juce::PopupMenu MainComponent::buildSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("SETUP");

    juce::PopupMenu audio;
    // The offset keeps the audio ids clear of the others. The handler must pass the same offset,
    // or it would decode the wrong item.
    audioMenus.addAudioItems (audio, audioItemOffset);
    menu.addSubMenu ("Audio", audio);

    juce::PopupMenu midi;
    midi.addItem (midiLearnId, "Assign a Control (MIDI Learn)...");
    midi.addSeparator();
    midi.addItem (editMappingsId, "View / Edit Mappings...");
    midi.addSeparator();
    midi.addItem (refreshMidiId, "Refresh MIDI Devices");
    midi.addItem (resendMidiId, "Resend MIDI State (Relight LEDs)");
    midi.addItem (clearMappingsId, "Clear All Mappings");
    menu.addSubMenu ("MIDI", midi);

    juce::PopupMenu keys;
    keys.addItem (editAssignmentsId, "View / Edit Assignments...");
    keys.addSeparator();
    keys.addItem (clearAssignmentsId, "Clear All Assignments");
    menu.addSubMenu ("Key Assignments", keys);

    menu.addSeparator();
    menu.addSectionHeader ("APPEARANCE");

    juce::PopupMenu theme;
    theme.addSectionHeader ("UI THEME");
    // Here the id is 401 plus the theme index, up to Walnut Gold at 405 for index 4. Cream White,
    // index 5, breaks the run at 407 because 406 belongs to Draw Style.
    theme.addItem (401, "Dark Gray (Default)", true, currentThemeIndex == 0);
    theme.addItem (402, "Studio Blue", true, currentThemeIndex == 1);
    theme.addItem (403, "Carbon", true, currentThemeIndex == 2);
    theme.addItem (404, "Sunset Dub", true, currentThemeIndex == 3);
    theme.addItem (405, "Walnut Gold", true, currentThemeIndex == 4);
    theme.addItem (creamThemeId, "Cream White (light)", true, currentThemeIndex == 5);
    theme.addSeparator();
    theme.addItem (drawStyleId, "Draw Style... (Custom)", true, currentThemeIndex == customThemeIndex);
    juce::PopupMenu waveform;
    addWaveformItems (waveform, settingsSpectrumId);
    theme.addSubMenu ("Waveform Colour", waveform);
    menu.addSubMenu ("Theme", theme);

    menu.addSeparator();
    menu.addSectionHeader ("RECORDING");
    addRecordingMode (menu, "Stereo Mixer", "Records the full session as a single stereo mix.",
                      "All sources blended together, ready to share or upload.", stereoMixId, recordingMode == 0);
    addRecordingMode (menu, "Multitrack", "Records each source to its own separate dry file.",
                      "Keeps music, mic and line in apart for re-mixing later.", multitrackId, recordingMode == 1);

    menu.addSeparator();
    menu.addSectionHeader ("VIEW");
    menu.addItem (compactModeId, "Compact Player Mode", true, compactMode);
    return menu;
}

void MainComponent::showSettingsMenu()
{
    // The menu closes some time after this method has returned, and the console may be gone by
    // then; the safe pointer turns null in that case and the result is dropped.
    juce::Component::SafePointer<MainComponent> console (this);
    buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                       [console] (int result)
                                       {
                                           if (console != nullptr)
                                               console->handleSettingsMenuResult (result);
                                       });
}

// Audio items are offered to audioMenus first, and only what it declines reaches the switch. A
// number that matches no case and no range in the default branch does nothing.
void MainComponent::handleSettingsMenuResult (int itemId)
{
    juce::Component::SafePointer<MainComponent> console (this);

    // The cue mode box's own change action switches the routing (and may open the device menu).
    if (audioMenus.handleAudioItem (itemId, audioItemOffset, juce::sendNotificationSync))
        return;

    switch (itemId)
    {
        case midiLearnId:       showMidiLearnMenu(); break;
        case editAssignmentsId: showKeyAssignMenu(); break;

        case editMappingsId:    showMappingEditor(); break;

        case refreshMidiId:
            // The work runs after this handler has returned, so the lambda holds the safe pointer
            // and tests it instead of capturing this.
            DelayedCall::after (midiRefreshDelayMs, [console]
            {
                if (console != nullptr)
                    console->midiMapper.openMidiDevices();
            });
            break;

        case resendMidiId:
            DelayedCall::after (midiRefreshDelayMs, [console]
            {
                if (console != nullptr)
                    console->midiMapper.openMidiOutputs();
            });
            break;

        case clearMappingsId:
            // Clearing comes before saving so that the file receives the emptied mappings; the
            // other way round, the old ones would be written again.
            midiMapper.clearMidiMappings();
            saveMidiMappingsFile (true);
            break;

        case clearAssignmentsId:
            midiMapper.clearKeyMappings();
            saveMidiMappingsFile (true);
            break;

        case drawStyleId:
            toggleDrawStylePanel();
            break;

        // The mode is flipped from its value at the moment of choice, not from the tick drawn when
        // the menu was built.
        case compactModeId: setCompactPlayerMode (! compactMode); break;

        case stereoMixId:  recordingMode = 0; break;
        case multitrackId: recordingMode = 1; break;

        default:
            // Item 404 gives index 404 - 401 = 3, Sunset Dub. Cream White is set apart because the
            // same sum would give 6 instead of 5.
            if (itemId >= firstThemeId && itemId <= creamThemeId && itemId != drawStyleId)
            {
                // For this run only: the stored theme is the THEME menu's.
                applyTheme (itemId == creamThemeId ? 5 : itemId - firstThemeId);
                repaint();
            }
            else if (itemId >= settingsSpectrumId && itemId <= settingsLastColourId)
            {
                // Choice 0 is Spectrum and choice n is row n - 1: item 412 gives choice 2 and so
                // row 1, Green. Spectrum passes the present single colour along, so that colour is
                // kept in memory and in the file while it is not in use.
                const auto choice = itemId - settingsSpectrumId;
                writeWaveformColouring (choice != 0, choice == 0 ? waveformMonoColour
                                                                 : juce::Colour (singleColours[(size_t) choice - 1].argb));
            }
            break;
    }
}

// Both waveform menus end here, so the values in memory, the stored attributes and the picture
// change together. The values are set before the repaint, which would otherwise draw the old
// colouring.
void MainComponent::writeWaveformColouring (bool mono, juce::Colour colour)
{
    waveformMono = mono;
    waveformMonoColour = colour;

    SettingsFile::update (SettingsFile::defaultLocation(), [mono, colour] (juce::XmlElement& root)
    {
        root.setAttribute ("waveformMono", mono ? "1" : "0");
        // The colour is stored as a signed decimal: Amber, 0xffe08040, becomes -2064320. Code that
        // reads it back has to convert it to unsigned before using it as ARGB.
        root.setAttribute ("waveformMonoColour", (int) colour.getARGB());
    });

    repaintWindowAndConsole();
}

void MainComponent::repaintWindowAndConsole()
{
    // When the console is itself the top-level component, the test avoids asking for the same
    // repaint twice.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        top->repaint();

    repaint();
}

//==================================================================================================
// THEME

juce::PopupMenu MainComponent::buildThemeMenu (const juce::String& storedTheme) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("UI THEME");
    // The ticks compare the stored name and not currentThemeIndex, so a name outside
    // storedThemeNames, such as the "Custom" written by saveCustomPalette, ticks none of the four.
    menu.addItem (1, "Black", true, storedTheme == storedThemeNames[0]);
    menu.addItem (2, "Studio Blue (deep navy)", true, storedTheme == storedThemeNames[1]);
    menu.addItem (3, "Carbon (pro charcoal)", true, storedTheme == storedThemeNames[2]);
    menu.addItem (4, "Sunset Dub (aubergine)", true, storedTheme == storedThemeNames[3]);
    menu.addSeparator();
    menu.addSectionHeader ("KNOB RINGS");
    menu.addItem (greenRingsId, "Phosphor green", true, ! knobRingAmber);
    menu.addItem (amberRingsId, "Amber gold", true, knobRingAmber);
    menu.addSeparator();
    menu.addSectionHeader ("WAVEFORM");
    addWaveformItems (menu, themeSpectrumId);
    return menu;
}

void MainComponent::showThemeMenu()
{
    juce::Component::SafePointer<MainComponent> console (this);

    // Read anew each time: the ticks show what is stored, which a SETTINGS choice does not change.
    buildThemeMenu (ConsoleThemeKeys::storedThemeName (SettingsFile::defaultLocation()))
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&themeButton),
                        [console] (int result)
                        {
                            if (console != nullptr)
                                console->handleThemeMenuResult (result);
                        });
}

// Each branch changes the live state, stores it and then repaints the whole window. A dismissed
// menu returns 0, which falls outside all three ranges.
void MainComponent::handleThemeMenuResult (int itemId)
{
    if (itemId >= firstStoredThemeId && itemId <= lastStoredThemeId)
    {
        // Item 3 gives index 2, which selects "Carbon" for the file and theme 2 for applyTheme, so
        // both must keep the same order.
        const auto index = itemId - firstStoredThemeId;
        const juce::String name (storedThemeNames[(size_t) index]);
        applyTheme (index);
        SettingsFile::update (SettingsFile::defaultLocation(), [name] (juce::XmlElement& root)
        {
            root.setAttribute ("uiTheme", name);
        });
        repaintWindowAndConsole();
    }
    else if (itemId == greenRingsId || itemId == amberRingsId)
    {
        // This has to be set before the update, because the lambda captures nothing and reads
        // knobRingAmber itself when it writes the attribute.
        knobRingAmber = itemId == amberRingsId;
        SettingsFile::update (SettingsFile::defaultLocation(), [] (juce::XmlElement& root)
        {
            root.setAttribute ("knobRingAmber", knobRingAmber ? "1" : "0");
        });
        repaintWindowAndConsole();
    }
    else if (itemId >= themeSpectrumId && itemId <= themeLastColourId)
    {
        const auto choice = itemId - themeSpectrumId;
        writeWaveformColouring (choice != 0, choice == 0 ? waveformMonoColour
                                                         : juce::Colour (singleColours[(size_t) choice - 1].argb));
    }
}

//==================================================================================================
// The colour editor

void MainComponent::toggleDrawStylePanel()
{
    // An open editor is closed by the same menu item that opened it. Destroying a JUCE component
    // also removes it from its parent, so no separate removal is needed.
    if (colourEditor != nullptr)
    {
        colourEditor.reset();
        return;
    }

    // Both callbacks hold a plain this, which is sound because the console owns the editor and the
    // editor cannot outlive it.
    colourEditor = std::make_unique<DrawStylePanel> ([this] { refreshKnobRingColours(); },
                                                     [this] { saveCustomPalette(); });
    addLaterChild (*colourEditor);
    colourEditor->setBounds ((getWidth() - colourEditorWidth) / 2, (getHeight() - colourEditorHeight) / 2,
                             colourEditorWidth, colourEditorHeight);
    colourEditor->toFront (true);
}

// Carries a changed knob ring colour to sliders that already exist, by walking the whole window
// from its top-level component.
void MainComponent::refreshKnobRingColours()
{
    auto* top = getTopLevelComponent();

    // A lambda cannot name itself, so it recurses through a std::function captured by reference.
    // That holds only because the walk finishes before this method returns.
    std::function<void (juce::Component&)> recolour = [&recolour] (juce::Component& c)
    {
        // The component ID "dots" is what marks a slider as having a ring; one without it keeps
        // its thumb colour.
        if (auto* slider = dynamic_cast<juce::Slider*> (&c); slider != nullptr && slider->getComponentID() == "dots")
            slider->setColour (juce::Slider::thumbColourId, ThemePalette::knobRing);

        for (auto* child : c.getChildren())
            recolour (*child);
    };

    recolour (*top);
    repaintWindowAndConsole();
}

void MainComponent::saveCustomPalette()
{
    // The palette is stored only while the custom theme is current, so it cannot replace another
    // stored theme. The editor is closed in either case.
    if (currentThemeIndex == customThemeIndex)
    {
        const auto palette = formatCustomPalette();
        SettingsFile::update (SettingsFile::defaultLocation(), [palette] (juce::XmlElement& root)
        {
            root.setAttribute ("uiTheme", "Custom");
            root.setAttribute ("customPalette", palette);
        });
    }

    // Not from inside the editor's own DONE handler; and only the editor that asked, not one
    // opened again meanwhile.
    juce::Component::SafePointer<MainComponent> console (this);
    juce::Component::SafePointer<DrawStylePanel> editor (colourEditor.get());

    juce::MessageManager::callAsync ([console, editor]
    {
        if (console != nullptr && editor != nullptr && console->colourEditor.get() == editor.getComponent())
            console->colourEditor.reset();
    });
}
