/*
 * Decides whether a control may show the pulsing learn highlight, and gives its brightness and
 * colour. The mode flags are tested first, then the preset screen and the armed control are ruled
 * out, then controls that already have a mapping.
 */
#include "lookandfeel/LearnHighlight.h"

#include <cmath>

bool midiLearnActive = false;
bool keyAssignActive = false;
juce::Component::SafePointer<juce::Component> armedLearnComponent;
std::function<bool (const juce::Component*)> isControlMidiMapped;
std::function<bool (const juce::Component*)> isControlKeyMapped;

namespace
{
    bool isInsidePresetScreen (const juce::Component* component)
    {
        for (auto* c = component; c != nullptr; c = c->getParentComponent())
            if (c->getComponentID() == "preset_screen")
                return true;

        return false;
    }

    bool isArmedOrInsideArmed (const juce::Component* component)
    {
        auto* armed = armedLearnComponent.getComponent();
        return armed != nullptr && (armed == component || armed->isParentOf (component));
    }
}

bool mayDrawLearnHighlight (const juce::Component* component, bool midiOnly)
{
    // Runs in every button and slider paint: outside the learn modes it must stop at the flags.
    if (midiOnly ? ! midiLearnActive : ! (midiLearnActive || keyAssignActive))
        return false;

    if (component != nullptr && (isInsidePresetScreen (component) || isArmedOrInsideArmed (component)))
        return false;

    if (midiLearnActive && isControlMidiMapped && isControlMidiMapped (component))
        return false;

    // With both modes on, a control reaches this only without a MIDI mapping, so it must be free
    // of both.
    if (keyAssignActive)
        return ! (isControlKeyMapped && isControlKeyMapped (component));

    return true;
}

float learnHighlightPulse()
{
    // The sine gives 0.45 plus or minus 0.35, one cycle in about 1.05 seconds.
    return (float) (std::sin (juce::Time::getMillisecondCounterHiRes() * 0.006) * 0.35 + 0.45);
}

juce::Colour learnHighlightColour()
{
    // Blue wins when both modes are on.
    return juce::Colour (midiLearnActive ? 0xff00aaffu : 0xffaa44ffu);
}
