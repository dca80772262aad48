#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "panels/deck/PlayerPanel.h"

void MainComponent::setCompactPlayerMode (bool on)
{
    if (on)
        closeDrawersAtOnce();

    compactMode = on;

    if (! on)
        deck1Panel->syncLoadedFile (engine.deck1Player.filePath);

    if (onCompactModeChanged)
        onCompactModeChanged (on);

    resized();
}

void MainComponent::closeDrawersAtOnce()
{
    // The playlist drawer reports itself dismissed on the way, which brings the playlist back
    // into the console.
    for (auto* drawer : std::initializer_list<SlidingDrawer*> { playlistDrawer.get(), inputDrawer.get(),
                                                                 secondDrawer.get(), masterDrawer.get() })
        if (drawer != nullptr)
            drawer->closeAtOnce();

    for (auto* button : { &playlistButton, &masterButton, &micButton, &lineButton, &extInButton })
        button->setToggleState (false, juce::dontSendNotification);
}
