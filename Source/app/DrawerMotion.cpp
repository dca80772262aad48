#include "app/DrawerMotion.h"

#include <cmath>

namespace DrawerMotion
{
    bool step (float& slidePosition, bool isOpen) noexcept
    {
        const auto target = isOpen ? 1.0f : 0.0f;
        slidePosition += (target - slidePosition) * slideFactor;

        if (std::abs (target - slidePosition) < arrivalDistance)
        {
            slidePosition = target;
            return true;
        }

        return false;
    }

    int leftEdge (int parentWidth, int drawerWidth, float slidePosition) noexcept
    {
        // std::lround rounds halves away from zero.
        return parentWidth - (int) std::lround ((float) drawerWidth * slidePosition);
    }

    int draggedWidth (int startWidth, int dragDistance, int parentWidth) noexcept
    {
        const auto width = startWidth - dragDistance;
        if (width < minimumWidth)
            return minimumWidth;

        return juce::jmin (width, parentWidth - parentMargin);
    }

    bool isOnDragEdge (const juce::MouseEvent& e, juce::Component& drawer)
    {
        // Events of the content arrive in the coordinates of the control under the mouse; only the
        // drawer's own edge counts, or a press near any knob's left edge would drag the width.
        return e.getEventRelativeTo (&drawer).x <= dragEdge;
    }

    void paintBackground (juce::Graphics& g, int width, int height)
    {
        g.fillAll (juce::Colour (0xff15110d));

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.fillRect (0, 0, juce::jmin (width, 6), height);

        g.setColour (juce::Colour (0xb2aaaaaa));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 1.5f, (float) height));
    }

    void updateCursor (const juce::MouseEvent& e, juce::Component& drawer)
    {
        drawer.setMouseCursor (isOnDragEdge (e, drawer) ? juce::MouseCursor::LeftRightResizeCursor
                                                        : juce::MouseCursor::NormalCursor);
    }

    void WidthDrag::begin (const juce::MouseEvent& e, juce::Component& drawer, int currentWidth)
    {
        if (! isOnDragEdge (e, drawer))
            return;

        startWidth = currentWidth;
        startScreenX = e.getScreenX();
        active = true;
    }

    bool WidthDrag::follow (const juce::MouseEvent& e, const juce::Component& drawer, int& width) const
    {
        auto* parent = drawer.getParentComponent();
        if (! active || parent == nullptr)
            return false;

        // Screen positions: the drawer moves under the mouse while it grows.
        width = draggedWidth (startWidth, e.getScreenX() - startScreenX, parent->getWidth());
        return true;
    }
}
