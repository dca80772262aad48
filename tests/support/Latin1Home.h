#pragma once

#include "support/EnvironmentValues.h"

#include <juce_core/juce_core.h>

#include <string>

/** A user whose home is named in Latin-1, as an account made in a Latin-1 locale has it: while
    this lives, HOME names the folder "j\xfcrgen" (made in the test's HOME), which the console
    cannot name, and XDG_RUNTIME_DIR a fresh folder of the test's own, where the console keeps its
    files meanwhile. Both are set back afterwards. */
class Latin1Home
{
public:
    Latin1Home();

    /** The home's bytes as HOME holds them. */
    const std::string& homeBytes() const noexcept   { return home; }

    /** The home's name as the performer is shown it, read as Latin-1. */
    juce::String shownHome() const;

    /** XDG_RUNTIME_DIR meanwhile. */
    const juce::File& runtimeFolder() const noexcept { return runtime; }

    /** Where the console should keep its files: "Zembrax" in runtimeFolder(). */
    juce::File standIn() const                       { return runtime.getChildFile ("Zembrax"); }

    EnvironmentValues environment;

private:
    std::string home;
    juce::File runtime;
};
