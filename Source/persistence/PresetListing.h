#pragma once

#include <juce_core/juce_core.h>

/** The saved presets of one kind, as full paths in case-sensitive order. They live as single files
    in the shared "Presets" folder and are told apart by their extension ("eqpreset", "zbdelay",
    "zbverb", "zbsiren"). The folder is created when it is missing; a folder that cannot be made or
    read gives an empty list. */
juce::StringArray listPresetFiles (const juce::String& extensionWithoutDot);
