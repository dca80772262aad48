#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A two-position OFF / ON slide switch with a lamp; the toggle state is the switch position,
    which the owner sets and reads. */
class VintageSwitch : public juce::Button
{
public:
    VintageSwitch() : juce::Button ({}) {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VintageSwitch)
};
