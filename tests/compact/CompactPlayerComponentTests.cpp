/*
 * Drives the compact player against a real engine: layout, radio and file display, performance
 * buttons, volume, automatic advance, file drops and repainting. The player copies most engine
 * state on its tick, so a test changes the engine, calls tick and then reads the player; in the
 * other direction it clicks and reads the engine at once. The fixture's clock is moved by hand
 * with advance, which makes the time limits exact. Deck audio is rendered on the test's own
 * thread, so playback moves on just when a test asks for it. Objects a test lends to the player,
 * such as a playlist or a strip, must be detached before they go out of scope.
 */
#include "compact/CompactPlayerFixture.h"
#include "engine/DeckReadAheadWait.h"
#include "platform/IcyTestServer.h"
#include "platform/TestStreams.h"
#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"
#include "support/RepaintWatch.h"

#include <gtest/gtest.h>

namespace
{
    // Bands run from 0, KILL SUB, to 3, KILL HI.
    juce::TextButton& killButton (CompactPlayerComponent& p, int band) { return *p.killButtons[band]; }

    class CompactPlayerTest : public CompactPlayerFixture
    {
    protected:
        /** Loads a file on deck 1 at once and plays it from the given time. */
        void playDeck1 (const juce::File& file, double from)
        {
            auto& deck = engine->deck1Player;
            deck.prepare (512, 44100.0);
            // A failed ASSERT in this helper ends the helper and not the calling test, which then
            // carries on with a deck that is not playing.
            ASSERT_TRUE (deck.loadFile (file.getFullPathName()));
            deck.setPosition (from);
            deck.startPlayback();
            ASSERT_TRUE (deck.isPlaying());
        }

        /** Renders deck 1 on the test's thread, as the device would. */
        void renderDeck1 (double seconds)
        {
            juce::AudioBuffer<float> scratch (2, 512);
            // Whole blocks of 512 frames, rounded to the nearest: 0.1 s is 8.6 blocks, so 9 are
            // rendered, and 0.05 s gives 4.
            for (int i = 0; i < juce::roundToInt (seconds * 44100.0 / 512.0); ++i)
            {
                // The test renders faster than real time, so it has to let the read-ahead catch up
                // before each block; otherwise the deck could run short of samples.
                waitForReadAhead (engine->deck1Player, 512);
                engine->deck1Player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, 512));
            }
            // Gives messages posted during the rendering a chance to arrive before the caller
            // looks at the result.
            pumpFor (3);
        }
    };
}

