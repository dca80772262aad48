/*
 * Shows a borrowed component inside the drawer's border and reports a close twice: as it starts,
 * and once the drawer is hidden.
 */
#include "app/PlaylistDrawer.h"

void PlaylistDrawer::setContent (juce::Component* newContent)
{
    // Content that was deleted or has moved to another parent is left alone.
    if (auto* previous = content.getComponent(); previous != nullptr && previous->getParentComponent() == this)
        removeChildComponent (previous);

    content = newContent;

    if (newContent != nullptr)
        addAndMakeVisible (newContent);

    resized();
}

void PlaylistDrawer::closing()
{
    if (onOpenChanged)
        onOpenChanged (false);
}

void PlaylistDrawer::arrivedClosed()
{
    if (onDismissed)
        onDismissed();
}

void PlaylistDrawer::resized()
{
    if (auto* c = content.getComponent())
        c->setBounds (border, border, juce::jmax (getWidth() - 2 * border, 0), juce::jmax (getHeight() - 2 * border, 0));
}
