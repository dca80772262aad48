#pragma once

#include "app/SlidingDrawer.h"

#include <functional>

/** The playlist while it is shown as a drawer, holding the playlist panel (not owned) inside a
    2-pixel border that carries the width drag. */
class PlaylistDrawer : public SlidingDrawer
{
public:
    PlaylistDrawer() : SlidingDrawer (700) {}

    void setContent (juce::Component* newContent);
    juce::Component* getContent() const noexcept      { return content.getComponent(); }

    void resized() override;

    static constexpr int border = 2;

    //==============================================================================================
    /** Runs when the drawer has slid out. */
    std::function<void()> onDismissed;
    /** Reports a close as it starts. */
    std::function<void (bool)> onOpenChanged;
    bool headerVisible = true;

private:
    void closing() override;
    void arrivedClosed() override;

    juce::Component::SafePointer<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistDrawer)
};
