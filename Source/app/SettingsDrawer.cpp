#include "app/SettingsDrawer.h"
#include "app/DrawerMotion.h"

SettingsDrawer::SettingsDrawer()
{
    viewport.setScrollBarsShown (true, true);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff5a5040));
    viewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff5a5040));
    addAndMakeVisible (viewport);
}

SettingsDrawer::~SettingsDrawer()
{
    detachFromContent();
}

void SettingsDrawer::detachFromContent()
{
    // The console may have deleted the content first; only a living one is told.
    if (auto* previous = content.getComponent())
        previous->removeMouseListener (this);
}

void SettingsDrawer::setContent (juce::Component* newContent, int newContentHeight)
{
    detachFromContent();

    content = newContent;
    contentHeight = newContentHeight;
    viewport.setViewedComponent (newContent, false);

    if (newContent != nullptr)
        newContent->addMouseListener (this, true);

    resized();
}

void SettingsDrawer::hideHeader()
{
    headerVisible = false;
    resized();
    repaint();
}

void SettingsDrawer::open()
{
    isOpen = true;
    openedAt = juce::Time::getMillisecondCounter();
    updateBounds();
    setVisible (true);
    toFront (false);

    if (! isTimerRunning())
        startTimer (slideIntervalMs);
}

void SettingsDrawer::close()
{
    isOpen = false;

    if (! isTimerRunning())
        startTimer (slideIntervalMs);
}

void SettingsDrawer::updateBounds()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    auto height = parent->getHeight();
    if (fitHeightToContent)
        height = juce::jmin (contentHeight + (headerVisible ? headerHeight : 0), height);

    setBounds (DrawerMotion::leftEdge (parent->getWidth(), drawerWidth, slidePosition), 0, drawerWidth, height);
}

void SettingsDrawer::timerCallback()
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
        if (onClosed)
            onClosed();
    }
}

void SettingsDrawer::paint (juce::Graphics& g)
{
    DrawerMotion::paintBackground (g, getWidth(), getHeight());
}

void SettingsDrawer::resized()
{
    viewport.setBounds (getLocalBounds().withTrimmedTop (headerVisible ? headerHeight : 0));

    if (auto* c = content.getComponent())
    {
        const auto height = juce::jmax (contentHeight, viewport.getHeight());
        // The first size shows whether a vertical scroll bar is needed; the second leaves room for it.
        c->setSize (viewport.getWidth(), height);
        c->setSize (viewport.getViewWidth(), height);
    }
}

void SettingsDrawer::mouseMove (const juce::MouseEvent& e)   { DrawerMotion::updateCursor (e, *this); }
void SettingsDrawer::mouseDown (const juce::MouseEvent& e)   { widthDrag.begin (e, *this, drawerWidth); }
void SettingsDrawer::mouseUp (const juce::MouseEvent&)       { widthDrag.end(); }

void SettingsDrawer::mouseDrag (const juce::MouseEvent& e)
{
    if (widthDrag.follow (e, *this, drawerWidth))
        updateBounds();
}
