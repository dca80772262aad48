#pragma once

#include "app/SlidingDrawer.h"

#include <functional>

/** A settings panel that slides in from the right edge of the console. The content is shown in a
    scrolling viewport and is not owned: the console owns it. The drawer is a child of the console
    at all times and takes its position from it; when closed it is hidden just beyond the right
    edge. */
class SettingsDrawer : public SlidingDrawer
{
public:
    SettingsDrawer();
    ~SettingsDrawer() override;

    /** Shows the component in the viewport with the given height and listens to its mouse events
        (and those of everything inside it) for the width drag. */
    void setContent (juce::Component* newContent, int newContentHeight);
    juce::Component* getContent() const noexcept      { return content.getComponent(); }

    void hideHeader();

    void resized() override;

    static constexpr int headerHeight = 40;

    //==============================================================================================
    /** Runs when the drawer has slid out. */
    std::function<void()> onClosed;
    bool fitHeightToContent = false;
    juce::Viewport viewport;
    int contentHeight = 700;
    juce::uint32 openedAt = 0;     ///< millisecond counter at the last open
    juce::Time openedByPress;      ///< the press that last opened it; null when no press did
    bool headerVisible = true;

private:
    int drawerHeight (int parentHeight) const override;
    void opening() override;
    void arrivedClosed() override;
    void detachFromContent();

    juce::Component::SafePointer<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDrawer)
};
