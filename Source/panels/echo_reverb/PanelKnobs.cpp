/*
 * Creates knobs in the panels' shared look and reads or moves them without setting off their
 * change handlers.
 */
#include "panels/echo_reverb/PanelKnobs.h"

#include <cmath>

namespace PanelKnobs
{
    std::unique_ptr<KnobComponent> makeDotsKnob (const juce::String& title, double minimum, double maximum,
                                                 double defaultValue, const juce::String& unit,
                                                 const juce::String& tooltip)
    {
        const juce::Colour labelColour (0xffe8dcc8);
        auto knob = std::make_unique<KnobComponent> (title, minimum, maximum, defaultValue, unit);
        knob->titleOnTop = true;
        knob->setDotsStyle();
        knob->setLabelColours (labelColour, labelColour);
        knob->getSlider().setTooltip (tooltip);
        return knob;
    }

    double valueOr (KnobComponent& knob, double fallback)
    {
        // Reading can also change the knob: a value that is not finite is replaced on the slider
        // itself, so the next read is finite too if the fallback is.
        const auto v = knob.getSlider().getValue();

        if (std::isfinite (v))
            return v;

        knob.getSlider().setValue (fallback, juce::dontSendNotification);
        return fallback;
    }

    void setSilently (KnobComponent& knob, double value)
    {
        knob.getSlider().setValue (value, juce::dontSendNotification);
        // No handler runs after a silent change, so the read-out has to be refreshed here.
        knob.updateValueLabel();
    }
}
