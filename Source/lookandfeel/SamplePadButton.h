#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

/** A pad button that hands a right-click to its owner instead of pressing. */
class SamplePadButton : public juce::TextButton
{
public:
    SamplePadButton() = default;
    ~SamplePadButton() override { onRightClick = nullptr; }

    int padIndex = 0;
    std::function<void (int)> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    // A right-click belongs to the owner until its release: a drag in between must not press the pad.
    bool rightClickHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePadButton)
};
