#include "app/PlaylistDrawer.h"
#include "app/DrawerMotion.h"

void PlaylistDrawer::setContent (juce::Component* newContent)
{
    if (auto* previous = content.getComponent(); previous != nullptr && previous->getParentComponent() == this)
        removeChildComponent (previous);

    content = newContent;

    if (newContent != nullptr)
        addAndMakeVisible (newContent);

    resized();
}

void PlaylistDrawer::open()
{
    isOpen = true;
    updateBounds();
    setVisible (true);
    toFront (false);

    if (! isTimerRunning())
        startTimer (slideIntervalMs);
}

void PlaylistDrawer::close()
{
    isOpen = false;

    if (! isTimerRunning())
        startTimer (slideIntervalMs);

    if (onOpenChanged)
        onOpenChanged (false);
}

void PlaylistDrawer::updateBounds()
{
    if (auto* parent = getParentComponent())
        setBounds (DrawerMotion::leftEdge (parent->getWidth(), drawerWidth, slidePosition), 0, drawerWidth, parent->getHeight());
}

void PlaylistDrawer::timerCallback()
{
    const auto finished = DrawerMotion::step (slidePosition, isOpen);
    updateBounds();

    if (isOpen)
        toFront (false);

    if (! finished)
        return;

    stopTimer();

    if (! isOpen)
    {
        setVisible (false);
        if (onDismissed)
            onDismissed();
    }
}

void PlaylistDrawer::paint (juce::Graphics& g)
{
    DrawerMotion::paintBackground (g, getWidth(), getHeight());
}

void PlaylistDrawer::resized()
{
    if (auto* c = content.getComponent())
        c->setBounds (border, border, juce::jmax (getWidth() - 2 * border, 0), juce::jmax (getHeight() - 2 * border, 0));
}

void PlaylistDrawer::mouseMove (const juce::MouseEvent& e)   { DrawerMotion::updateCursor (e, *this); }
void PlaylistDrawer::mouseDown (const juce::MouseEvent& e)   { widthDrag.begin (e, *this, drawerWidth); }
void PlaylistDrawer::mouseUp (const juce::MouseEvent&)       { widthDrag.end(); }

void PlaylistDrawer::mouseDrag (const juce::MouseEvent& e)
{
    if (widthDrag.follow (e, *this, drawerWidth))
        updateBounds();
}
