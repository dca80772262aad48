#pragma once

#include "app/DrawerMotion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The playlist while it is shown as a drawer: slides in from the right edge of the console and
    out again, holding the playlist panel (not owned) inside a 2-pixel border that carries the
    width drag. */
class PlaylistDrawer : public juce::Component,
                       private juce::Timer
{
public:
    PlaylistDrawer() = default;

    void setContent (juce::Component* newContent);
    juce::Component* getContent() const noexcept      { return content.getComponent(); }

    /** Starts sliding in (or turns a closing slide round). */
    void open();
    /** Starts sliding out and reports it through onOpenChanged; onDismissed runs on arrival. */
    void close();

    void updateBounds();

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
    static constexpr int border = 2;

    //==============================================================================================
    std::function<void()> onDismissed;
    std::function<void (bool)> onOpenChanged;
    bool headerVisible = true;
    int drawerWidth = 700;
    float slidePosition = 0.0f;
    bool isOpen = false;
    DrawerMotion::WidthDrag widthDrag;

private:
    juce::Component::SafePointer<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistDrawer)
};