//==================================================================================================
TEST_F (CompactPlayerTest, LaysOutEveryRowAtTheConsoleWidthWithBothSections)
{
    PlaylistPanel playlist (engine->deck1Player, engine->deck2Player);
    player->sectionSwitchClicked();
    player->setEmbeddedPlaylist (&playlist);
    // Both sections add to the bare 278: the kill and pad section 117, the playlist 240.
    ASSERT_EQ (player->getHeight(), 635);

    struct Expected { juce::Rectangle<int> actual; juce::Rectangle<int> wanted; const char* what; };
    // The player is 470 wide, and full-width rows run from 10 to 460. The effect buttons repeat
    // every 114 px, and the pads every 56, so pad H starts at 10 + 7 * 56 = 402. The playlist
    // keeps a margin of 4 on its sides, below it, and above it from the 395 px of the player
    // proper.
    const Expected table[] = {
        { player->minimiseButton.getBounds(),    { 445, 4, 22, 24 },    "minimise" },
        { player->topButton.getBounds(),         { 411, 7, 28, 18 },    "TOP" },
        { player->fullControlButton.getBounds(), { 287, 7, 118, 18 },   "FULL CONTROL" },
        { player->screenArea,                    { 10, 38, 416, 84 },   "screen" },
        { player->levelMeterArea,                { 434, 43, 22, 76 },   "meter" },
        { player->radioButton.getBounds(),       { 10, 133, 48, 26 },   "RADIO" },
        { player->listButton.getBounds(),        { 62, 133, 38, 26 },   "LIST" },
        { player->previousButton.getBounds(),    { 104, 133, 28, 26 },  "previous" },
        { player->playButton.getBounds(),        { 135, 133, 44, 26 },  "play" },
        { player->nextButton.getBounds(),        { 182, 133, 28, 26 },  "next" },
        { player->rewindButton.getBounds(),      { 214, 133, 62, 26 },  "REWIND" },
        { player->sirenScopeArea,                { 282, 133, 178, 26 }, "siren scope" },
        { player->volumeLabelArea,               { 10, 166, 54, 18 },   "volume label" },
        { player->volumeBarArea,                 { 70, 170, 390, 10 },  "volume bar" },
        { player->dubButton.getBounds(),         { 10, 188, 107, 24 },  "DUB IT" },
        { player->phaseButton.getBounds(),       { 124, 188, 107, 24 }, "PHASE" },
        { player->throwButton.getBounds(),       { 238, 188, 107, 24 }, "THROW" },
        { player->sirenButton.getBounds(),       { 352, 188, 107, 24 }, "SIREN" },
        { player->eqButton.getBounds(),          { 10, 217, 40, 20 },   "EQ" },
        { player->presetDisplayArea,             { 56, 216, 338, 22 },  "preset display" },
        { player->previousPresetButton.getBounds(), { 400, 217, 24, 20 }, "previous preset" },
        { player->nextPresetButton.getBounds(),  { 426, 217, 24, 20 },  "next preset" },
        { player->sirenSettingsButton.getBounds(), { 436, 249, 24, 20 }, "siren settings" },
        { killButton (*player, 0).getBounds(),   { 10, 292, 108, 24 },  "KILL SUB" },
        { killButton (*player, 3).getBounds(),   { 352, 292, 108, 24 }, "KILL HI" },
        { player->linkSwitch.getBounds(),        { 233, 324, 62, 18 },  "LINK" },
        { player->padButtons[0]->getBounds(),    { 10, 363, 52, 26 },   "pad A" },
        { player->padButtons[7]->getBounds(),    { 402, 363, 52, 26 },  "pad H" },
        { playlist.getBounds(),                  { 4, 399, 462, 232 },  "playlist" },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.actual, row.wanted) << row.what;

    const auto section = player->sectionButton.getBounds();
    EXPECT_EQ (section.getY(), 246);
    EXPECT_EQ (section.getHeight(), 26);
    // The tolerance of 1 covers integer rounding in the centre of either side.
    EXPECT_NEAR (section.getCentreX(), (10 + 431) / 2, 1) << "centred between x 10 and width - 39";

    tick();
    screenshot ("compact_player_470x635_playlist.png");
    // The playlist is local and goes before the fixture's player, so it is taken out first.
    player->setEmbeddedPlaylist (nullptr);
}

TEST_F (CompactPlayerTest, AsksForTheHeightOfTheSectionsShown)
{
    EXPECT_EQ (player->requiredHeight(), 278) << "a new player shows neither section";
    EXPECT_FALSE (killButton (*player, 0).isVisible());
    EXPECT_FALSE (player->padButtons[0]->isVisible());
    EXPECT_FALSE (player->linkSwitch.isVisible());

    player->sectionButton.triggerClick();
    // triggerClick posts the click as a message, so it has no effect until the queue is drained.
    drainMessages();
    PlaylistPanel playlist (engine->deck1Player, engine->deck2Player);
    player->setEmbeddedPlaylist (&playlist);
    EXPECT_TRUE (playlist.isCompactMode());
    EXPECT_TRUE (player->listButton.getToggleState());
    player->setEmbeddedPlaylist (nullptr);

    // One request for each change: section shown, 278 + 117 = 395; playlist added, 395 + 240 =
    // 635; playlist removed, back to 395.
    EXPECT_EQ (requestedHeights, (std::vector<int> { 395, 635, 395 }));
    EXPECT_FALSE (playlist.isCompactMode()) << "a removed playlist leaves its compact presentation";
    EXPECT_EQ (playlist.getParentComponent(), nullptr);
    EXPECT_TRUE (killButton (*player, 2).isVisible());
    EXPECT_TRUE (player->sectionButton.getToggleState());

    // Without a height callback the switch lays the player out itself.
    player->onRequestHeight = nullptr;
    player->sectionSwitchClicked();
    EXPECT_FALSE (player->padButtons[3]->isVisible());
    // The playlist without the kill and pad section: 278 + 240.
    EXPECT_EQ (CompactPlayerComponent::heightFor (false, true), 518);
}

