#pragma once

#include <juce_core/juce_core.h>

/** The program's folders. On Linux JUCE resolves the special locations through XDG and HOME. */
namespace AppFolders
{
    /** "Zembrax" in the user application data folder: settings, mappings, presets. */
    juce::File appData();

    /** "Zembrax" in the user documents folder: sessions, recordings, recent sessions. */
    juce::File documents();

    /** The user's desktop. */
    juce::File desktop();

    /** The user's music folder. */
    juce::File music();

    /** "Presets" inside appData(). */
    juce::File presets();

    /** "Sessions" inside documents(). */
    juce::File sessions();

    /** "Recordings" inside documents(). */
    juce::File recordings();
}
