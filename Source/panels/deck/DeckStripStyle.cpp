/*
 * Applies the look and click behaviour shared by the deck strip's controls. The helpers keep no
 * state: the caller passes a button in, or receives a font or a finished knob.
 */
#include "panels/deck/DeckStripStyle.h"

namespace DeckStripStyle
{
    juce::Font monoFont (float height, bool bold)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height,
                           bold ? juce::Font::bold : juce::Font::plain);
    }

    // With onMouseDown the click fires on the press rather than the release, which suits controls
    // that must react at once.
    void styleButton (juce::Button& button, const juce::String& tooltip, bool toggles, bool onMouseDown)
    {
        button.setTooltip (tooltip);
        button.setClickingTogglesState (toggles);
        button.setTriggeredOnMouseDown (onMouseDown);
    }

    void setButtonColours (juce::Button& button, juce::Colour off, juce::Colour on, juce::Colour textOff, juce::Colour textOn)
    {
        button.setColour (juce::TextButton::buttonColourId, off);
        button.setColour (juce::TextButton::buttonOnColourId, on);
        button.setColour (juce::TextButton::textColourOffId, textOff);
        button.setColour (juce::TextButton::textColourOnId, textOn);
    }

    // Builds the knob with an empty title and hands it to the caller, who owns it and still has to
    // add it to a parent and attach an action.
    std::unique_ptr<KnobComponent> makeStripKnob (double minimum, double maximum, double defaultValue,
                                                  std::function<juce::String (double)> formatter,
                                                  const juce::String& tooltip)
    {
        auto knob = makeKnobComponent ({}, minimum, maximum, defaultValue);
        knob->setDotsStyle();
        knob->setValueFormatter (std::move (formatter));
        knob->getSlider().setTooltip (tooltip);
        return knob;
    }
}