TEST_F (CompactPlayerTest, FreshPlayerScreenshot)
{
    tick();
    const auto image = screenshot ("compact_player_470x278.png");
    // The screenshot is taken at twice the size: 470 by 278 becomes 940 by 556.
    EXPECT_EQ (image.getWidth(), 940);
    EXPECT_EQ (image.getHeight(), 556);
    EXPECT_EQ (player->title, "No file loaded");
    EXPECT_EQ (player->timeText, "");
}

//==================================================================================================
TEST_F (CompactPlayerTest, RadioModeShowsTheStationWithTheSeekBarAtRest)
{
    // The station is set but the radio is not started, so the display has a name to show and no
    // stream behind it.
    engine->radio.setStation ("http://127.0.0.1:9/none", "Real Roots Radio", {});
    engine->radioActive = true;
    engine->radioDisplayLevel = 0.6f;
    tick();

    EXPECT_TRUE (player->radioMode);
    EXPECT_TRUE (player->radioButton.getToggleState());
    EXPECT_EQ (player->title, "Real Roots Radio") << "the station's name while no stream title has come";
    EXPECT_EQ (player->subLine, "RADIO  -  Real Roots Radio") << "not on air: the stream never started";
    EXPECT_FALSE (player->radioOnAir);
    EXPECT_EQ (player->timeText, "");
    EXPECT_EQ (player->progress, 0.0f);
    EXPECT_FLOAT_EQ (player->displayLevel, 0.6f);
    EXPECT_EQ (player->previousButton.getTooltip(), "Previous radio station");
    EXPECT_EQ (player->nextButton.getTooltip(), "Next radio station");
    screenshot ("compact_player_radio.png");

    // A press on the seek bar moves nothing under the radio.
    playDeck1 (wav ("under.wav", 4.0), 1.0);
    const auto before = engine->deck1Player.getCurrentPosition();
    // Two pixels from the right end would mean a jump close to the end of the 4 s file. Nothing
    // renders the deck meanwhile, so its position has no other reason to change.
    player->seekFromMouse (player->seekBarArea.getRight() - 2);
    pumpFor (20);
    EXPECT_NEAR (engine->deck1Player.getCurrentPosition(), before, 0.05);

    engine->radioActive = false;
    tick();
    EXPECT_EQ (player->nextButton.getTooltip(), "Next track");
}

TEST_F (CompactPlayerTest, RadioTitleIsTheStreamTitleOnceOneHasCome)
{
    IcyTestServer::Scenario scenario;
    // Serves the 10 s of audio faster than real time, which keeps the wait short.
    scenario.speed = 8.0;
    scenario.metadata = "StreamTitle='King Tubby - Dub Fi Gwan';";
    // The title comes with a later block, so the stream is already running when it arrives.
    scenario.metadataFromBlock = 2;
    IcyTestServer server (TestStreams::encode ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 10.0, 44100.0),
                          TestStreams::bytesPerSecond, scenario);

    auto& radio = engine->radio;
    radio.prepare (48000.0);
    radio.setStation (server.url(), "Real Roots Radio", {});
    engine->radioActive = true;
    radio.start();
    // Waits for the title and the on-air status together, since the two checks below need both.
    const auto arrived = pumpUntil ([&] { return radio.getDisplayText() == "King Tubby - Dub Fi Gwan"
                                                 && radio.getStatus() == RadioStreamer::Status::onAir; }, 20000);
    // The player has to read the radio while it is still on air. The stop then comes ahead of the
    // ASSERT, so the stream ends before the local server is destroyed even if the wait failed.
    tick();
    radio.stop();

    ASSERT_TRUE (arrived);
    EXPECT_EQ (player->title, "King Tubby - Dub Fi Gwan");
    EXPECT_EQ (player->subLine, "ON AIR  -  Real Roots Radio");
}

