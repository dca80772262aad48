/*
 * Runs the internet radio that takes the place of deck 1: the station list and menu, switching on
 * and off, and moving on when a station fails. Every start, whether from the menu, a step or the
 * failover, goes through radioModeOn, which stops recording and playing decks, resets the trouble
 * bookkeeping and then starts the streamer. radioFailover has to be called repeatedly while the
 * radio is on, since it compares clock times and counters between passes. On failure it announces
 * the next station, waits, and then calls radioModeOn for it.
 */
#include "app/MainComponent.h"

#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/deck/PlayerPanel.h"
#include "platform/MillisecondClock.h"

namespace
{
    // Counted from radioModeOn, this keeps a station that is still connecting from being judged;
    // trouble in that time is still noted and counts afterwards.
    constexpr double failureGraceMs = 6000.0;
    constexpr double noConnectionLimitMs = 25000.0;
    // This limit is for one unbroken silence, while the one below adds up separate gaps: three
    // gaps of 5 seconds inside the window reach it although none is long.
    constexpr float silenceLimitSeconds = 15.0f;
    // Within the last minute (the windows' length): a station that is heard steadily has neither.
    constexpr double silenceWithinMinuteLimitSeconds = 15.0;
    constexpr double dropsWithinMinuteLimit = 4.0;
    constexpr double switchDelayMs = 6500.0;
    const juce::Colour radioTextOnColour { 0xff44ff44 };

    // A switch that the performer overtook (another station, or the radio off) must not stay
    // announced on the compact screen.
    void clearStationNotice (CompactPlayerComponent* player)
    {
        if (player != nullptr)
            player->pendingStationText = {};
    }
}

//==================================================================================================
std::array<MainComponent::RadioStation, MainComponent::numRadioStations> MainComponent::defaultRadioStations()
{
    // The fields are filled by position: stream address, name, web page, ticker text. Fewer
    // entries than numRadioStations would still compile and leave blank stations that the menu and
    // the failover could select.
    return { {
        { "http://stream.zeno.fm/alphaboysschoolradio", "Alpha Boys School Radio", "https://alphaboysschool.org/radio",
          ">>  You are listening to Alpha Boys School Radio  --  Kingston, Jamaica  --  Ska, Reggae, Jazz & Dub  --  24/7 Live          " },
        { "http://stream.zeno.fm/realrootsradio", "Real Roots Radio", "https://realrootsradio.com",
          ">>  You are listening to Real Roots Radio  --  Reggae, Dub, Ska, Roots & Culture  --  24/7 Live          " },
        { "http://stream.zeno.fm/scratchradio", "Scratch Radio", "https://scratchradio.com",
          ">>  You are listening to Scratch Radio  --  mento  |  ska  |  rocksteady  |  reggae  |  dub  --  24/7 Live          " },
    } };
}

const MainComponent::RadioStation& MainComponent::radioStationAt (int index) const
{
    return radioStations[(size_t) juce::jlimit (0, numRadioStations - 1, index)];
}

//==================================================================================================
void MainComponent::radioModeOn (int index)
{
    // The index is limited here as well as in radioStationAt because i is also stored in
    // radioStation, which the steps and the failover calculate from.
    const auto i = juce::jlimit (0, numRadioStations - 1, index);
    const auto& station = radioStationAt (i);

    stopRecordersForRadio();
    clearStationNotice (compactPlayer.get());

    // Needed only when the radio is coming on; a change of station finds deck 1 already taken.
    if (! radioMode)
        dropDeck1LoadsForRadio();

    // The streamer's stop interrupts whatever its thread waits on, so a station change never
    // holds the message thread on the network.
    engine.radio.stop();
    engine.radioActive.exchange (false);
    engine.radio.setStation (station.streamUrl, station.name, station.webPageUrl);

    radioStation = i;
    radioMode = true;
    radioSwitchPending = false;
    radioStartedAt = MillisecondClock::nowHiRes();
    // Starting from the same moment gives the new station its full 25 seconds to connect, free of
    // the time its predecessor was disconnected.
    radioDisconnectedSince = radioStartedAt;
    radioSilenceWindow.clear();
    radioDropWindow.clear();
    // With the seen values at zero, the first noteRadioTrouble counts the streamer's whole totals
    // as new.
    radioSilenceSeen = 0.0;
    radioDropsSeen = 0;

    radioButton.setToggleState (true, juce::dontSendNotification);
    radioButton.setButtonText ("RADIO ON");
    radioButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::green);
    radioButton.setColour (juce::TextButton::textColourOnId, radioTextOnColour);

    stopPlayingDecksForRadio();

    // Level and gain go back to neutral before radioActive is raised, so the new station does not
    // begin with the values left by the last one.
    engine.radioPeak.exchange (0.0f);
    engine.radioAutoGain.exchange (1.0f);
    engine.radioActive.exchange (true);

    engine.radio.start();

    if (deck1Panel != nullptr)
    {
        deck1Panel->setRadioMode (true, station.name, station.webPageUrl, station.tickerText);
        deck1Panel->setRadioTitle (station.name);
        deck1Panel->setRadioStatus (false, RadioStreamer::statusText (RadioStreamer::Status::connecting));
    }

    repaint();
}

