/*
 * Connects the header controls, the audio menus and the engine's input report to the console's
 * actions. A drawer button first toggles its drawer and then takes its lit state from the drawer
 * itself, set without notification so that the lamp change does not count as another click. Vinyl
 * stop and the cue mode are passed on to the engine as soon as they are chosen. The hooks given to
 * the audio menus let them use the console's dismissal handling and header height.
 */
#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"

//==================================================================================================
void MainComponent::installHeaderActions()
{
    playlistButton.onClick = [this]
    {
        togglePlaylistDrawer();
        // The toggle may have closed the drawer, or found no playlist panel to open it with, so
        // the lamp is read back rather than assumed.
        playlistButton.setToggleState (playlistDrawer != nullptr && playlistDrawer->isOpen, juce::dontSendNotification);
    };

    playlistArrowButton.onClick = [this]
    {
        if (playlistDrawerOpen)
            closePlaylistDrawer();
        else
            togglePlaylistDrawer();
    };

    masterButton.onClick = [this]
    {
        audioMenus.toggleMasterDrawer();
        masterButton.setToggleState (audioMenus.masterDrawer != nullptr && audioMenus.masterDrawer->isOpen,
                                     juce::dontSendNotification);
    };

    // MIC, LINE and EXT IN toggle on click; a press that only consumed a dismissal must not leave
    // them lit over a closed drawer.
    const auto inputButtonsFollowDrawer = [this]
    {
        // MIC and LINE share one drawer, so the section decides which of them lights. Open at
        // section 2 lights EXT IN and LINE and leaves MIC dark; a closed drawer puts out all
        // three.
        const auto open = audioMenus.inputDrawer != nullptr && audioMenus.inputDrawer->isOpen;
        extInButton.setToggleState (open, juce::dontSendNotification);
        micButton.setToggleState (open && audioMenus.inputDrawerSection == 1, juce::dontSendNotification);
        lineButton.setToggleState (open && audioMenus.inputDrawerSection == 2, juce::dontSendNotification);
    };

    micButton.onClick = [this, inputButtonsFollowDrawer]
    {
        audioMenus.toggleMicSettingsDrawer();
        inputButtonsFollowDrawer();
    };
    // Copies the handler, so this has to stay below the assignment to micButton.onClick. Copied
    // earlier it would be empty, and EXT IN would do nothing.
    extInButton.onClick = micButton.onClick;
    lineButton.onClick = [this, inputButtonsFollowDrawer]
    {
        audioMenus.toggleLineSettingsDrawer();
        inputButtonsFollowDrawer();
    };

    midiLearnButton.onClick = [this] { setMidiLearnMode(); };
    keyAssignButton.onClick = [this] { setKeyAssignMode(); };

    oneDeckButton.onClick = [this]
    {
        singleDeckMode = true;
        applyDeckViewMode();
    };
    twoDecksButton.onClick = [this]
    {
        singleDeckMode = false;
        applyDeckViewMode();
    };

    vinylStopButton.onClick = [this] { vinylStopModeClicked(); };
    cueModeBox.onChange = [this] { cueModeSelected (cueModeBox.getSelectedId()); };
    // openCueDeviceMenu is assigned further down. The lambda looks it up at click time, so the
    // order of the two assignments does not matter.
    cueDeviceButton.onClick = [this] { if (openCueDeviceMenu) openCueDeviceMenu(); };
    audioSetupButton.onClick = [this] { audioMenus.showAudioMenu(); };

    // Also asked for from the cue mode box's own list and from the menus' cue mode items.
    openCueDeviceMenu = [this] { audioMenus.showCueDeviceMenuOnceMenusAreGone(); };

    audioMenus.installDrawerDismissListener = [this] { installDrawerDismissListener(); };
    audioMenus.drawerTopInset = headerHeight;
    audioMenus.consumeRecentDrawerDismiss = [this] { return consumeRecentDrawerDismiss(); };

    showInputWarning = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    };

    // The engine reports from the message thread, while an input is being switched on; the box
    // waits for the next turn of the loop so that the switch finishes first.
    engine.onInputCaptureChanged = [console = juce::Component::SafePointer<MainComponent> (this)]
    {
        juce::MessageManager::callAsync ([console]
        {
            // The console may be deleted before this message runs; the SafePointer is null by then
            // and the warning is dropped.
            if (console != nullptr && console->showInputWarning)
                console->showInputWarning (juce::MessageBoxIconType::WarningIcon, inputWarningTitle, inputWarningMessage);
        });
    };
}

void MainComponent::vinylStopModeClicked()
{
    vinylStopMode = vinylStopButton.getToggleState();
    engine.vinylStopMode.exchange (vinylStopMode);
}

// Item ids run one above the engine's modes: ids 1, 2 and 3 store cueMode 0, 1 and 2, and only id
// 2 turns cueSplit on. Another id, such as the 0 a combo box gives with nothing selected, changes
// nothing.
void MainComponent::cueModeSelected (int itemId)
{
    switch (itemId)
    {
        case 1:
            engine.cueMode.exchange (0);
            engine.cueSplit.exchange (false);
            break;

        case 2:
            engine.cueMode.exchange (1);
            engine.cueSplit.exchange (true);
            break;

        case 3:
            engine.cueMode.exchange (2);
            engine.cueSplit.exchange (false);

            // The mode is already stored here, so it stands even if the menu is closed without a
            // choice.
            if (! engine.cueOutput.isRunning() && openCueDeviceMenu)
                openCueDeviceMenu();
            break;

        default:
            break;
    }
}
