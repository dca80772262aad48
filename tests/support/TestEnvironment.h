#pragma once

#include <juce_core/juce_core.h>

/** Process-wide test surroundings: a private HOME and a folder for artifacts. */
namespace TestEnvironment
{
    /** Points HOME (and the XDG folders) at a fresh temporary folder. Called once by the test main. */
    void redirectHome();

    /** Removes the temporary HOME again. */
    void removeRedirectedHome();

    /** The temporary HOME of this test binary. */
    juce::File home();

    /** A fresh, empty folder inside the temporary HOME, for one test's files. */
    juce::File makeTempFolder (const juce::String& prefix = "test");

    /** When CTest has allotted this process a display of its own (see scripts/ctest-on-displays),
        points DISPLAY at it. Called by the test main before the framework opens the display. */
    void useAllottedDisplay();

    /** build/test-artifacts: images and files kept after the run for a person to look at. */
    juce::File artifactsFolder();
}
