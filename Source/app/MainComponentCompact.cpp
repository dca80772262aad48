/*
 * Switches the console between its full view and the compact player, and ties the compact player's
 * callbacks to the console. The compact player is built on first use and afterwards only shown or
 * hidden. Both views share one playlist panel, which moves into the compact player on request and
 * returns when compact mode ends. Drawers are closed before the switch, because the playlist
 * drawer may be holding that same panel.
 */
#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "compact/CompactPlayerComponent.h"
#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

void MainComponent::setCompactPlayerMode (bool on)
{
    if (on)
    {
        closeDrawersAtOnce();

        if (compactPlayer == nullptr)
            createCompactPlayer();
    }
    else if (playlistInCompactPlayer && compactPlayer != nullptr)
    {
        // The compact player has to let go of the panel before the console takes it back as its
        // own child.
        compactPlayer->setEmbeddedPlaylist (nullptr);
        playlistPanel->setVisible (true);
        addAndMakeVisible (*playlistPanel);
        playlistInCompactPlayer = false;
    }

    compactMode = on;

    if (compactPlayer != nullptr)
    {
        compactPlayer->setVisible (on);

        if (on)
            compactPlayer->toFront (false);
    }

    // Brings the deck 1 strip in line with the file the engine's player holds, which may have
    // changed while the compact player was in front.
    if (! on)
        deck1Panel->syncLoadedFile (engine.deck1Player.filePath);

    // Has to run before the top button is set below, because that button shows the window's on-top
    // state as this callback leaves it.
    if (onCompactModeChanged)
        onCompactModeChanged (on);

    // The window goes on top each time compact mode begins, whatever TOP was left at before.
    if (on && compactPlayer != nullptr)
        compactPlayer->topButton.setToggleState (getTopLevelComponent()->isAlwaysOnTop(), juce::dontSendNotification);

    if (on && compactPlayer != nullptr)
    {
        // The buttons, the visible sections and the requested height all follow the same two
        // flags, so they agree from the first layout on.
        compactPlayer->sectionButton.setToggleState (compactPlayer->showCrossoverAndPads, juce::dontSendNotification);
        compactPlayer->listButton.setToggleState (compactPlayer->showPlaylist, juce::dontSendNotification);
        compactPlayer->refreshSectionVisibility();

        if (compactPlayer->onRequestHeight)
            compactPlayer->onRequestHeight (compactWindowHeight());

        // JUCE calls resized only when a size really changes, so a player that already has the
        // right height needs this call to lay out its sections.
        compactPlayer->resized();
    }

    resized();
}

// The height depends on which of the two optional sections are shown. Before the player exists
// there are no flags to ask, so the base height is given.
int MainComponent::compactWindowHeight() const
{
    if (compactPlayer == nullptr)
        return CompactPlayerComponent::baseHeight;

    return CompactPlayerComponent::heightFor (compactPlayer->showCrossoverAndPads, compactPlayer->showPlaylist);
}

void MainComponent::createCompactPlayer()
{
    compactPlayer = std::make_unique<CompactPlayerComponent> (engine, deck1Panel.get());
    installCompactPlayerCallbacks();

    // Added as it is: its own buttons choose whether they fire on press.
    addAndMakeVisible (*compactPlayer);
}

// Needs compactPlayer to exist already, as it is dereferenced without a check. The player belongs
// to this component, which is why the callbacks can capture this.
void MainComponent::installCompactPlayerCallbacks()
{
    auto& player = *compactPlayer;

    player.onExpandToFull = [this] { setCompactPlayerMode (false); };
    player.onShowPlaylist = [this] (bool show)
    {
        // The console moves the panel and uses this callback to hand it over: the panel itself for
        // show, null for hide.
        setPlaylistInCompactPlayer (show, [this] (PlaylistPanel* panel)
        {
            if (compactPlayer != nullptr)
                compactPlayer->setEmbeddedPlaylist (panel);
        });
    };
    player.onRadioStop = [this] { if (radioMode) radioModeOff(); };
    player.onEqChanged = [this] { refreshEqualiserFromEngine(); };
    player.onMinimise = [this] { minimiseWindow(); };
    player.onAlwaysOnTop = [this] (bool on) { setWindowAlwaysOnTop (on); };
    player.onRequestHeight = [this] (int height) { setCompactWindowHeight (height); };
    player.onPrevious = [this] { compactPrevious(); };
    player.onNext = [this] { compactNext(); };
    player.onRewindPressed = [this] { compactRewindPressed(); };
    player.onRewindReleased = [this] { compactRewindReleased(); };
    player.onSirenSlotMenu = [this] { showSirenSlotMenu(); };
    player.onFilesDropped = [this] (const juce::StringArray& files, int, int) { compactFilesRequested (files); };
    player.onPadsChanged = [this]
    {
        refreshPadViews();
        padOperations.saveSamplePadsFile();
    };
    player.onPadSampleChosen = [this] (int pad, const juce::File& file)
    {
        padOperations.loadPadSampleFromFile (pad, file.getFullPathName(), [this] (const juce::String& notice)
        {
            showNoticeInCompactPlayer (notice);
        });
    };
    // Without a playlist panel there is nothing to play on from, so the answer is false.
    player.isPlaylistAutoPlay = [this] { return playlistPanel != nullptr && playlistPanel->autoPlay; };
    player.onRadioStation = [this] (int station) { radioModeOn (station); };
    player.isRadioMode = [this] { return radioMode; };
}

void MainComponent::showNoticeInCompactPlayer (const juce::String& notice)
{
    if (compactPlayer != nullptr)
        compactPlayer->showNotice (notice);
}

void MainComponent::closeDrawersAtOnce()
{
    // The playlist drawer reports itself dismissed on the way, which brings the playlist back
    // into the console.
    for (auto* drawer : std::initializer_list<SlidingDrawer*> { playlistDrawer.get(), audioMenus.inputDrawer.get(),
                                                                 audioMenus.masterDrawer.get() })
        if (drawer != nullptr)
            drawer->closeAtOnce();

    // The lamps are put out directly, whether or not a drawer existed to report its closing.
    for (auto* button : { &playlistButton, &masterButton, &micButton, &lineButton, &extInButton })
        button->setToggleState (false, juce::dontSendNotification);
}