TEST_F (CompactPlayerTest, FailoverMessageStandsForItsTimeThenTheTitleReturns)
{
    engine->radio.setStation ("http://127.0.0.1:9/none", "Scratch Radio", {});
    engine->radioActive = true;
    player->pendingStationText = "Scratch Radio unavailable - switching to Alpha Boys School Radio";
    // The message is planted directly with its deadline, counted from the fixture's clock, so no
    // real failover is needed.
    player->pendingStationDeadline = clockMs + CompactPlayerComponent::stationMessageMs;

    tick();
    EXPECT_EQ (player->title, player->pendingStationText);
    EXPECT_EQ (player->subLine, "RADIO  -  SWITCHING STATION");
    screenshot ("compact_player_radio_failover.png");

    // One step of 6499 ms leaves the message standing, and 2 ms more, 6501 in total, takes it past
    // the deadline.
    advance (6499.0);
    tick();
    EXPECT_EQ (player->subLine, "RADIO  -  SWITCHING STATION");

    advance (2.0);
    tick();
    EXPECT_EQ (player->subLine, "RADIO  -  Scratch Radio");
    EXPECT_EQ (player->title, "Scratch Radio");
    // The text is cleared once its time is up, so it cannot come back on a later tick.
    EXPECT_TRUE (player->pendingStationText.isEmpty());
}

TEST_F (CompactPlayerTest, MarqueeRunsWhileTheDeckPlaysAndRestartsWithANewTitle)
{
    engine->radio.setStation ("http://127.0.0.1:9/none", "A station name long enough to run well past the right end of the screen line, and on", {});
    engine->radioActive = true;
    tick();
    const auto start = player->marqueeOffset;
    tick (10);
    // The title moves 0.85 px a tick, so ten ticks make 8.5.
    EXPECT_NEAR (player->marqueeOffset - start, 8.5f, 1.0e-4f);
    tick (60);
    screenshot ("compact_player_marquee.png");

    engine->radio.setStation ("http://127.0.0.1:9/none", "Short", {});
    tick();
    EXPECT_NEAR (player->marqueeOffset, 0.85f, 1.0e-4f) << "reset by the new title, then one step";

    engine->radioActive = false;
    // Two ticks let the player take up the deck's own title before the offset is noted; the five
    // that follow must not change it.
    tick (2);
    const auto stopped = player->marqueeOffset;
    tick (5);
    EXPECT_EQ (player->marqueeOffset, stopped) << "a stopped deck's title stands still";
}

TEST_F (CompactPlayerTest, FileModeShowsNameFolderAndTimes)
{
    const auto file = wav ("Dub Plate.wav", 3.0);
    playDeck1 (file, 1.0);
    tick();
    // The title is the file name without its extension, and the line below it is the name of the
    // containing folder.
    EXPECT_EQ (player->title, "Dub Plate");
    EXPECT_EQ (player->subLine, folder.getFileName());
    EXPECT_EQ (player->timeText, "00:01 / 00:03");
    EXPECT_NEAR (player->progress, 1.0f / 3.0f, 0.02f);
    EXPECT_EQ (player->playButton.getGlyph(), 2);

    // A seek on the bar sets the deck and the bar at once.
    player->seekFromMouse (player->seekBarArea.getX() + player->seekBarArea.getWidth() / 2);
    // Read without a tick in between, so the seek itself must have set the bar.
    EXPECT_NEAR (player->progress, 0.5f, 0.01f);
    screenshot ("compact_player_file.png");
}

