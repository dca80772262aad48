#pragma once

#include "app/DrawerMotion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A settings panel that slides in from the right edge of the console, over everything else, and
    out again. The content is shown in a scrolling viewport and is not owned: the console owns it.
    The drawer is a child of the console at all times and takes its position from it; when closed
    it is hidden just beyond the right edge. */
class SettingsDrawer : public juce::Component,
                       private juce::Timer
{
public:
    SettingsDrawer();
    ~SettingsDrawer() override;

    /** Shows the component in the viewport with the given height and listens to its mouse events
        (and those of everything inside it) for the width drag. */
    void setContent (juce::Component* newContent, int newContentHeight);
    juce::Component* getContent() const noexcept      { return content.getComponent(); }

    void hideHeader();

    /** Starts sliding in (or turns a closing slide round). */
    void open();
    /** Starts sliding out (or turns an opening slide round); onClosed runs on arrival. */
    void close();

    /** Places the drawer against the parent's right edge for the current slide position. */
    void updateBounds();

    /** One step of the slide; the 33 ms timer calls it. */
    void timerCallback() override;
    bool isSliding() const                             { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override                  { updateBounds(); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int slideIntervalMs = 33;
    static constexpr int headerHeight = 40;

    //==============================================================================================
    std::function<void()> onClosed;
    int drawerWidth = 300;
    DrawerMotion::WidthDrag widthDrag;
    bool fitHeightToContent = false;
    juce::Viewport viewport;
    int contentHeight = 700;
    float slidePosition = 0.0f;    ///< 0 hidden beyond the right edge, 1 fully in
    bool isOpen = false;
    juce::uint32 openedAt = 0;     ///< millisecond counter at the last open
    bool headerVisible = true;

private:
    void detachFromContent();

    juce::Component::SafePointer<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDrawer)
};