void MainComponent::stopRecordersForRadio()
{
    const auto sessionRecording = engine.sessionRecorder.recording();
    const auto stemsRecording = engine.stemRecorder.anyRecording();

    // A dialog still open must not start a take behind the radio either.
    endRecordingPending();

    // A recording fault takes the reporting path even when nothing is recording, so it is not
    // passed over silently.
    if (! sessionRecording && ! stemsRecording && ! recordingFault)
    {
        recordingDialogPath.clear();
        return;
    }

    // Radio is never recorded; the take it ends is reported like any other stop.
    stopRecordingAndReport ("Radio mode stopped the recording.");
    recButton.setToggleState (false, juce::dontSendNotification);
}

void MainComponent::stopPlayingDecksForRadio()
{
    for (int deck = 0; deck < 2; ++deck)
    {
        const auto& player = deck == 0 ? engine.deck1Player : engine.deck2Player;

        // Decks already paused or stopped are left as they are.
        if (player.transport.isPlaying() && ! player.paused && ! player.stopped)
            stopDeck (deck);
    }
}

void MainComponent::dropDeck1LoadsForRadio()
{
    // The station takes deck 1: a file still opening for it, or waiting for the end of its
    // brake, was asked for before the performer chose the radio and must not take deck 1 back.
    auto& player = engine.deck1Player;
    // Deck 1 is cleared at each stage a load can have reached: the generation count and loading
    // flag for a file still opening, then the pending flags and the reader that was waiting to be
    // taken over.
    ++player.loadGeneration;
    player.loading = false;
    engine.deck1LoadPending = false;
    engine.deck1LoadCommand = false;
    engine.deck1PendingReader.reset();
}

void MainComponent::radioModeOff()
{
    engine.radio.stop();
    engine.radioActive.exchange (false);
    clearStationNotice (compactPlayer.get());

    radioMode = false;
    // An announced switch is cancelled too, so no station comes back after the radio has been
    // turned off.
    radioSwitchPending = false;
    radioStation = 0;

    radioButton.setToggleState (false, juce::dontSendNotification);
    radioButton.setButtonText ("RADIO");

    if (deck1Panel != nullptr)
        deck1Panel->setRadioMode (false, {}, {}, {});

    repaint();
}

void MainComponent::stepRadioStation (int direction)
{
    // Adding 2 is a step back only while there are three stations: from 0 it gives 2, and from 2
    // it gives 4 % 3 = 1. Another station count needs another number here.
    radioModeOn ((radioStation + (direction < 0 ? 2 : 1)) % numRadioStations);
}

//==================================================================================================
void MainComponent::radioFailover()
{
    if (! radioMode)
        return;

    const auto now = MillisecondClock::nowHiRes();

    // While a switch is waiting, the failure tests are skipped; the streamer has been stopped on
    // purpose and would otherwise be judged again. A failure announced at 100000 ms switches on
    // the first pass at or after 106500 ms.
    if (radioSwitchPending)
    {
        if (now >= radioSwitchAt)
        {
            radioSwitchPending = false;
            radioModeOn (radioNextStation);
        }
        return;
    }

    // Moved forward on each connected pass, so once the connection is lost it holds the last time
    // it was seen.
    if (engine.radio.connected.load())
        radioDisconnectedSince = now;

    noteRadioTrouble (now);

    if (now - radioStartedAt >= failureGraceMs && radioStationFailed (now))
        announceRadioFailure (now);
}

