#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A text button that reports both its press (true) and its release (false), and shows "down"
    (toggle on) exactly in between, wherever the mouse is released. */
class HoldTextButton : public juce::TextButton
{
public:
    HoldTextButton() = default;
    ~HoldTextButton() override { onPress = nullptr; }

    std::function<void (bool)> onPress;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldTextButton)
};
