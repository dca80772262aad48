#pragma once

#include <juce_core/juce_core.h>

/** The program's folders. On Linux JUCE resolves the special locations through XDG and HOME.

    The user's home is HOME, or the home folder of the user's entry when HOME is unset. A home
    that cannot be named (a name that is not UTF-8, which the console's getenv and getpwuid read
    as none; an empty HOME; one that is not a full path) would leave every folder below hanging
    off "/", so then every one of them is standIn() instead: the console never writes at "/" for
    want of a home. */
namespace AppFolders
{
    /** "Zembrax" in the user application data folder: settings, mappings, presets. */
    juce::File appData();

    /** "Zembrax" in the user documents folder: sessions, recordings, recent sessions. */
    juce::File documents();

    /** The user's documents folder itself. */
    juce::File userDocuments();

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

    /** The user's home folder, or standIn() when none can be named. */
    juce::File home();

    /** Why the user's home cannot be named, in words for the performer ("HOME, /home/jürgen, is
        not named in UTF-8"); empty when it can. */
    juce::String whyNoHome();

    /** Where the console keeps all of its files while it has no home: "Zembrax" in
        XDG_RUNTIME_DIR when that is a folder of the user's own, else "Zembrax-<uid>" in the
        temporary folder. It is made private to the user; one that another user could have made
        or changed is passed over for a fresh "Zembrax-<uid>-XXXXXX". When not even that can be made,
        it is a name below /dev/null, where nothing can be kept and nobody can put a folder. */
    juce::File standIn();
}
