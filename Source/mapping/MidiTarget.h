#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One entry of the mapping registry: something a MIDI controller or a computer key can drive.
    Values are normalised to 0..1; for buttons 1 means on or pressed and 0 off or released.
    A target with neither flag is continuous (a knob, fader or selector). */
struct MidiTarget
{
    juce::String name;                      ///< shown in menus, the editor and learn messages
    std::function<void (float)> setter;     ///< may be empty
    std::function<float()> getter;          ///< may be empty
    bool button = false;                    ///< a toggle-type button: the value is an on/off state
    bool momentary = false;                 ///< acts while held: 1 on press, 0 on release

    bool takesKeys() const noexcept         { return button || momentary; }
};
