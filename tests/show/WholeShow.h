#pragma once

// The program played as a performer plays it, from the welcome screen to the quit: the
// application object and its window as the program starts them, HOME in a temporary folder, a
// JACK server of its own with the dummy driver, and the console's output captured on that server.
// Each step of the show is a member of this fixture, in the file of its part of the console.
#include "JackPatchClient.h"

#include "app/ZembraxApplication.h"
#include "panels/PanelTestSupport.h"
#include "support/JackDummyServer.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

/** One line per step, with what was measured, written as it goes so that a failed run still
    tells how far the show got. */
class ShowLog
{
public:
    ShowLog() : file (TestEnvironment::artifactsFolder().getChildFile ("whole_show_log.txt"))
    {
        file.replaceWithText ({});
    }

    void step (const juce::String& text)
    {
        last = text;
        file.appendText (text + "\n");
        std::cout << "[show] " << text << std::endl;
    }

    const juce::String& lastStep() const noexcept { return last; }

private:
    juce::File file;
    juce::String last;
};

/** Named values of the console at one moment, as texts. */
using ShowState = std::map<juce::String, juce::String>;

class WholeShow : public MessageThreadTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The show's steps, in the order they are played; each file's helpers sit in its section below.
    void welcomeScreenThenFullControl();            // 1   WholeShowStart.cpp
    void tracksDroppedAnalysedAndDeck1Played();     // 2
    void deck2LoadedAndPlayedInVinylStopMode();     // 3
    void learnedControllerKeyAndSoftTakeover();     // 4   WholeShowMapping.cpp
    void recordingStartedFromTheRecDialog();        // 7   WholeShowRecording.cpp (it runs through 5 and 6)
    void dubGesturesSirenPadsEchoAndCrash();        // 5   WholeShowEffects.cpp
    void micAndLineWithTheFeedbackKiller();         // 6   WholeShowInputs.cpp
    void recordingStoppedAndStemsChecked();         // 7   WholeShowRecording.cpp
    void radioPlayedThenFailedOver();               // 8   WholeShowRadio.cpp
    void sessionSavedResetAndLoaded();              // 9   WholeShowSession.cpp
    void compactModeAndBack();                      // 10
    void quitWithoutSaving();                       // 10

    // --- WholeShowStart.cpp -----------------------------------------------------------------------
    // --- WholeShowMapping.cpp ---------------------------------------------------------------------
    // --- WholeShowEffects.cpp ---------------------------------------------------------------------
    // --- WholeShowInputs.cpp ----------------------------------------------------------------------
    // --- WholeShowRecording.cpp -------------------------------------------------------------------
    // --- WholeShowRadio.cpp -----------------------------------------------------------------------
    // --- WholeShowSession.cpp ---------------------------------------------------------------------
    /** Every value the session may hold, by name: the registry's getters, the engine's fields and,
        when asked, every control on the console's panels. */
    ShowState sessionState (bool withControls);
    void moveSessionValuesAwayFromDefaults();
    /** Moves once more what the reset left as it was, so that only the session can bring it back. */
    void moveWhatTheResetKept (const ShowState& afterReset, const ShowState& moved);
    /** The states side by side, in an artefact of their own. */
    void writeStates (std::initializer_list<std::pair<const char*, const ShowState*>> moments);

    //==============================================================================================
    MainWindow& window()        { return *app->mainWindow; }
    MainComponent& console()    { return *window().mainComponent; }
    AudioEngine& engine()       { return console().engine; }

    void screenshot (const juce::String& name);

    /** Level of the console's output over the last stretch of time, after letting it play. */
    double outputLevel (double seconds);

    /** Level of one tone in the output over the last stretch of time, after letting it play. */
    double toneLevel (double frequency, double seconds = 0.5);

    /** Waits until the tone's level in the output's last half second is at least, or at most,
        this many decibels; false at the timeout. Sound takes its time to change under load. */
    bool toneRisesAbove (double frequency, double decibels, int timeoutMs = 5000);
    bool toneFallsBelow (double frequency, double decibels, int timeoutMs = 5000);

    /** The levels of these tones in the last half second, for the log. */
    juce::String levels (std::initializer_list<double> frequencies);

    bool deckPlays (int deck);

    /** A parameter set and read by its id, as a mapping or the session reader sets it. */
    void setTarget (const juce::String& id, float value);
    float targetValue (const juce::String& id);

    /** The console saved through SAVE SESSION's chosen file; the file's text. */
    juce::String saveSession (const juce::String& name);

    /** What the audience should hear from now on, kept with the output's frame count so that a
        recording can be checked against it later. */
    struct Heard { juce::String what; double frequency; juce::int64 outputFrame; };
    void nowHeard (const juce::String& what, double frequency);
    std::vector<Heard> heard;

    /** Nothing lost so far: no block missed or starved, no frame dropped by a recorder, no NaN at
        the output and no sample above the limiter's ceiling. */
    void expectNothingLost (const juce::String& step);
    bool overCeilingKept = false;

    juce::File sessionFolder { TestEnvironment::makeTempFolder ("show-sessions") };
    ScopedJackDummyServer server { 4 };
    std::unique_ptr<ZembraxApplication> app;
    std::unique_ptr<JackPatchClient> patch;
    juce::Array<juce::File> trackFiles;
    ShowLog log;
    int quits = 0;
};