// The streamer's figures are running totals, so only the growth since the last pass enters the
// windows: a silence total going from 3 to 5 seconds notes 2. Adding the totals themselves would
// count old trouble again on each pass.
void MainComponent::noteRadioTrouble (double now)
{
    const auto silence = engine.radio.heardSilenceSeconds.load();
    const auto drops = engine.radio.drops.load();

    radioSilenceWindow.note (now, silence - radioSilenceSeen);
    radioDropWindow.note (now, drops - radioDropsSeen);
    radioSilenceSeen = silence;
    radioDropsSeen = drops;
}

bool MainComponent::radioStationFailed (double now)
{
    const auto& radio = engine.radio;

    // A station whose gaps, or whose drops, keep coming is failing even when each is short.
    if (radioSilenceWindow.total (now) >= silenceWithinMinuteLimitSeconds
        || radioDropWindow.total (now) >= dropsWithinMinuteLimit)
        return true;

    if (radio.connectFailed.load())
        return true;

    // Without a connection only the waiting time decides: last seen at 60000 ms, the station still
    // passes at 85000 and fails after that.
    if (! radio.connected.load())
        return now - radioDisconnectedSince > noConnectionLimitMs;

    // Silence counts only once the stream is buffered, so the wait for the first audio is not
    // taken for a silent station.
    return radio.buffered.load() && radio.silenceSeconds.load() >= silenceLimitSeconds;
}

void MainComponent::announceRadioFailure (double now)
{
    const auto& failed = radioStationAt (radioStation);
    // The last station wraps to the first, so a run of failures keeps going round the list.
    const auto nextIndex = (radioStation + 1) % numRadioStations;
    const auto& next = radioStationAt (nextIndex);

    radioNextStation = nextIndex;
    // radioMode and radioStation stay as they are during the wait: radioFailover needs the mode to
    // carry out the switch, and a manual step still counts from the failed station.
    radioSwitchPending = true;
    radioSwitchAt = now + switchDelayMs;
    engine.radio.stop();
    engine.radioActive.exchange (false);

    if (deck1Panel != nullptr)
    {
        deck1Panel->setRadioMode (true, "STATION UNAVAILABLE", failed.webPageUrl, {}, failed.name);
        deck1Panel->setRadioStatus (false, "STATION UNAVAILABLE");
        deck1Panel->setRadioTitle (failed.name + " is currently unavailable. We will automatically switch you to "
                                   + next.name + ". We apologize for the inconvenience.");
    }

    if (compactPlayer != nullptr)
    {
        compactPlayer->pendingStationText = failed.name + " unavailable - switching to " + next.name;
        // The same deadline as radioSwitchAt, so the notice and the switch agree.
        compactPlayer->pendingStationDeadline = now + switchDelayMs;
        compactPlayer->repaint();
    }

    repaint();
}

//==================================================================================================
juce::PopupMenu MainComponent::buildRadioMenu() const
{
    juce::PopupMenu menu;

    // Ids are the index plus 1, since JUCE returns 0 for a dismissed menu. stopRadioMenuId has to
    // lie outside 1 to numRadioStations, or it would hide a station.
    for (int i = 0; i < numRadioStations; ++i)
        menu.addItem (i + 1, radioStations[(size_t) i].name, true, radioMode && radioStation == i);

    menu.addSeparator();
    menu.addItem (stopRadioMenuId, "Stop Radio", radioMode);
    return menu;
}

void MainComponent::showRadioMenu()
{
    juce::Component::SafePointer<MainComponent> console (this);

    buildRadioMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&radioButton),
                                    [console] (int result)
                                    {
                                        if (console != nullptr)
                                            console->radioMenuChosen (result);
                                    });
}

// Choosing the station that is already playing starts it afresh.
void MainComponent::radioMenuChosen (int result)
{
    if (result == stopRadioMenuId)
        radioModeOff();
    else if (result >= 1 && result <= numRadioStations)
        radioModeOn (result - 1);
}

//==================================================================================================
void MainComponent::connectRadioAndRecordingButtons()
{
    radioButton.onClick = [this] { showRadioMenu(); };
    recButton.onClick = [this] { toggleRecording(); };
}
