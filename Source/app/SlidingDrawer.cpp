/*
 * Slides a panel in and out on a timer: open and close set the target, each tick moves
 * slidePosition a step towards it and places the drawer anew, and the timer stops on arrival.
 * Subclasses follow through hooks: opening runs before the drawer is placed and shown, closing as
 * a close begins, arrivedClosed once it is hidden.
 */
#include "app/SlidingDrawer.h"

void SlidingDrawer::open()
{
    isOpen = true;
    opening();
    updateBounds();
    setVisible (true);
    toFront (false);

    if (! isTimerRunning())
        startTimer (slideIntervalMs);
}

void SlidingDrawer::close()
{
    isOpen = false;

    if (! isTimerRunning())
        startTimer (slideIntervalMs);

    closing();
}

void SlidingDrawer::closeAtOnce()
{
    if (! isOpen && ! isTimerRunning() && ! isVisible())
        return;

    const auto wasOpen = isOpen;
    isOpen = false;
    stopTimer();
    slidePosition = 0.0f;
    updateBounds();
    setVisible (false);

    // A drawer caught while sliding out has already reported closing, so only arrivedClosed is
    // still due.
    if (wasOpen)
        closing();

    arrivedClosed();
}

void SlidingDrawer::updateBounds()
{
    if (auto* parent = getParentComponent())
        setBounds (DrawerMotion::leftEdge (parent->getWidth(), drawerWidth, slidePosition), topInset, drawerWidth,
                   drawerHeight (juce::jmax (parent->getHeight() - topInset, 0)));
}

juce::Time SlidingDrawer::pressInProgress()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    return mouse.isDragging() ? mouse.getLastMouseDownTime() : juce::Time();
}

void SlidingDrawer::timerCallback()
{
    const auto finished = DrawerMotion::step (slidePosition, isOpen);
    updateBounds();

    if (isOpen)
        toFront (false);

    if (! finished)
        return;

    // Stopped before the hook runs, so that a handler which opens the drawer again gets a timer
    // that keeps running.
    stopTimer();

    if (! isOpen)
    {
        setVisible (false);
        arrivedClosed();
    }
}

void SlidingDrawer::paint (juce::Graphics& g)
{
    DrawerMotion::paintBackground (g, getWidth(), getHeight());
}

void SlidingDrawer::mouseMove (const juce::MouseEvent& e)   { DrawerMotion::updateCursor (e, *this); }
void SlidingDrawer::mouseDown (const juce::MouseEvent& e)   { widthDrag.begin (e, *this, drawerWidth); }
void SlidingDrawer::mouseUp (const juce::MouseEvent&)       { widthDrag.end(); }

void SlidingDrawer::mouseDrag (const juce::MouseEvent& e)
{
    if (widthDrag.follow (e, *this, drawerWidth))
        updateBounds();
}
