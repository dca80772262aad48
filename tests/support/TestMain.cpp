#include "support/TestEnvironment.h"
#include "support/X11ErrorTolerance.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    TestEnvironment::redirectHome();
    tolerateMissingWindowManager();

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
