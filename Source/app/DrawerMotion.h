#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the two drawer classes share: the slide step, the placement against the parent's right
    edge, the width-drag limits and the painting. */
namespace DrawerMotion
{
    constexpr float slideFactor = 0.28f;
    constexpr float arrivalDistance = 0.004f;
    constexpr int minimumWidth = 300;
    constexpr int parentMargin = 50;   ///< a dragged drawer leaves this much of the console showing
    constexpr int dragEdge = 10;       ///< presses this close to the drawer's left edge drag its width

    /** Moves the position toward its target; true when it has arrived (and was set to it). */
    bool step (float& slidePosition, bool isOpen) noexcept;

    /** x of the drawer's left edge inside a parent of the given width. */
    int leftEdge (int parentWidth, int drawerWidth, float slidePosition) noexcept;

    /** The width a drag has reached: never below the minimum, never wider than the parent allows. */
    int draggedWidth (int startWidth, int dragDistance, int parentWidth) noexcept;

    /** Whether a mouse event lies on the drawer's own left edge, whichever component it came from. */
    bool isOnDragEdge (const juce::MouseEvent& e, juce::Component& drawer);

    void paintBackground (juce::Graphics& g, int width, int height);

    /** The resize cursor on the drawer's own left edge, the normal one elsewhere. */
    void updateCursor (const juce::MouseEvent& e, juce::Component& drawer);

    /** A drag of the drawer's width, started only from its own left edge. */
    struct WidthDrag
    {
        bool active = false;
        int startWidth = 0;
        int startScreenX = 0;

        void begin (const juce::MouseEvent& e, juce::Component& drawer, int currentWidth);

        /** Sets the width the drag has reached; false when no drag runs or the drawer has no parent. */
        bool follow (const juce::MouseEvent& e, const juce::Component& drawer, int& width) const;

        void end() noexcept     { active = false; }
    };
}
