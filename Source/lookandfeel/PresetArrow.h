#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A green step arrow on its own dark plate: direction 0 points right, anything else left. */
class PresetArrow : public juce::TextButton
{
public:
    explicit PresetArrow (int direction);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int direction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetArrow)
};
