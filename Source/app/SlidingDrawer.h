#pragma once

#include "app/DrawerMotion.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A panel that slides in from the right edge of its parent, over everything else, and out again.
    Its width can be dragged from its own left edge. The drawers differ only in what they hold,
    how tall they stand and what they report on the way. */
class SlidingDrawer : public juce::Component,
                      private juce::Timer
{
public:
    explicit SlidingDrawer (int initialWidth) : drawerWidth (initialWidth) {}

    /** Starts sliding in (or turns a closing slide round). */
    void open();
    /** Starts sliding out (or turns an opening slide round). */
    void close();
    /** Gone at once, without the slide, reporting as a slide out would; a drawer already
        closed and hidden is left alone. */
    void closeAtOnce();

    /** Places the drawer against the parent's right edge for the current slide position. */
    void updateBounds();

    /** One step of the slide; the 33 ms timer calls it. */
    void timerCallback() override;
    bool isSliding() const                             { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void parentSizeChanged() override                  { updateBounds(); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The mouse-down time of the press being handled, or a null time between presses: what
        tells one press from the next, however much or little time lies between them. */
    static juce::Time pressInProgress();

    static constexpr int slideIntervalMs = 33;

    //==============================================================================================
    int drawerWidth;
    DrawerMotion::WidthDrag widthDrag;
    float slidePosition = 0.0f;    ///< 0 hidden beyond the right edge, 1 fully in
    bool isOpen = false;
    /** The parent's top rows that the drawer leaves uncovered: the console's header, whose
        buttons open and close the drawers and must stay within reach of the mouse. */
    int topInset = 0;

protected:
    virtual int drawerHeight (int parentHeight) const  { return parentHeight; }
    virtual void opening() {}
    virtual void closing() {}
    virtual void arrivedClosed() {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlidingDrawer)
};
