/*
 * Shows borrowed content in a scrolling viewport below an optional header, and listens to its
 * mouse events so that the width can be dragged from there too. The content may be deleted
 * elsewhere, so it is held by a safe pointer, and the listener is taken off before other content
 * is set and on destruction.
 */
#include "app/SettingsDrawer.h"

SettingsDrawer::SettingsDrawer() : SlidingDrawer (300)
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
    // The `false` keeps the viewport from deleting content that it does not own.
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

void SettingsDrawer::opening()
{
    openedAt = juce::Time::getMillisecondCounter();
    openedByPress = pressInProgress();
}

void SettingsDrawer::arrivedClosed()
{
    if (onClosed)
        onClosed();
}

int SettingsDrawer::drawerHeight (int parentHeight) const
{
    // Content 700 high under the 40-pixel header makes a drawer of 740, or of the parent's height
    // if that is less.
    if (fitHeightToContent)
        return juce::jmin (contentHeight + (headerVisible ? headerHeight : 0), parentHeight);

    return parentHeight;
}

void SettingsDrawer::resized()
{
    viewport.setBounds (getLocalBounds().withTrimmedTop (headerVisible ? headerHeight : 0));

    if (auto* c = content.getComponent())
    {
        // Content shorter than the viewport is stretched to fill it.
        const auto height = juce::jmax (contentHeight, viewport.getHeight());
        // The first size shows whether a vertical scroll bar is needed; the second leaves room for it.
        c->setSize (viewport.getWidth(), height);
        c->setSize (viewport.getViewWidth(), height);
    }
}
