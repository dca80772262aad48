/*
 * Opens and closes the playlist drawer, and closes drawers when a press lands outside them. The
 * playlist panel is either docked in the console or content of the drawer: opening moves it in,
 * and the drawer's dismissal report, not the request to close, brings it back and resets the
 * flags, lamp and arrow. Two global mouse listeners, one for the playlist drawer and one for the
 * settings drawers, both ask pressBelongsTo before closing anything. The second also records the
 * press that closed a drawer, so that the same press can be told from a new request.
 */
#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "playlist/PlaylistPanel.h"

//==================================================================================================
void MainComponent::createPlaylistDrawer()
{
    playlistDrawer = std::make_unique<PlaylistDrawer>();
    playlistDrawer->headerVisible = false;
    playlistDrawer->topInset = headerHeight;
    playlistDrawer->resized();
    playlistDrawer->repaint();

    // The drawer's reports go through a SafePointer, so one that arrives after the console is
    // deleted is ignored.
    juce::Component::SafePointer<MainComponent> console (this);
    playlistDrawer->onDismissed = [console]
    {
        if (console != nullptr)
            console->handlePlaylistDrawerDismissed();
    };
    playlistDrawer->onOpenChanged = [console] (bool open)
    {
        if (console != nullptr)
            console->playlistButton.setToggleState (open, juce::dontSendNotification);
    };

    addAndMakeVisible (*playlistDrawer);
    playlistDrawer->parentSizeChanged();
    makeButtonsFireOnPress (*playlistDrawer);

    playlistDismissListener = std::make_unique<PlaylistDismissListener> (*this);
    // The desktop does not own its listeners. playlistDismissListener keeps this one alive, and
    // its destructor takes it off the list.
    juce::Desktop::getInstance().addGlobalMouseListener (playlistDismissListener.get());
}

void MainComponent::togglePlaylistDrawer()
{
    if (playlistDrawer == nullptr)
        createPlaylistDrawer();

    if (playlistDrawer->isOpen)
    {
        // The panel comes back only when the drawer reports that it has slid out.
        playlistDrawer->close();
        return;
    }

    // Without a playlist the drawer has been created but stays closed and empty.
    if (playlistPanel == nullptr)
        return;

    playlistDrawer->setContent (playlistPanel.get());
    // Forced open for the drawer only. playlistExpanded still holds the docked state, and the
    // dismissal handler restores it from there.
    playlistPanel->expanded = true;
    playlistPanel->setInDrawer (true);
    playlistDrawerOpen = true;
    playlistArrowButton.setButtonText ("v");
    playlistDrawer->open();

    // Reports the opening by hand, which lights PLAYLIST without depending on open() to do so.
    if (playlistDrawer->onOpenChanged)
        playlistDrawer->onOpenChanged (true);

    resized();
    repaint();
}

void MainComponent::closePlaylistDrawer()
{
    // An open drawer is only asked to close; playlistDrawerOpen stays set until the dismissal
    // handler runs. With no open drawer no such report would follow, so the flag is cleared below.
    if (playlistDrawer != nullptr && playlistDrawer->isOpen)
    {
        playlistDrawer->close();
        return;
    }

    playlistDrawerOpen = false;
    resized();
    repaint();
}

void MainComponent::handlePlaylistDrawerDismissed()
{
    if (playlistDrawer != nullptr)
    {
        // The drawer gives up the panel before the console adopts it, so that it does not keep
        // pointing at a panel shown elsewhere.
        playlistDrawer->setContent (nullptr);
        playlistDrawer->resized();
    }

    if (playlistPanel != nullptr)
    {
        addAndMakeVisible (*playlistPanel);
        playlistPanel->setInDrawer (false);
        playlistPanel->expanded = playlistExpanded;
    }

    playlistDrawerOpen = false;
    playlistArrowButton.setButtonText ("^");
    playlistButton.setToggleState (false, juce::dontSendNotification);
    resized();
    repaint();
}

