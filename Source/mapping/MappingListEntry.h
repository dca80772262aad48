#pragma once

#include <juce_core/juce_core.h>

/** One listed MIDI or key mapping, as the mapping editor shows it. */
struct MappingListEntry
{
    int key = 0;                ///< the mapping key; 0 for keys
    int ch = -1;                ///< -1 for keys and any-channel mappings
    int cc = 0;                 ///< 0 for keys
    bool isNote = false;
    juce::String param;
    juce::String name;          ///< the target's name, or the id when nothing of that id is registered
    bool isButtonTarget = false;
    bool isRegistered = false;
    int mode = -1;              ///< as stored; -1 for keys
    int effectiveMode = 2;      ///< the mode Auto stands for with this target; 2 for keys
    bool inv = false;
    float rmin = 0.0f;
    float rmax = 1.0f;
    float sval = 1.0f;
    bool st = false;
    bool isKey = false;
    int keyCode = 0;            ///< 0 for MIDI rows
};
