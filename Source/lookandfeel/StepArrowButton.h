#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zbx
{
    /** An up or down step arrow over the look-and-feel's button background: direction 0 points up,
        anything else down. With the id "preset_screen" it belongs to a preset display and is green. */
    class StepArrowButton : public juce::TextButton
    {
    public:
        explicit StepArrowButton (int direction);

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        int direction;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepArrowButton)
    };
}
