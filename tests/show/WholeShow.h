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
    void aRefusedRowLeavesDeck2Playing();           // 3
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
    /** One turn of a knob (or a pad's press and release) on the show's controller, through the
        console's MIDI input callback. */
    void sendController (std::initializer_list<int> values, int number);

    /** A key pressed and released on the console's window, as the X server delivers it: an X
        keysym and the framework's code for the same key. */
    bool pressKey (int keysym, int keyCode);
    bool keyPollHasCaughtUp();

    /** A tone's level in one output channel over the last half second, in decibels. */
    double channelToneDb (int channel, double frequency);
    double settledToneDb (int channel, double frequency);
    bool channelToneSettles (int channel, double frequency, std::function<bool (double)> heard, int timeoutMs);

    // --- WholeShowEffects.cpp ---------------------------------------------------------------------
    void padsDroppedAndPlayed();
    void echoRepeatsAtItsTime();
    void dubItFreezesTheEchoAndLetsItGo();
    void throwWashesTheReverbAndItsTailDies();
    void sirenPlayedFromASlot();
    void crashStrikesTheTank();
    bool effectsFallQuiet (int timeoutMs);
    /** The coming stretch of the output, the first one that no late or missed cycle broke. */
    juce::AudioBuffer<float> cleanNextSeconds (double seconds, int timeoutMs, bool* wasClean = nullptr);
    double quietBesidesDeck2 = 0.0;   ///< what deck 2 alone leaves besides its tone, in dB
    double deck2Volume = 1.0;   ///< deck 2's fader as the step found it; the tails are heard with it down
    double sirenHz = 0.0;       ///< the note of the siren's slot
    // --- WholeShowInputs.cpp ----------------------------------------------------------------------
    /** The input drawer open on a page (1 mic, 2 line) and done sliding, so clicks land on it. */
    bool inputDrawerSettled (int section);
    /** A click through the window that must land on the control itself, not on whatever a
        sliding drawer or an overlapping component puts there. */
    static bool clickWhereSeen (juce::Component& target);
    /** Level of the output between the decks' tones and the mic's overtones, over the last stretch. */
    double micBandLevel (double seconds);

    // --- WholeShowRecording.cpp -------------------------------------------------------------------
    /** One stem read back from its file, with what its header says. */
    struct Stem { juce::String name; juce::AudioBuffer<float> audio; double sampleRate = 0.0; int bits = 0; bool valid = false; };
    Stem readStem (const juce::File& file);
    /** The output frame where a stretch of a stem was heard, or -1 when nowhere or not in one place alone. */
    juce::int64 findInOutput (const juce::AudioBuffer<float>& stem, int from, int count,
                              juce::int64 firstCandidate, juce::int64 lastCandidate);
    /** The stem's frame of a moment of the output, in a take heard from startAt over span frames. */
    juce::int64 stemFrameOf (const juce::AudioBuffer<float>& stem, juce::int64 outputFrame, juce::int64 startAt,
                             juce::int64 span, int count);
    int xrunsAtRecordingStart = 0;
    int lateCyclesAtRecordingStart = 0;               // reported to the patch
    juce::int64 missedFramesAtRecordingStart = 0;     // by the patch
    juce::File recordingFile;
    juce::int64 recordingStartedAfter = 0, recordingStartedBy = 0;   // output frames around the start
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

    /** Runs the message loop while the patch takes the given length of new audio. */
    void waitForNextSeconds (double seconds);

    /** Level of the console's output over the last stretch of time, after letting it play. */
    double outputLevel (double seconds);

    /** Level of one tone in the output over the last stretch of time, after letting it play. */
    double toneLevel (double frequency, double seconds = 0.5);

    /** Waits until the tone's level in the output's last half second is at least, or at most,
        this many decibels; false at the timeout. Sound takes its time to change under load. */
    bool toneRisesAbove (double frequency, double decibels, int timeoutMs = eventTimeoutMs);
    bool toneFallsBelow (double frequency, double decibels, int timeoutMs = eventTimeoutMs);

    /** The levels of these tones in the last half second, for the log. */
    juce::String levels (std::initializer_list<double> frequencies);

    bool deckPlays (int deck);

    /** The button with this text in an alert on the desktop, waited for; null at the timeout. */
    juce::TextButton* alertButton (const juce::String& text, int timeoutMs = eventTimeoutMs);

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
