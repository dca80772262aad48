#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing shared by the siren's own buttons, which are plain components and so draw the
    learn highlight themselves. */
namespace SirenDrawing
{
    /** The pulsing learn outline over a button body, with a faint ring just outside it; nothing
        when the highlight may not be drawn on the component. */
    void drawLearnHighlight (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> body,
                             float cornerSize);
}
