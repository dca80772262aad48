#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A pad button that hands a right-click to its owner instead of pressing. */
class SamplePadButton : public juce::TextButton
{
public:
    SamplePadButton() = default;
    ~SamplePadButton() override { onRightClick = nullptr; }

    int padIndex = 0;
    std::function<void (int)> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePadButton)
};
