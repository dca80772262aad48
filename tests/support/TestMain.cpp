#include "support/TestEnvironment.h"
#include "support/X11ErrorTolerance.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    TestEnvironment::redirectHome();
    TestEnvironment::useAllottedDisplay();
    tolerateMissingWindowManager();

    // The framework looks for a native file chooser once, by starting "which" in a child process.
    // Asked here, the fork happens while this process still has one thread: forked later, beside
    // the audio and worker threads, the child of a sanitizer build could hang on a lock that
    // another thread held at the fork.
    juce::FileChooser::isPlatformDialogAvailable();

    int result = 0;
    {
        // One message manager lives for the whole run; tests on the main thread are on the message thread.
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    TestEnvironment::removeRedirectedHome();
    return result;
}