TEST (CompactPlayerMeter, LightsTheNearestSegmentCountWithHalvesToEven)
{
    const auto litSegments = [] (float level)
    {
        juce::Image image (juce::Image::ARGB, 10, 240, true);
        {
            // The inner scope ends the Graphics before the pixels are read, since a drawing
            // context may hold work back until it is destroyed.
            juce::Graphics g (image);
            CompactPlayerComponent::drawSegmentMeter (g, { 0.0f, 0.0f, 10.0f, 240.0f }, level);
        }

        int lit = 0;
        // Samples the centre of each 10 px segment from the bottom up: segment 0 at y 235, segment
        // 23 at y 5. A lit segment is fully opaque, and that is what tells it from an unlit one.
        for (int i = 0; i < 24; ++i)
            if (image.getPixelAt (5, 240 - i * 10 - 5).getAlpha() == 0xff)
                ++lit;
        return lit;
    };

    // The levels are written as segment counts over 24. Halves go to the even neighbour, so 2.5
    // lights 2 and 3.5 lights 4, and levels outside 0 to 1 are limited to none or 24.
    const struct { float level; int lit; } cases[] = {
        { 0.0f, 0 }, { 2.5f / 24.0f, 2 }, { 3.5f / 24.0f, 4 }, { 3.6f / 24.0f, 4 },
        { 1.0f, 24 }, { 1.7f, 24 }, { -0.3f, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (litSegments (c.level), c.lit) << c.level;
}

//==================================================================================================
TEST_F (CompactPlayerTest, KillsFollowTheEngineAndLinkPairsThem)
{
    player->sectionSwitchClicked();
    auto& crossover = engine->crossover;

    PanelTest::click (killButton (*player, 1));
    EXPECT_TRUE (crossover.bandKill[1].load());
    EXPECT_FALSE (crossover.bandKill[0].load()) << "LINK off: only the clicked band";
    // Releases the band again, so the linked click below kills both bands and does not free one.
    PanelTest::click (killButton (*player, 1));

    // Set without a notification, and the next click still obeys it: the link is taken from the
    // switch's own state.
    player->linkSwitch.setToggleState (true, juce::dontSendNotification);
    PanelTest::click (killButton (*player, 1));
    EXPECT_TRUE (crossover.bandKill[0].load());
    EXPECT_TRUE (crossover.bandKill[1].load());
    EXPECT_FALSE (killButton (*player, 0).getToggleState()) << "the partner's button waits for the tick";
    tick();
    EXPECT_TRUE (killButton (*player, 0).getToggleState());
    EXPECT_TRUE (killButton (*player, 1).getToggleState());

    // The pairs are bands 0 and 1, and bands 2 and 3.
    PanelTest::click (killButton (*player, 3));
    EXPECT_TRUE (crossover.bandKill[2].load() && crossover.bandKill[3].load());
}

TEST_F (CompactPlayerTest, PauseInVinylStopModeBrakesWithoutALoad)
{
    playDeck1 (wav ("brake.wav", 3.0), 0.5);
    engine->vinylStopMode = true;
    // Starts from a standstill, so the 0.01 found below must come from the press. With no audio
    // rendered, nothing else moves the speed.
    engine->deck1TapeStop.speed = 0.0;
    player->playButton.triggerClick();
    drainMessages();

    EXPECT_TRUE (engine->deck1Stopping.load());
    EXPECT_TRUE (engine->deck1TapeStop.stopping.load());
    EXPECT_FALSE (engine->deck1TapeStop.starting.load());
    EXPECT_DOUBLE_EQ (engine->deck1TapeStop.speed.load(), 0.01);
    EXPECT_TRUE (engine->deck1FinishBrake.load());
    // The brake ends in a pause of the same file, so no new path may be queued.
    EXPECT_FALSE (engine->deck1LoadPending.load());
    EXPECT_TRUE (engine->deck1PendingPath.isEmpty());
}

TEST_F (CompactPlayerTest, PlayAndPauseWithoutVinylStop)
{
    playDeck1 (wav ("fade.wav", 3.0), 0.5);
    player->playPausePressed();
    // A pause may take effect at once or begin with a fade; either counts as an answer to the
    // press.
    EXPECT_TRUE (engine->deck1Player.paused.load() || engine->deck1Player.fadeState.load() != AudioFilePlayer::fadeNone);

    // Nothing renders the deck here, so a fade would not run out. Setting the flag gives the
    // second press a definite paused state to leave.
    engine->deck1Player.paused = true;
    player->playPausePressed();
    EXPECT_FALSE (engine->deck1Player.paused.load());
}

TEST_F (CompactPlayerTest, PlayInRadioModeLeavesTheRadioFirst)
{
    playDeck1 (wav ("after radio.wav", 3.0), 0.5);
    engine->deck1Player.paused = true;
    engine->radioActive = true;

    // A console that does not leave the radio: the deck stays silent under it.
    player->playPausePressed();
    EXPECT_TRUE (engine->deck1Player.paused.load());

    int stops = 0;
    // Stands in for a console that leaves the radio when asked. The flag is cleared inside the
    // callback, so the same press can go on to start the deck.
    player->onRadioStop = [&] { ++stops; engine->radioActive = false; };
    player->playPausePressed();
    EXPECT_EQ (stops, 1);
    EXPECT_FALSE (engine->deck1Player.paused.load()) << "the deck plays once the radio is off";
}

TEST_F (CompactPlayerTest, PerformanceButtonsWorkDeck1sStripAndNothingWithoutOne)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Calls the mouse handlers directly, so a test can hold a button down and check the state
    // before the release.
    const auto hold = [&] (juce::Component& b, bool down)
    {
        if (down)
            b.mouseDown (mouseEventOn (b, { 4.0f, 4.0f }, left));
        else
            b.mouseUp (mouseEventOn (b, { 4.0f, 4.0f }, {}));
    };

    // No strip: nothing to reach, nothing breaks.
    hold (player->throwButton, true);
    hold (player->throwButton, false);
    PanelTest::click (player->dubButton);

    PlayerPanel strip (engine->deck1Player, "DECK 1", engine->delay, engine->reverb, engine->deck1TapeStop,
                       engine->deck1SpinBack, engine->deck1Filter, engine->deck1Phaser);
    // Builds the player anew, this time with deck 1's strip to work on.
    makePlayer (&strip);
    std::vector<juce::String> calls;
    strip.onDubToggled = [&] (bool on) { calls.push_back (on ? "dub on" : "dub off"); };
    strip.onThrow = [&] (bool on) { calls.push_back (on ? "throw on" : "throw off"); };
    strip.phaseButton.onHold = [&] (bool on) { calls.push_back (on ? "phase on" : "phase off"); };

    hold (player->dubButton, true);
    hold (player->dubButton, false);
    EXPECT_TRUE (strip.dubButton.getToggleState()) << "DUB IT acts on the press";
    hold (player->throwButton, true);
    // THROW is on for as long as it is held, while DUB IT changes over on each press.
    EXPECT_TRUE (strip.throwButton.getToggleState());
    hold (player->throwButton, false);
    hold (player->phaseButton, true);
    hold (player->phaseButton, false);
    hold (player->dubButton, true);
    hold (player->dubButton, false);

    // Two full clicks on DUB IT give one "on" and one "off", so the release adds no call of its
    // own. THROW and PHASE report both press and release.
    EXPECT_EQ (calls, (std::vector<juce::String> { "dub on", "throw on", "throw off", "phase on", "phase off", "dub off" }));

    int rewinds = 0, releases = 0;
    player->onRewindPressed = [&] { ++rewinds; };
    player->onRewindReleased = [&] { ++releases; };
    hold (player->rewindButton, true);
    EXPECT_EQ (rewinds, 1);
    EXPECT_EQ (releases, 0);
    hold (player->rewindButton, false);
    EXPECT_EQ (releases, 1);
    // The strip is local, so the player that refers to it has to go first.
    removePlayer();
}

TEST_F (CompactPlayerTest, SirenPressWhileSoundingStartsTheSweepAgain)
{
    const auto render = [] (SirenEngine& siren, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            juce::dsp::AudioBlock<float> block (buffer);
            siren.renderBlock (block);
        }
    };

    // What a fresh note sounds like one block after the gate opens.
    SirenEngine fresh;
    fresh.prepare (44100.0);
    fresh.setEngineType (0);
    fresh.setGate (true);
    render (fresh, 1);
    const auto startHz = fresh.currentFrequency.load();

    auto& siren = engine->siren;
    siren.prepare (44100.0);
    siren.setEngineType (0);
    // The restart under test depends on this setting, so the test stops here if it is off.
    ASSERT_TRUE (siren.lfoRetrig.load());
    siren.setGate (true);
    // 300 blocks of 64 frames are 19200 frames, about 0.44 s at 44100 Hz.
    render (siren, 300);
    // If the sweep were still near its start, the closing comparison would pass without a restart.
    ASSERT_GT (std::abs (siren.currentFrequency.load() - startHz), 5.0f) << "the sweep has moved on";

    auto& button = player->sirenButton;
    // The gate is already open, so the press has to restart the note without a change from closed
    // to open.
    button.mouseDown (mouseEventOn (button, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (siren.gate.load());
    render (siren, 1);
    EXPECT_NEAR (siren.currentFrequency.load(), startHz, 0.5f) << "a press is a new note";

    button.mouseUp (mouseEventOn (button, { 5.0f, 5.0f }, {}));
    EXPECT_FALSE (siren.gate.load());
}

TEST_F (CompactPlayerTest, EqSwitchWritesTheEngineAndTellsTheConsole)
{
    int changes = 0;
    player->onEqChanged = [&] { ++changes; };
    ASSERT_TRUE (player->eqButton.getToggleState());
    PanelTest::click (player->eqButton);
    EXPECT_FALSE (engine->eq.enabled.load());
    EXPECT_EQ (changes, 1);

    // Changes the engine behind the player's back, as another view would.
    engine->eq.enabled = true;
    tick();
    EXPECT_TRUE (player->eqButton.getToggleState()) << "the tick follows the engine";
}

TEST_F (CompactPlayerTest, VolumeBarTakesPressesJustAboveAndBelowIt)
{
    const auto bar = player->volumeBarArea;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto at = [&] (int x, int y) { return mouseEventOn (*player, { (float) x, (float) y }, left); };

    // A quarter along the bar, 5 px above its top edge: still taken, and the gain follows x alone.
    player->mouseDown (at (bar.getX() + bar.getWidth() / 4, bar.getY() - 5));
    EXPECT_NEAR (engine->masterGain.load(), 0.25f, 0.01f);
    // Once begun on the bar, a drag may leave it; 40 px past the right end is limited to full
    // gain.
    player->mouseDrag (at (bar.getRight() + 40, bar.getY() - 5));
    EXPECT_FLOAT_EQ (engine->masterGain.load(), 1.0f);
    player->mouseUp (at (bar.getRight() + 40, bar.getY()));

    // The press 10 px from the left would set about 0.03 if it were taken, so an unchanged 0.5
    // shows that it was not.
    engine->masterGain = 0.5f;
    player->mouseDown (at (bar.getX() + 10, bar.getBottom() + 8));
    EXPECT_FLOAT_EQ (engine->masterGain.load(), 0.5f) << "8 px below the bar is outside it";
}

//==================================================================================================
TEST_F (CompactPlayerTest, AdvancesOnceAfterDeck1PlaysToItsEnd)
{
    // Just the first case may advance. The others each change one condition: the deck ends early,
    // the playlist does its own advancing, or the player is not visible.
    struct Case { const char* what; bool playToEnd; bool autoPlay; bool hidden; int expectedNext; };
    const Case cases[] = {
        { "played to its end",      true,  false, false, 1 },
        { "stopped by hand early",  false, false, false, 0 },
        { "playlist AUTO on",       true,  true,  false, 0 },
        { "player hidden",          true,  false, true,  0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makePlayer();
        int nexts = 0;
        player->onNext = [&] { ++nexts; };
        player->isPlaylistAutoPlay = [&c] { return c.autoPlay; };
        player->setVisible (! c.hidden);

        // From 1.2 s the 2 s file has 0.8 s left. From 0.2 s it is still far from its end when
        // stopped by hand.
        playDeck1 (wav ("end.wav", 2.0), c.playToEnd ? 1.2 : 0.2);
        tick();
        // The player has to have seen the deck playing, because the advance hangs on the change
        // from playing to stopped.
        ASSERT_TRUE (player->deck1WasPlaying);

        if (c.playToEnd)
        {
            // About eight rounds reach the end; the limit of 40 keeps a deck that does not stop
            // from hanging the test.
            for (int i = 0; i < 40 && engine->deck1Player.isPlaying(); ++i)
                renderDeck1 (0.1);
        }
        else
        {
            engine->deck1Player.stopWithFade();
            // The fade-out runs as the deck is rendered, so without this the deck would not come
            // to a stop.
            renderDeck1 (0.1);
        }

        ASSERT_FALSE (engine->deck1Player.isPlaying());
        tick();
        EXPECT_EQ (nexts, 0) << "not at once";
        ASSERT_TRUE (waitOutDelayedCallsDueWithin (CompactPlayerComponent::advanceDelayMs));
        // Further ticks on the stopped deck and a second wait would bring out a repeated advance,
        // which must not happen.
        tick (3);
        ASSERT_TRUE (waitOutDelayedCallsDueWithin (CompactPlayerComponent::advanceDelayMs));
        EXPECT_EQ (nexts, c.expectedNext);
    }
}

//==================================================================================================
TEST_F (CompactPlayerTest, DropHoverOnlyForAudioFilesAndEndsWhenTheDragGoesQuiet)
{
    // One audio file among others is enough, and upper or lower case does not matter. The test
    // creates none of these files, so the name decides.
    EXPECT_FALSE (player->isInterestedInFileDrag ({ "/music/notes.txt" }));
    EXPECT_TRUE (player->isInterestedInFileDrag ({ "/music/notes.txt", "/music/Dub.FLAC" }));

    player->fileDragEnter ({ "/music/Dub.flac" }, 100, 60);
    EXPECT_TRUE (player->fileDragHover);
    screenshot ("compact_player_drop_hover.png");
    player->fileDragExit ({ "/music/Dub.flac" });
    EXPECT_FALSE (player->fileDragHover);

    player->fileDragEnter ({ "/music/Dub.flac" }, 100, 60);
    advance (1000.0);
    // A move starts the quiet time afresh: 1400 ms later the hover still stands, although 2400 ms
    // have passed since the drag entered. Another 200 ms, 1600 in all, end it.
    player->fileDragMove ({ "/music/Dub.flac" }, 110, 60);
    advance (1400.0);
    tick();
    EXPECT_TRUE (player->fileDragHover) << "1400 ms after the last move";
    advance (200.0);
    tick();
    EXPECT_FALSE (player->fileDragHover);

    juce::StringArray dropped;
    juce::Point<int> where;
    player->onFilesDropped = [&] (const juce::StringArray& files, int x, int y) { dropped = files; where = { x, y }; };
    player->fileDragEnter ({ "/music/Dub.flac" }, 100, 60);
    player->filesDropped ({ "/music/Dub.flac" }, 120, 70);
    // A drop ends the hover itself, without waiting for the quiet time, and hands over the files
    // with the drop position.
    EXPECT_FALSE (player->fileDragHover);
    EXPECT_EQ (dropped, juce::StringArray ("/music/Dub.flac"));
    EXPECT_EQ (where, juce::Point<int> (120, 70));
}

TEST_F (CompactPlayerTest, TheScreenMeterAndScopeRepaintOnlyWhileSomethingOnThemMoves)
{
    player->removeFromDesktop();
    RepaintWatch watch (*player);

    // The scope's trace of the silent siren flattens as its history moves on, then rests.
    tick (CompactPlayerComponent::sirenHistorySize + 2);
    // Looking also starts a new count, so the 30 ticks that follow are measured on their own.
    watch.look();
    tick (30);
    const auto rest = watch.look();
    EXPECT_EQ (rest.paints, 0) << rest.area.toString();

    playDeck1 (wav ("moving.wav", 10.0), 1.0);
    // Gives the deck half a second of real output, so that there is movement for the next tick to
    // show.
    renderDeck1 (0.5);
    tick (1);
    const auto playing = watch.look();
    EXPECT_GT (playing.paints, 0);
    EXPECT_TRUE (playing.area.intersects (player->screenArea)) << playing.area.toString();

    auto& deck = engine->deck1Player;
    deck.stopWithFade();
    // Each round renders a little more, which is what carries the fade along. Both conditions are
    // needed, since a fade still running would keep the display moving.
    ASSERT_TRUE (pumpUntil ([&] { renderDeck1 (0.05); return ! deck.isPlaying() && deck.fadeState.load() == AudioFilePlayer::fadeNone; }));
    // These ticks take up the stopped state, and the look after them discards the repaints that
    // causes.
    tick (2);
    watch.look();
    tick (30);
    EXPECT_EQ (watch.paints(), 0) << "paused, nothing moves";
}
