/*
 * Plays one continuous show as a single test: the steps run in a fixed order on the same
 * application and server, and lost audio is checked for after each step that passes.
 */
#include "WholeShow.h"

TEST_F (WholeShow, PlayedFromTheWelcomeScreenToTheQuit)
{
    // Each step needs the one before it: the show stops at the first step that fails.
    const std::function<void()> steps[] {
        [this] { welcomeScreenThenFullControl(); },
        [this] { tracksDroppedAnalysedAndDeck1Played(); },
        [this] { deck2LoadedAndPlayedInVinylStopMode(); },
        [this] { aRefusedRowLeavesDeck2Playing(); },
        [this] { learnedControllerKeyAndSoftTakeover(); },
        [this] { recordingStartedFromTheRecDialog(); },
        [this] { dubGesturesSirenPadsEchoAndCrash(); },
        [this] { micAndLineWithTheFeedbackKiller(); },
        [this] { recordingStoppedAndStemsChecked(); },
        [this] { radioPlayedThenFailedOver(); },
        [this] { sessionSavedResetAndLoaded(); },
        [this] { compactModeAndBack(); },
        [this] { quitWithoutSaving(); },
    };

    for (auto& step : steps)
    {
        step();
        // A failed ASSERT returns only from the step it stands in, so the loop has to ask; a
        // failed EXPECT lets the show go on.
        if (HasFatalFailure())
            return;
        // Uses EXPECT only, so dropped blocks fail the test without ending the show.
        expectNothingLost (log.lastStep());
    }

    juce::StringArray late;
    // Lists at most the first 20 times: with 35 late cycles, 20 are written out.
    for (int i = 0; patch != nullptr && i < juce::jmin (20, patch->lateCycles()); ++i)
        late.add (juce::String (patch->lateCycleAtSeconds (i), 1));
    log.step ("cycles the server reported late: " + juce::String (patch != nullptr ? patch->lateCyclesReported() : 0)
              + " (the first at " + late.joinIntoString (" ") + " s)");
}
