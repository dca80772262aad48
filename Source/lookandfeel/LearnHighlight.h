#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Process-wide state of the console's MIDI LEARN and KEY ASSIGN modes. The console writes it;
    the look-and-feel and a few panels read it while painting. Message thread only. */

/** MIDI LEARN mode is on. */
extern bool midiLearnActive;

/** KEY ASSIGN mode is on. */
extern bool keyAssignActive;

/** The control picked for learning, waiting for a controller message or a key; null when none.
    It draws its own outline, so it is left out of the highlight. */
extern juce::Component::SafePointer<juce::Component> armedLearnComponent;

/** Whether a control already has a MIDI or a key mapping. Empty counts as not mapped. */
extern std::function<bool (const juce::Component*)> isControlMidiMapped;
extern std::function<bool (const juce::Component*)> isControlKeyMapped;

/** True when the control may show the pulsing learn highlight now. Sliders ask with midiOnly
    (they are assignable in MIDI LEARN mode only); buttons ask without. */
bool mayDrawLearnHighlight (const juce::Component* component, bool midiOnly);

/** The highlight's pulse, between 0.1 and 0.8, from the high-resolution millisecond counter. */
float learnHighlightPulse();

/** Blue in MIDI LEARN mode, purple in KEY ASSIGN mode. */
juce::Colour learnHighlightColour();
