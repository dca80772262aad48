/*
 * Carries out what the compact player asks for: embedding the playlist, changing the window,
 * stepping through tracks or radio stations, and choosing a siren sound. The siren menu runs
 * asynchronously; its items carry ids from two ranges, and the chosen id is later sorted back into
 * a factory preset or a deck slot. A change to the ids in the builder therefore has to be matched
 * in the result handler.
 */
#include "app/MainComponent.h"

#include "app/MainWindow.h"
#include "app/PlaylistDrawer.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenPanel.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    struct SirenBank
    {
        const char* name;
        int first, last;
    };

    // First and last are inclusive indices into the factory preset table, and the banks follow
    // each other without gaps: 5 + 11 + 47 = 63 presets. The table has to reach index 62, as the
    // menu builder looks up each index in these ranges.
    constexpr SirenBank sirenBanks[] { { "Classics", 0, 4 }, { "Soundsystem", 5, 15 }, { "Quibrel Session", 16, 62 } };
}

//==================================================================================================
void MainComponent::setPlaylistInCompactPlayer (bool on, const std::function<void (PlaylistPanel*)>& embed)
{
    if (playlistPanel == nullptr)
        return;

    if (on)
    {
        // The drawer would otherwise keep a pointer to a panel that now lives elsewhere, and the
        // docked playlist would be lost when compact mode ends.
        if (playlistDrawerOpen || playlistPanel->getParentComponent() == playlistDrawer.get())
        {
            // With neither a drawer nor a parent, both sides of the comparison are null and this
            // branch runs too. Only the state is reset then, since the drawer is checked
            // separately below.
            playlistDrawerOpen = false;
            playlistPanel->setInDrawer (false);
            playlistArrowButton.setButtonText ("^");
            playlistButton.setToggleState (false, juce::dontSendNotification);

            if (playlistDrawer != nullptr)
            {
                playlistDrawer->setContent (nullptr);
                playlistDrawer->isOpen = false;
                playlistDrawer->setVisible (false);
            }
        }

        if (auto* parent = playlistPanel->getParentComponent())
            parent->removeChildComponent (playlistPanel.get());

        playlistPanel->expanded = true;
        playlistPanel->setVisible (true);

        // The panel has no parent at this point, so the receiver can adopt it without another
        // component still listing it as a child.
        if (embed)
            embed (playlistPanel.get());

        playlistInCompactPlayer = true;
        return;
    }

    if (embed)
        embed (nullptr);

    playlistPanel->setVisible (false);
    addChildComponent (*playlistPanel);
    playlistInCompactPlayer = false;
}

void MainComponent::refreshEqualiserFromEngine()
{
    if (eqPanel != nullptr)
        eqPanel->refreshFromEngine();
}

void MainComponent::minimiseWindow()
{
    // A component has a peer only while its window is on the desktop; without one there is nothing
    // to minimise.
    if (auto* peer = getTopLevelComponent()->getPeer())
        peer->setMinimised (true);
}

void MainComponent::setWindowAlwaysOnTop (bool on)
{
    auto* window = getTopLevelComponent();

    if (auto* mainWindow = dynamic_cast<MainWindow*> (window))
        mainWindow->keepOnTopAt (on, mainWindow->getBounds());
    else
        window->setAlwaysOnTop (on);
}

void MainComponent::setCompactWindowHeight (int height)
{
    auto* window = getTopLevelComponent();
    // The top left corner and the width stay put and only the height changes, before keptOnScreen
    // has its say on the result.
    window->setBounds (MainWindow::keptOnScreen ({ window->getX(), window->getY(), compactWindowWidth, height },
                                                 window->getPeer()));
}

// Radio comes first, then the playlist. With neither, deck 1 goes back to its start, whereas
// compactNext has no such fallback and does nothing.
void MainComponent::compactPrevious()
{
    if (radioMode)
        stepRadioStation (-1);
    else if (playlistPanel != nullptr)
        playlistPanel->playPreviousTrack();
    else
        engine.deck1Player.setPosition (0.0);
}

void MainComponent::compactNext()
{
    if (radioMode)
        stepRadioStation (+1);
    else if (playlistPanel != nullptr)
        playlistPanel->playNextTrack (0);
}

//==================================================================================================
juce::PopupMenu MainComponent::buildSirenSlotMenu() const
{
    juce::PopupMenu menu;
    const auto& presets = SirenFactoryPreset::table();

    for (const auto& bank : sirenBanks)
    {
        juce::PopupMenu sub;
        for (int i = bank.first; i <= bank.last; ++i)
            sub.addItem (firstSirenMenuPresetId + i, presets[(size_t) i].name);

        menu.addSubMenu (bank.name, sub);
    }

    menu.addSeparator();
    menu.addSectionHeader ("Deck Slots");

    for (int slot = 0; slot < PlayerPanel::numSirenSlots; ++slot)
    {
        const auto filled = sirenPanel != nullptr && sirenPanel->slots[(size_t) slot].filled;
        // Slot ids start at 1 because JUCE reports 0 for a menu closed without a choice.
        // firstSirenMenuPresetId has to lie above the last slot id, or the two ranges would
        // overlap.
        menu.addItem (slot + 1, "S" + juce::String (slot + 1) + "  " + (filled ? "Assigned" : "Default"));
    }

    return menu;
}

void MainComponent::showSirenSlotMenu()
{
    if (sirenPanel == nullptr)
        return;

    juce::Component::SafePointer<MainComponent> console (this);
    buildSirenSlotMenu().showMenuAsync (juce::PopupMenu::Options(), [console] (int result)
    {
        if (console != nullptr)
            console->sirenSlotMenuFinished (result);
    });
}

void MainComponent::sirenSlotMenuFinished (int result)
{
    if (sirenPanel == nullptr)
        return;

    // Undoes the builder's offsets: firstSirenMenuPresetId + 5 applies preset 5, the first of the
    // second bank, while id 2 loads slot 1. A 0 is no slot id.
    if (result >= firstSirenMenuPresetId && result < firstSirenMenuPresetId + SirenFactoryPreset::count)
        sirenPanel->applyFactoryPreset (result - firstSirenMenuPresetId);
    else if (result >= 1 && result <= PlayerPanel::numSirenSlots)
        loadSirenSlot (result - 1, true);
}
