#pragma once

#include <juce_core/juce_core.h>

/** One line of the compact player's equaliser preset list: a factory row or a saved file. */
struct CompactEqPresetEntry
{
    enum Source { parametricRow = 0, graphicRow = 1, userFile = 2 };

    int source = parametricRow;
    int index = -1;           ///< the factory row (0..13 parametric, 0..15 graphic); -1 for a file
    juce::String path;        ///< the preset file's full path; empty for factory rows
    juce::String label;       ///< what the list shows, in upper case
};