//==================================================================================================
bool MainComponent::pressBelongsTo (const juce::Component& drawer, const juce::MouseEvent& e)
{
    // JUCE hands presses that a modal box blocked to global listeners as well.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return true;

    // A combo box list, a menu, an alert or a chooser is a window of its own, wherever it lies.
    if (auto* pressed = e.originalComponent; pressed != nullptr
        && pressed->getTopLevelComponent() != drawer.getTopLevelComponent())
        return true;

    // Both sides are in screen coordinates, because the event's own position is relative to
    // whichever component was pressed.
    return drawer.getScreenBounds().contains (e.getScreenPosition());
}

// Lists just the drawers that have been created. The pointers do not own anything; audioMenus
// does.
std::vector<SettingsDrawer*> MainComponent::settingsDrawers() const
{
    std::vector<SettingsDrawer*> drawers;

    for (auto* d : { audioMenus.inputDrawer.get(), audioMenus.masterDrawer.get() })
        if (d != nullptr)
            drawers.push_back (d);

    return drawers;
}

bool MainComponent::consumeRecentDrawerDismiss()
{
    // The press itself tells, not the time since: a slow machine may take long over one press,
    // and a performer may press again at once.
    if (lastDrawerDismissTime == juce::Time() || SlidingDrawer::pressInProgress() != lastDrawerDismissTime)
        return false;

    // Clearing the time makes one dismissal count once. If the press made at time T closed a
    // drawer, the first call during that press returns true, and a second call finds an empty time
    // and returns false.
    lastDrawerDismissTime = {};
    return true;
}

void MainComponent::installDrawerDismissListener()
{
    // Repeated calls are harmless to the registration: the first one installs the listener and
    // later ones return here.
    if (drawerDismissListenerInstalled)
        return;

    drawerDismissListenerInstalled = true;
    drawerDismissListener = std::make_unique<DrawerDismissListener> (*this);
    juce::Desktop::getInstance().addGlobalMouseListener (drawerDismissListener.get());
}

//==================================================================================================
MainComponent::PlaylistDismissListener::PlaylistDismissListener (MainComponent& owner) : console (owner) {}

MainComponent::PlaylistDismissListener::~PlaylistDismissListener()
{
    // The desktop holds a plain pointer to this listener, so it has to be removed before the
    // object goes, or the next press would reach a deleted one.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void MainComponent::PlaylistDismissListener::mouseDown (const juce::MouseEvent& e)
{
    auto* drawer = console.playlistDrawer.get();

    // While MIDI learn or key assign is on, a press outside leaves the drawer open, so controls
    // can be picked without losing it.
    if (console.midiLearnMode || console.keyAssignMode || drawer == nullptr || ! drawer->isOpen)
        return;

    if (pressBelongsTo (*drawer, e))
        return;

    // PLAYLIST and the arrow act on the drawer themselves.
    for (const juce::Component* own : { static_cast<juce::Component*> (&console.playlistButton),
                                        static_cast<juce::Component*> (&console.playlistArrowButton) })
        if (e.originalComponent == own || own->isParentOf (e.originalComponent))
            return;

    // Had a press on PLAYLIST or the arrow come this far, the drawer would be closed here and the
    // button's own action would then act on it a second time.
    drawer->close();
}

//==================================================================================================
MainComponent::DrawerDismissListener::DrawerDismissListener (MainComponent& owner) : console (owner) {}

MainComponent::DrawerDismissListener::~DrawerDismissListener()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void MainComponent::DrawerDismissListener::mouseDown (const juce::MouseEvent& e)
{
    if (console.midiLearnMode || console.keyAssignMode)
        return;

    // Each drawer is judged on its own, so one press can close one and leave the other open.
    for (auto* drawer : console.settingsDrawers())
    {
        // The press that opened a drawer comes here after the button that opened it.
        if (! drawer->isOpen || drawer->openedByPress == e.mouseDownTime || pressBelongsTo (*drawer, e))
            continue;

        drawer->close();
        // Stores the time of the press, not the current time, since consumeRecentDrawerDismiss
        // compares it with the press in progress for equality.
        console.lastDrawerDismissTime = e.mouseDownTime;
    }
}
