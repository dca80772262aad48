/*
 * These tests drive the console's radio against local stream servers, each with a scripted
 * behaviour, while a hand-stepped clock stands in for the millisecond clock. Two kinds of time run
 * side by side: connecting, buffering and dropping happen in real time and are waited for, whereas
 * the failover limits are reached by setting the clock and running one check. A test therefore
 * points the stations at a server, switches the radio on, waits for the network state it needs,
 * and then steps the clock. The later fixtures build on the first one, adding a table of troubled
 * stations and a check of what is drawn on the console and the compact player.
 */
#include "ConsoleFixture.h"

#include "compact/CompactPlayerComponent.h"

#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/WaveformDisplay.h"
#include "platform/IcyTestServer.h"
#include "platform/MillisecondClock.h"
#include "platform/TestStreams.h"
#include "support/SlowToOpenFile.h"

#include <climits>

namespace
{
    // Atomic, so that another thread may read the clock while the test thread sets it.
    std::atomic<std::uint32_t> steppedNow { 0 };
    // A plain function that can be installed as the clock's source. Time stands still between two
    // writes to the counter, however long the test really takes.
    std::uint32_t steppedClock() { return steppedNow.load(); }

    using Scenario = IcyTestServer::Scenario;

    // The speed is a multiple of real time: at 8.0, twenty seconds of audio are sent in about two
    // and a half.
    Scenario streaming (double speed = 4.0)
    {
        Scenario scenario;
        scenario.speed = speed;
        return scenario;
    }

    // The server still counts the connection, so a test can wait on connectionCount() to know that
    // the radio has got as far as waiting for an answer.
    Scenario neverAnswering()
    {
        Scenario scenario;
        scenario.ending = IcyTestServer::Ending::neverAnswer;
        return scenario;
    }

    juce::MemoryBlock stream (float amplitude = 0.5f, double seconds = 30.0)
    {
        // An amplitude of zero selects the silent shape, so stream (0.0f, 3.0) is three seconds of
        // a station that sends data but no sound.
        const TestWav::Signal signal { amplitude > 0.0f ? TestWav::Shape::sine : TestWav::Shape::silence, 1000.0, amplitude, 0 };
        return TestStreams::encode (signal, 2, seconds, 44100.0);
    }
}

/** The console's radio against local servers, on a clock the test steps by hand. */
class ConsoleRadioTest : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because c() needs the console it makes. The stepped clock goes in
        // before a test can switch the radio on, so that the start of a station is taken from it.
        ConsoleFixture::SetUp();
        steppedNow = 1000000;
        MillisecondClock::setSource (steppedClock);

        NetAudioStream::Settings settings;
        // Short limits keep the real waits short. Tests that need one connection attempt to
        // outlast everything else replace these settings with a 40 s connect time-out.
        settings.connectTimeoutMs = 2000;
        settings.readTimeoutMs = 1500;
        c().engine.radio.setStreamSettings (settings);
    }

    void TearDown() override
    {
        // The radio is stopped first, while the console and the stepped clock are both still there
        // for it; then the real clock returns, and the base tears down last.
        c().engine.radio.stop();
        MillisecondClock::setSource (nullptr);
        ConsoleFixture::TearDown();
    }

    /** Every station on the same address. */
    void pointStationsAt (const juce::String& url)
    {
        // Only the addresses change. The names and tickers stay, so a test can still tell by them
        // which station the failover has reached.
        for (auto& station : c().radioStations)
            station.streamUrl = url;
    }

    /** The clock so many milliseconds after the station was chosen, and one failover check. */
    void tickAt (double msAfterChoice)
    {
        // The time is counted from the start of the station, not from the previous call, so calls
        // do not add up and a smaller number sets the clock back: tickAt (1000) after tickAt
        // (7000) lands inside the grace again.
        steppedNow = (std::uint32_t) (c().radioStartedAt + msAfterChoice);
        c().radioFailover();
    }

    // Leaving the radio has to undo four things together: the console's own state, the engine's
    // flag, the button and the strip. The thread is checked without any waiting, so it must have
    // ended by the time the radio-off call returns.
    void expectFileMode()
    {
        EXPECT_FALSE (c().radioMode);
        EXPECT_FALSE (c().radioSwitchPending);
        EXPECT_EQ (c().radioStation, 0);
        EXPECT_FALSE (c().engine.radioActive.load());
        EXPECT_FALSE (c().radioButton.getToggleState());
        EXPECT_EQ (c().radioButton.getButtonText(), "RADIO");
        EXPECT_FALSE (c().deck1Panel->radioMode);
        EXPECT_FALSE (c().engine.radio.isThreadRunning());
    }
};

//==================================================================================================
TEST_F (ConsoleRadioTest, StationsHoldTheirNamesAndTickersAndIndexesAreClamped)
{
    const auto stations = MainComponent::defaultRadioStations();
    const char* names[] { "Alpha Boys School Radio", "Real Roots Radio", "Scratch Radio" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (stations[(size_t) i].name, names[i]);
        EXPECT_TRUE (stations[(size_t) i].tickerText.startsWith (">>  You are listening to " + juce::String (names[i])));
        // This asks for at least ten spaces at the end, and the next line rules out an eleventh.
        EXPECT_TRUE (stations[(size_t) i].tickerText.endsWith ("24/7 Live          "));
        EXPECT_FALSE (stations[(size_t) i].tickerText.endsWith ("           ")) << "exactly ten spaces";
        EXPECT_TRUE (stations[(size_t) i].streamUrl.startsWith ("http"));
    }

    // Indexes below the range give the first station and those above it the last: -1 becomes 0 and
    // 5 becomes 2. INT_MIN is the extreme case, where negating or subtracting would overflow.
    const struct { int index, expected; } cases[] { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 2, 2 }, { 5, 2 }, { INT_MIN, 0 } };
    for (const auto& k : cases)
        EXPECT_EQ (c().radioStationAt (k.index).name, names[k.expected]) << k.index;
}

TEST_F (ConsoleRadioTest, RadioOnStopsDecksAndRecordingsAndPlaysTheStation)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, streaming (8.0));
    pointStationsAt (server.url());

    // The decks can be stopped in two ways that leave different traces: the vinyl stop raises a
    // flag in the engine for each deck, the fade sets the player's own fade state.
    for (const auto vinylStop : { true, false })
    {
        SCOPED_TRACE (vinylStop ? "vinyl stop" : "fade");
        c().vinylStopMode = vinylStop;
        playOnDeck (0, wav ("one.wav"));
        playOnDeck (1, wav ("two.wav"));

        // The recorder really runs, but the button, the time label and the dialog path are set by
        // hand. Without a notification the button's click handler stays out of it, so the test
        // controls the state that the radio has to clear.
        const auto take = folder.getChildFile ("take.wav");
        ASSERT_TRUE (c().engine.sessionRecorder.start (take, rate));
        c().recordingDialogPath = take.getFullPathName();
        c().recButton.setToggleState (true, juce::dontSendNotification);
        c().recTimeLabel.setVisible (true);

        c().radioModeOn (1);

        EXPECT_FALSE (c().engine.sessionRecorder.recording());
        EXPECT_FALSE (c().recButton.getToggleState());
        EXPECT_FALSE (c().recTimeLabel.isVisible());
        EXPECT_EQ (c().recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffcc2020));
        EXPECT_TRUE (c().recordingDialogPath.isEmpty());

        // Nothing has been rendered since the radio came on, so the stop is caught while it is
        // under way. Rendering first could let a brake or fade finish and clear what is checked
        // here.
        for (auto& player : { &c().engine.deck1Player, &c().engine.deck2Player })
        {
            if (vinylStop)
                EXPECT_TRUE (player == &c().engine.deck1Player ? c().engine.deck1Stopping.load() : c().engine.deck2Stopping.load());
            else
                EXPECT_NE (player->fadeState.load(), (int) AudioFilePlayer::fadeNone);
        }

        EXPECT_TRUE (c().radioMode);
        EXPECT_EQ (c().radioStation, 1);
        EXPECT_TRUE (c().radioButton.getToggleState());
        EXPECT_EQ (c().radioButton.getButtonText(), "RADIO ON");
        EXPECT_EQ (c().radioButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff44ff44));
        EXPECT_EQ (c().radioButton.findColour (juce::TextButton::buttonOnColourId), ThemePalette::green);
        EXPECT_TRUE (c().deck1Panel->radioMode);
        EXPECT_EQ (c().deck1Panel->radioStationName, "Real Roots Radio");
        EXPECT_EQ (c().deck1Panel->radioTickerText, c().radioStationAt (1).tickerText);
        EXPECT_EQ (c().deck1Panel->radioTitle, "Real Roots Radio");
        EXPECT_TRUE (c().engine.radioActive.load());

        // The second pass has to start from idle decks: the radio is left, both files are unloaded
        // and the engine is prepared again, so that no half-finished stop from the first pass is
        // mistaken for one of the second.
        c().radioModeOff();
        c().engine.deck1Player.unloadFile();
        c().engine.deck2Player.unloadFile();
        c().engine.prepareToPlay (block, rate);
    }

    // The loop looked only at the switch itself. Here the stream is given real time to fill its
    // buffer, up to 20 s.
    c().radioModeOn (0);
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.buffered.load(); }, 20000));
    // This request header asks an Icecast or SHOUTcast style server to weave the titles into the
    // audio.
    EXPECT_TRUE (server.lastRequest().contains ("Icy-MetaData: 1"));

    EXPECT_TRUE (renderUntil ([&] { return c().engine.radioDisplayLevel.load() > 0.01f; }))
        << "audio flows once buffered";
}

TEST_F (ConsoleRadioTest, RadioOffReturnsToFilesFromEveryState)
{
    // A connect time-out far beyond the streamer's own wait for its thread: a stop that waited on
    // the network would last that whole wait.
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    NetAudioStream::Settings patient;
    patient.connectTimeoutMs = 40000;
    c().engine.radio.setStreamSettings (patient);

    // The three states are radio never on, radio still connecting, and a failed station waiting
    // for its switch. A failed ASSERT inside one of them returns from that lambda alone, so the
    // checks below still run.
    const std::function<void()> states[] {
        [] {},
        [&] { pointStationsAt (server.url()); c().radioModeOn (2); },
        [&]
        {
            pointStationsAt (IcyTestServer::refusedUrl());
            c().radioModeOn (1);
            ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
            tickAt (6000);
            ASSERT_TRUE (c().radioSwitchPending);
        },
    };

    for (size_t i = 0; i < std::size (states); ++i)
    {
        SCOPED_TRACE (i);
        states[i]();

        // Measured on the real counter, because the stepped clock does not move by itself and
        // would show no time passing.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        c().radioModeOff();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, RadioStreamer::stopWaitMs / 2.0)
            << "the stop never waits on the network";
        expectFileMode();

        // A minute is past the failure limits as well as the 6.5 s wait, so a switch left pending
        // would show here.
        tickAt (60000);
        EXPECT_FALSE (c().radioMode) << "a pending switch does not bring the radio back";
    }
}

TEST_F (ConsoleRadioTest, AFileAskedForDeck1BeforeTheRadioCameOnNeverTakesDeck1BackFromIt)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    pointStationsAt (server.url());
    auto& deck1 = c().engine.deck1Player;
    // Compares full paths, which tells the awaited file from whatever else the deck may hold.
    const auto holds = [&] (const juce::File& file) { return deck1.filePath == file.getFullPathName(); };

    // A double-click on a row whose file is slow to open, and the radio chosen while it opens.
    const auto slow = wav ("slow.wav");
    {
        // The radio must come on inside this block, while the file is still held, or the
        // double-click would simply win before the radio was chosen.
        SlowToOpenFile held (slow);
        ASSERT_TRUE (held.isHeld());
        c().playlistRowDoubleClicked (slow);
        c().radioModeOn (0);
    }
    // This wait is meant to run out. It ends early only if the radio goes off or the late file
    // takes the deck, so a passing run spends the whole 1.5 s here.
    EXPECT_FALSE (pumpUntil ([&] { return ! c().radioMode || holds (slow); }, 1500));
    EXPECT_TRUE (c().radioMode);
    EXPECT_TRUE (c().engine.radioActive.load());

    // A brake into a file, begun before the radio: the file does not come on under the station.
    c().radioModeOff();
    playOnDeck (0, wav ("playing.wav"));
    const auto next = wav ("next.wav");
    // The file is opened beforehand and its reader handed over with the path, so the load hangs on
    // the brake alone and not on a slow open.
    c().engine.loadDeck1AfterBrake (next.getFullPathName(),
                                    AudioFormats::openFile (deck1.formatManager, next).reader);
    c().radioModeOn (0);
    // All three flags must clear before the deck is looked at. While the brake or its load command
    // is pending, the deck would not hold the file in any case, and the check below would prove
    // nothing.
    ASSERT_TRUE (renderUntil ([&] { return ! c().engine.deck1Stopping.load() && ! c().engine.deck1LoadCommand.load()
                                           && ! c().engine.deck1FinishBrake.load(); }));
    EXPECT_FALSE (holds (next));
    EXPECT_FALSE (deck1.isPlaying());
    EXPECT_TRUE (c().radioMode);
}

TEST_F (ConsoleRadioTest, FailedStationsAreLeftAfterTheirLimitsAndTheNextOneStarts6500MsLater)
{
    // A refused station is left once the grace is over; one that never answers after 25 s (its
    // own connect time-out is raised above that, so that only the console's limit counts).
    IcyTestServer silent (stream(), TestStreams::bytesPerSecond, neverAnswering());
    NetAudioStream::Settings patient;
    patient.connectTimeoutMs = 40000;
    c().engine.radio.setStreamSettings (patient);

    // The two limits differ at their edge. A refused station is left at exactly 6000 ms, whereas
    // the silent one is still kept at exactly 25000 ms and goes at 25001.
    const struct { const char* name; juce::String url; double quietUntil, failsAt; } cases[] {
        { "refused", IcyTestServer::refusedUrl(), 5999, 6000 },
        { "never answering", silent.url(), 25000, 25001 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        pointStationsAt (k.url);
        c().radioModeOn (0);

        // Stepping the clock does not hurry the network, so the real state is awaited first: the
        // refusal has been noticed, or the server has the connection and is keeping quiet.
        if (k.failsAt == 6000)
            ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
        else
            ASSERT_TRUE (pumpUntil ([&] { return silent.connectionCount() > 0; }));

        tickAt (k.quietUntil);
        EXPECT_FALSE (c().radioSwitchPending);
        tickAt (k.failsAt);
        ASSERT_TRUE (c().radioSwitchPending);

        // While the switch waits, the stream and its thread are already down but the console stays
        // in radio mode. Code that asks whether the radio is on must not rely on radioActive
        // alone.
        EXPECT_FALSE (c().engine.radioActive.load());
        EXPECT_FALSE (c().engine.radio.isThreadRunning());
        EXPECT_TRUE (c().radioMode);
        EXPECT_EQ (c().deck1Panel->radioStationName, "STATION UNAVAILABLE");
        EXPECT_EQ (c().deck1Panel->radioTitle, "Alpha Boys School Radio is currently unavailable. We will automatically "
                                               "switch you to Real Roots Radio. We apologize for the inconvenience.");
        EXPECT_TRUE (c().deck1Panel->radioTickerText.isEmpty());

        // Kept before the next station starts, so both checks count from the same moment. For the
        // refused station, 6000 + 6499 = 12499 ms still leaves station 0 in place, and 12500 ms
        // starts station 1.
        const auto failedAt = c().radioStartedAt + k.failsAt;
        steppedNow = (std::uint32_t) (failedAt + 6499);
        c().radioFailover();
        EXPECT_EQ (c().radioStation, 0);
        steppedNow = (std::uint32_t) (failedAt + 6500);
        c().radioFailover();
        EXPECT_EQ (c().radioStation, 1);
        EXPECT_FALSE (c().radioSwitchPending);
        EXPECT_EQ (c().deck1Panel->radioStationName, "Real Roots Radio");
        c().radioModeOff();
    }
}

TEST_F (ConsoleRadioTest, FailoverGoesRoundAllThreeStationsAndTellsTheCompactPlayer)
{
    pointStationsAt (IcyTestServer::refusedUrl());
    c().setCompactPlayerMode (true);
    ASSERT_NE (c().compactPlayer, nullptr);
    c().radioModeOn (0);

    // The expected stations include the wrap from the last to the first. Going on to station 1
    // again shows that a second round works like the first.
    for (const auto expected : { 1, 2, 0, 1 })
    {
        const auto from = c().radioStation;
        ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
        tickAt (6000);
        ASSERT_TRUE (c().radioSwitchPending);
        EXPECT_EQ (c().compactPlayer->pendingStationText,
                   c().radioStationAt (from).name + " unavailable - switching to " + c().radioStationAt (expected).name);
        // The deadline is a point on the stepped clock, not a duration: the moment of the failure
        // plus 6500 ms.
        EXPECT_EQ (c().compactPlayer->pendingStationDeadline, (double) steppedNow.load() + 6500.0);

        steppedNow = steppedNow.load() + 6500;
        c().radioFailover();
        EXPECT_EQ (c().radioStation, expected);
    }

    c().setCompactPlayerMode (false);
}

TEST_F (ConsoleRadioTest, TheCompactPlayerStaysInRadioModeWhileAFailedStationWaitsAndCanLeaveIt)
{
    pointStationsAt (IcyTestServer::refusedUrl());
    // A loaded file gives the player times and a title that it could show by mistake while the
    // radio has the deck.
    ASSERT_TRUE (c().engine.deck1Player.loadFile (wav ("under the radio.wav").getFullPathName()));
    c().setCompactPlayerMode (true);
    auto& player = *c().compactPlayer;
    // The player has a clock of its own. It must follow the stepped one, because the deadline it
    // is given for the switch is a time on that clock.
    player.clock = [] { return MillisecondClock::nowHiRes(); };

    // The menu is built anew at each call, so the answer reflects the state at that moment. Item 9
    // is Stop Radio; a menu without it counts as disabled.
    const auto stopRadioEnabled = [&player]
    {
        const auto menu = player.buildRadioMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 9)
                return it.getItem().isEnabled;
        return false;
    };

    c().radioModeOn (0);
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
    tickAt (6000);
    ASSERT_TRUE (c().radioSwitchPending);
    ASSERT_FALSE (c().engine.radioActive.load()) << "the stream is down while the next station waits";

    // The player's timer is run by hand, so its display is known to be up to date when it is read.
    player.timerCallback();
    EXPECT_TRUE (player.radioButton.getToggleState()) << "the console is still in radio mode";
    EXPECT_TRUE (stopRadioEnabled());
    EXPECT_TRUE (player.timeText.isEmpty()) << "not the times of the file under the radio";
    EXPECT_EQ (player.subLine, "RADIO  -  SWITCHING STATION");

    // PLAY during the wait leaves the radio first, as it does while a station plays.
    player.playPausePressed();
    EXPECT_FALSE (c().radioMode);
    EXPECT_FALSE (c().radioSwitchPending);
    EXPECT_TRUE (c().isDeckPlaying (0));

    player.timerCallback();
    EXPECT_FALSE (player.radioButton.getToggleState());
    EXPECT_FALSE (stopRadioEnabled());
    EXPECT_TRUE (player.pendingStationText.isEmpty()) << "no switch is coming any more";
    EXPECT_EQ (player.title, "under the radio");

    // This goes past the old deadline, where a switch that had merely been hidden would still take
    // place.
    steppedNow = steppedNow.load() + 6500;
    c().radioFailover();
    EXPECT_FALSE (c().radioMode) << "nor does one come later";
    EXPECT_TRUE (c().isDeckPlaying (0));
    c().setCompactPlayerMode (false);
}

TEST_F (ConsoleRadioTest, SilenceIsLeftAfterFifteenRenderedSecondsNeverBeforeTheGrace)
{
    IcyTestServer server (stream (0.0f, 40.0), TestStreams::bytesPerSecond, streaming (8.0));
    pointStationsAt (server.url());
    c().radioModeOn (0);

    // More than 18 s are buffered before rendering starts, and the test renders a little over 15
    // s. The silence counted is therefore the station's own and not that of an empty buffer.
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.getBufferedFrames() > (int) rate * 18; }, 30000));

    // 15 s of blocks on a clock that barely moves: the silence alone would fail the station, but
    // the grace holds it.
    juce::AudioBuffer<float> out (2, block);
    const auto render = [&] (double seconds)
    {
        // The division is cut to whole blocks and one is added, so at least the asked-for time is
        // rendered.
        for (int b = 0; b < (int) (seconds * rate / block) + 1; ++b)
        {
            out.clear();
            c().engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        }
    };

    // At 7000 ms the grace is over, but 14 s of silence are less than the 15 s limit, so the
    // station stays.
    render (14.0);
    tickAt (7000);
    EXPECT_FALSE (c().radioSwitchPending) << c().engine.radio.silenceSeconds.load();

    // This brings the silence to about 15.2 s. The clock is then set back to 1000 ms, where the
    // grace still protects the station, and on to 7100 ms, where nothing does.
    render (1.2);
    ASSERT_GE (c().engine.radio.silenceSeconds.load(), 15.0f);
    tickAt (1000);
    EXPECT_FALSE (c().radioSwitchPending) << "never within the first 6 s";
    tickAt (7100);
    EXPECT_TRUE (c().radioSwitchPending);
}

TEST_F (ConsoleRadioTest, ADroppedStreamGetsItsFull25SecondsToComeBack)
{
    // Eight seconds of audio at twice real time: buffered, and dropped late enough to count as a
    // plain end of stream rather than a failed connection.
    auto first = streaming (2.0);
    first.ending = IcyTestServer::Ending::closeAfterAudio;
    first.audioSeconds = 8.0;
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, first);
    NetAudioStream::Settings patient;
    patient.connectTimeoutMs = 40000;
    c().engine.radio.setStreamSettings (patient);
    pointStationsAt (server.url());
    c().radioModeOn (0);

    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connected.load(); }));
    // Changed while the first connection is still up, so that the reconnect after the drop meets a
    // server that does not answer.
    server.setScenario (neverAnswering());
    // This check finds the station connected, and the 25 s are counted from it. It lies beyond 25
    // s from the choice on purpose, so a limit wrongly counted from the choice would fail the
    // station at the next check.
    tickAt (30000);
    EXPECT_FALSE (c().radioSwitchPending);

    // The second connection shows that the radio is trying again. It is then neither connected nor
    // failed, so no refusal can cut the 25 s short.
    ASSERT_TRUE (pumpUntil ([&] { return server.connectionCount() >= 2; }));
    ASSERT_FALSE (c().engine.radio.connected.load());
    ASSERT_FALSE (c().engine.radio.connectFailed.load());

    tickAt (30100);
    EXPECT_FALSE (c().radioSwitchPending) << "the 25 s run from the loss, not from the choice";
    // 55001 is 25001 ms after the check at 30000, but only 24901 after the one at 30100. The limit
    // thus runs from the last check that saw the station connected.
    tickAt (55001);
    EXPECT_TRUE (c().radioSwitchPending);
}

namespace
{
    /** One second of the tone, then three of silence, over and over. */
    juce::MemoryBlock toneWithGaps()
    {
        // The two pieces are encoded separately and joined as bytes, which gives a four-second
        // pattern with sound in its first quarter.
        auto audio = stream (0.5f, 1.0);
        const auto gap = stream (0.0f, 3.0);
        audio.append (gap.getData(), gap.getSize());
        return audio;
    }

    // One troubled or steady station: the audio it sends, what its server does after that, and
    // whether the console is expected to leave it. The audio is a function, so it is encoded only
    // when its test runs.
    struct TroubleCase
    {
        const char* name;
        std::function<juce::MemoryBlock()> audio;
        IcyTestServer::Ending ending;
        bool left;

        // GoogleTest finds this by its argument types and prints the case's name instead of the
        // raw bytes of the struct.
        friend void PrintTo (const TroubleCase& value, std::ostream* out) { *out << value.name; }
    };
}

class ConsoleRadioTrouble : public ConsoleRadioTest, public ::testing::WithParamInterface<TroubleCase> {};

// Four seconds of the station are heard for every four seconds of the clock. A station that
// drops every four seconds, or whose gaps add up to fifteen seconds, is left within the minute,
// though no gap lasts long and every drop plays on from the ring; a steady one never is.
TEST_P (ConsoleRadioTrouble, StationsAreLeftWithinAMinuteOnlyWhileTheyFail)
{
    auto scenario = streaming (8.0);
    scenario.ending = GetParam().ending;
    scenario.audioSeconds = 4.0;
    IcyTestServer server (GetParam().audio(), TestStreams::bytesPerSecond, scenario);
    pointStationsAt (server.url());
    c().radioModeOn (0);

    constexpr double stepMs = 4000.0;
    juce::AudioBuffer<float> out (2, block);
    double leftAt = -1.0;

    // Each step waits for four seconds of audio, renders them and then moves the clock by four
    // seconds, so heard time and clock time keep pace. The loop ends at the first failure, or
    // after 30 steps at 120 s.
    for (double at = stepMs; at <= 120000.0 && leftAt < 0.0; at += stepMs)
    {
        ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.getBufferedFrames() >= (int) (rate * 4.0); }, 30000))
            << "at " << at;

        // Cut to whole blocks, so a step never renders more than the four seconds just waited for
        // and cannot run the buffer dry itself.
        for (int b = 0; b < (int) (rate * 4.0) / block; ++b)
        {
            out.clear();
            c().engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        }

        tickAt (at);
        if (c().radioSwitchPending)
            leftAt = at;
    }

    // For the gaps, 3 s of silence in each step add up to 15 s after five steps, at about 20 s on
    // the clock, which leaves ample room before the minute is over.
    if (GetParam().left)
    {
        EXPECT_GT (leftAt, 0.0) << "never left";
        EXPECT_LE (leftAt, 60000.0);
        EXPECT_EQ (c().deck1Panel->radioStationName, "STATION UNAVAILABLE");
    }
    else
    {
        // The steady station must last the full two minutes on its first connection, or the case
        // would not show that lasting service is left alone.
        EXPECT_LT (leftAt, 0.0) << "left at " << leftAt;
        EXPECT_EQ (c().engine.radio.drops.load(), 0);
        EXPECT_EQ (server.connectionCount(), 1);
    }

    // This holds for all three cases. It shows that a station was left for its repeated trouble
    // and not under the limit for one long silence.
    EXPECT_LT (c().engine.radio.silenceSeconds.load(), 15.0f) << "no single silence was long enough";
}

// The last argument turns each case's name into part of the test's name, so the names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (ConsoleRadio, ConsoleRadioTrouble, ::testing::Values (
    TroubleCase { "DropsEveryFourSeconds", [] { return stream(); }, IcyTestServer::Ending::closeAfterAudio, true },
    TroubleCase { "ThreeSecondGapsInEveryFour", toneWithGaps, IcyTestServer::Ending::keepStreaming, true },
    TroubleCase { "SteadyForTwoMinutes", [] { return stream(); }, IcyTestServer::Ending::keepStreaming, false }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    /** Pixels of a lit segment or peak marker: the meter's low zone and markers are green, its
        wells, unlit segments and scale are dark or grey. */
    int litMeterPixels (const juce::Image& meter)
    {
        int lit = 0;

        // Green must be above 112 and lead red by more than 48. A grey of 128 in every channel
        // passes the first condition but not the second, so a bright scale mark is not counted;
        // blue is not looked at.
        for (int y = 0; y < meter.getHeight(); ++y)
            for (int x = 0; x < meter.getWidth(); ++x)
                if (const auto p = meter.getPixelAt (x, y); p.getGreen() > 0x70 && p.getGreen() > p.getRed() + 0x30)
                    ++lit;

        return lit;
    }
}

TEST_F (ConsoleRadioTest, TheStripMeterFallsToItsFloorWhenTheStreamDiesAndTheOutputIsSilent)
{
    // A quiet station (about -26 dB), then the line drops and never comes back.
    auto dying = streaming (8.0);
    // Twenty seconds at eight times real time: the line drops after about two and a half real
    // seconds.
    dying.ending = IcyTestServer::Ending::closeAfterAudio;
    dying.audioSeconds = 20.0;
    IcyTestServer server (stream (0.05f), TestStreams::bytesPerSecond, dying);
    pointStationsAt (server.url());
    c().setSize (1440, 800);
    c().radioModeOn (0);

    auto& strip = *c().deck1Panel;
    auto& meter = strip.levelMeter;
    // The clock moves by 16 ms and the three timers are run by hand, so the meter's fall is
    // measured in ticks and does not depend on the speed of the machine.
    const auto tickDisplays = [&]
    {
        steppedNow += 16;
        c().timerTick();
        strip.timerCallback();
        meter.timerCallback();
    };

    ASSERT_TRUE (renderUntil ([&] { return c().engine.radioDisplayLevel.load() > 0.01f; })) << "the station is heard";
    // The meter gets 20 ticks to rise. Without proof that it was lit, finding it dark at the end
    // would mean nothing.
    for (int tick = 0; tick < 20; ++tick)
        tickDisplays();
    ASSERT_GT (litMeterPixels (meter.createComponentSnapshot (meter.getLocalBounds())), 0) << "the meter shows the station";

    // Set before the drop is awaited, so that the reconnect cannot bring the station back.
    server.setScenario (neverAnswering());
    ASSERT_TRUE (pumpUntil ([&] { return ! c().engine.radio.connected.load(); }));

    juce::AudioBuffer<float> out (2, block);
    // Renders and checks at once, stopping at the first block that holds any sample other than
    // exact zero.
    const auto renderSilence = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            out.clear();
            c().engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

            if (out.getMagnitude (0, block) != 0.0f)
                return false;
        }

        return true;
    };

    // The deck plays on what the ring still holds of the station, and the crossover and the limiter
    // hold the last of it for a few blocks more.
    const auto silentAfter = [&] { for (int b = 0; b < 5000; ++b) if (renderSilence (1)) return true; return false; };
    // One silent block is enough here. The 5000 blocks are only an upper bound, so a stream that
    // never runs out fails the test instead of hanging it.
    ASSERT_TRUE (silentAfter());

    // About four seconds of digital silence out, with the displays' timers between the blocks.
    for (int b = 0; b < 200; ++b)
    {
        ASSERT_TRUE (renderSilence (1)) << "the output is digital silence once the line is gone";
        tickDisplays();
    }

    // Compared with exact zero on purpose: a level that decays towards the floor without ever
    // reaching it would fail.
    EXPECT_EQ (c().engine.radioDisplayLevel.load(), 0.0f);
    EXPECT_EQ (strip.radioLevel, 0.0f);
    EXPECT_EQ (meter.levelLeft, 0.0f);
    EXPECT_EQ (meter.levelRight, 0.0f);
    EXPECT_EQ (meter.peakLeft, 0.0f);
    EXPECT_EQ (meter.peakRight, 0.0f);

    const auto picture = meter.createComponentSnapshot (meter.getLocalBounds());
    PanelTest::saveScreenshot (picture, "deck-meter-after-the-radio-died.png");
    EXPECT_EQ (litMeterPixels (picture), 0) << "no segment is lit over silence";
}

TEST_F (ConsoleRadioTest, StopRadioWhileTheServerNeverAnswersEndsTheThread)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    NetAudioStream::Settings patient;
    patient.connectTimeoutMs = 40000;
    c().engine.radio.setStreamSettings (patient);
    pointStationsAt (server.url());

    c().radioModeOn (0);
    // Waits until the connection is open, so the stop meets a thread that is really waiting for an
    // answer and not one that is just starting.
    ASSERT_TRUE (pumpUntil ([&] { return server.connectionCount() > 0; }));

    c().radioMenuChosen (MainComponent::stopRadioMenuId);
    // Read straight after the menu choice, with no pumping between, so the choice itself has to
    // see the thread out.
    EXPECT_FALSE (c().engine.radio.isThreadRunning());
    expectFileMode();
}

TEST_F (ConsoleRadioTest, RadioMenuTicksTheStationAndGreysStopRadioWhileOff)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    pointStationsAt (server.url());

    const auto items = [&]
    {
        // A map by item id keeps the checks free of the order in the menu. Separators carry no
        // choice and are left out of the count.
        std::map<int, std::pair<bool, bool>> found;   // id -> enabled, ticked
        const auto menu = c().buildRadioMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                found[it.getItem().itemID] = { it.getItem().isEnabled, it.getItem().isTicked };
        return found;
    };

    auto off = items();
    ASSERT_EQ (off.size(), 4u);
    EXPECT_EQ (off[9], std::make_pair (false, false)) << "Stop Radio greyed while off";
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ (off[id], std::make_pair (true, false));

    // Station ids start at 1 because 0 is what a JUCE menu reports when it is dismissed: id 3
    // therefore means station 2.
    c().radioMenuChosen (3);
    EXPECT_EQ (c().radioStation, 2);
    auto on = items();
    EXPECT_EQ (on[9], std::make_pair (true, false));
    EXPECT_EQ (on[3], std::make_pair (true, true));
    EXPECT_EQ (on[1], std::make_pair (true, false));

    c().radioMenuChosen (0);
    EXPECT_TRUE (c().radioMode) << "dismissal does nothing";

    showOnDesktop();
    // Any visible desktop window other than the console counts as the menu, so no other window may
    // be open at this point.
    const auto menuShown = [this]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* shown = desktop.getComponent (i); shown != console.get() && shown->isVisible())
                return true;
        return false;
    };

    // On a shared X server a new pop-up can lose the focus to the window just shown and close
    // before it is seen; a second click is what a performer would do then.
    bool opened = false;
    for (int click = 0; click < 3 && ! opened; ++click)
    {
        c().radioButton.triggerClick();
        opened = pumpUntil (menuShown);
    }
    EXPECT_TRUE (opened) << "the click opens the menu";
    // The result of a dismissed menu arrives through the message loop, so the loop runs briefly
    // before the radio is checked.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    EXPECT_TRUE (c().radioMode);

    c().radioMenuChosen (9);
    expectFileMode();
}

TEST_F (ConsoleRadioTest, StripAndCompactPlayerStepStationsAndPlayLeavesTheRadio)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    pointStationsAt (server.url());
    auto& strip = *c().deck1Panel;

    c().radioModeOn (0);
    // The steps go from 0 to 1, back to 0 and round to 2, then forward to 0 and back to 2, so both
    // ends of the list are crossed from the strip and from the compact player.
    strip.onNext();
    EXPECT_EQ (c().radioStation, 1);
    strip.onRadioPrevious();
    strip.onRadioPrevious();
    EXPECT_EQ (c().radioStation, 2);
    c().compactNext();
    EXPECT_EQ (c().radioStation, 0);
    c().compactPrevious();
    EXPECT_EQ (c().radioStation, 2);

    c().deck2Panel->onNext();
    EXPECT_EQ (c().radioStation, 2) << "deck 2's NEXT is the playlist's, not the station's";
    EXPECT_TRUE (c().radioMode);

    // Loaded while the radio is on, so that PLAY has a file to start once it has left the radio.
    ASSERT_TRUE (c().engine.deck1Player.loadFile (wav ("one.wav").getFullPathName()));
    strip.onPlay();
    expectFileMode();
    EXPECT_TRUE (c().isDeckPlaying (0));

    // PAUSE leaves the radio as well, since a live station cannot be held.
    c().radioModeOn (1);
    strip.onPause();
    expectFileMode();
}

//==================================================================================================
namespace
{
    // Asks for strong red with little green and blue, which keeps white text and the green of the
    // display from passing as a badge.
    bool isBadgeRed (juce::Colour pixel)  { return pixel.getRed() > 180 && pixel.getGreen() < 70 && pixel.getBlue() < 70; }
}

/** What a performer sees of the radio in each of its states, on the full console and on the
    compact player, against one server that refuses, stalls and then streams. */
class ConsoleRadioLookTest : public ConsoleRadioTest
{
protected:
    void SetUp() override
    {
        ConsoleRadioTest::SetUp();

        // Made once and kept: the compact player reads the engine on its own, shown or not.
        c().setCompactPlayerMode (true);
        c().setCompactPlayerMode (false);
        c().setSize (1440, 800);
        ASSERT_NE (c().compactPlayer, nullptr);
        c().compactPlayer->clock = [] { return MillisecondClock::nowHiRes(); };
    }

    WaveformDisplay& display() { return *c().deck1Panel->waveform; }

    /** The console's and the compact player's timers until the radio view shows the status. */
    bool showsStatus (const juce::String& statusText)
    {
        // Both timers run at every poll because the status is refreshed by them. The stepped clock
        // stands still meanwhile, so even a wait of many seconds cannot reach a failover limit.
        return pumpUntil ([&]
        {
            c().timerTick();
            c().compactPlayer->timerCallback();
            return display().radioStatusText == statusText;
        }, 30000);
    }

    /** Saves both pictures and tells whether each shows a LIVE badge. */
    std::pair<bool, bool> look (const juce::String& state)
    {
        auto& player = *c().compactPlayer;
        // Both displays are brought up to date first, so the two pictures show the same moment.
        c().timerTick();
        player.timerCallback();

        PanelTest::saveScreenshot (c().createComponentSnapshot (c().getLocalBounds()), "console-radio-" + state + ".png");
        PanelTest::saveScreenshot (player.createComponentSnapshot (player.getLocalBounds(), true, 2.0f),
                                   "compact-player-radio-" + state + ".png");

        // Taken at scale 1, unlike the saved picture of the compact player, so that layout
        // coordinates are also pixel coordinates.
        const auto strip = display().createComponentSnapshot (display().getLocalBounds(), true, 1.0f);
        const auto compact = player.createComponentSnapshot (player.getLocalBounds(), true, 1.0f);
        // The point is 12 pixels right of and 13 below the corner of the screen area. It follows
        // the layout of the pill, as the point below follows that of the badge: 18 pixels from the
        // right edge and 12 down. If either is moved, its point must move too.
        const auto pillEdge = player.screenArea.getPosition().translated (10 + 2, 7 + 6);

        return { isBadgeRed (strip.getPixelAt (strip.getWidth() - 8 - 10, 12)),
                 isBadgeRed (compact.getPixelAt (pillEdge.x, pillEdge.y)) };
    }

    void expectNotLive (const juce::String& state, const juce::String& statusText)
    {
        SCOPED_TRACE (state);
        // Taking the pictures also runs the timers, so the fields read below belong to the state
        // that was photographed.
        const auto [badge, pill] = look (state);
        EXPECT_FALSE (badge) << "no LIVE badge while nothing is heard";
        EXPECT_FALSE (pill) << "no LIVE pill while nothing is heard";
        EXPECT_FALSE (display().radioOnAir);
        EXPECT_EQ (display().radioStatusText, statusText);
        EXPECT_FALSE (c().compactPlayer->subLine.startsWith ("ON AIR"));
    }
};

TEST_F (ConsoleRadioLookTest, LiveShowsOnlyWhileTheStationIsHeardAndOtherwiseWhatTheRadioDoes)
{
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, neverAnswering());
    pointStationsAt (server.url());
    c().radioModeOn (0);

    ASSERT_TRUE (showsStatus ("Connecting..."));
    expectNotLive ("connecting", "Connecting...");
    EXPECT_EQ (c().compactPlayer->radioStatusText, "Connecting...");

    Scenario refusing;
    refusing.status = IcyTestServer::Status::notFound;
    // The radio is not switched on again between the scenarios up to the live one: its own
    // reconnects meet each new behaviour of the server.
    server.setScenario (refusing);
    ASSERT_TRUE (showsStatus ("Retrying..."));
    expectNotLive ("retrying", "Retrying...");

    // A second of audio, then a silent line: connected, never reaching the pre-buffer.
    Scenario stalling = streaming (8.0);
    stalling.ending = IcyTestServer::Ending::stallAfterAudio;
    stalling.audioSeconds = 1.0;
    server.setScenario (stalling);
    ASSERT_TRUE (showsStatus ("Buffering..."));
    expectNotLive ("buffering", "Buffering...");
    EXPECT_EQ (c().compactPlayer->subLine, "RADIO  -  Alpha Boys School Radio");

    server.setScenario (streaming (8.0));
    // The console's timer has to run inside the wait, since the on-air flag of the view is brought
    // up to date by it.
    ASSERT_TRUE (pumpUntil ([&] { c().timerTick(); return display().radioOnAir; }, 30000));
    {
        const auto [badge, pill] = look ("live");
        EXPECT_TRUE (badge);
        EXPECT_TRUE (pill);
        EXPECT_TRUE (display().radioStatusText.isEmpty());
        EXPECT_EQ (c().compactPlayer->subLine, "ON AIR  -  Alpha Boys School Radio");
    }

    server.setScenario (refusing);
    // Choosing the same station again opens a new connection, which meets the refusal, and
    // restarts the time from which the 6000 ms below are counted.
    c().radioModeOn (0);
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
    tickAt (6000);
    ASSERT_TRUE (c().radioSwitchPending);

    // The full console says why, as the compact player does, and claims nothing is on air.
    expectNotLive ("failed-over", "STATION UNAVAILABLE");
    EXPECT_EQ (display().titleText, "Alpha Boys School Radio is currently unavailable. We will automatically "
                                    "switch you to Real Roots Radio. We apologize for the inconvenience.");
    EXPECT_EQ (c().compactPlayer->title, "Alpha Boys School Radio unavailable - switching to Real Roots Radio");
    EXPECT_EQ (c().compactPlayer->subLine, "RADIO  -  SWITCHING STATION");
    c().radioModeOff();
}

TEST_F (ConsoleRadioLookTest, ADownStationKeepsItsOwnNameOnTheSupportLinkAndItsStatusInTheStatusLine)
{
    pointStationsAt (IcyTestServer::refusedUrl());
    c().radioModeOn (0);
    c().timerTick();
    // Kept as a picture from before the failure, to be compared pixel by pixel with the same area
    // afterwards. That also catches a change of colour or position which the text alone would not
    // show.
    const auto linkBefore = display().createComponentSnapshot (display().getLocalBounds(), true, 1.0f)
                                .getClippedImage (display().linkButtonArea);
    EXPECT_EQ (display().supportLinkText(), "Support Alpha Boys School Radio");

    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
    tickAt (6000);
    ASSERT_TRUE (c().radioSwitchPending);
    ASSERT_TRUE (showsStatus ("STATION UNAVAILABLE"));

    const auto failed = display().createComponentSnapshot (display().getLocalBounds(), true, 1.0f);
    PanelTest::saveScreenshot (failed, "console-radio-station-down-support-link.png");
    EXPECT_EQ (display().supportLinkText(), "Support Alpha Boys School Radio");
    EXPECT_EQ (display().webPageUrl, c().radioStations[0].webPageUrl) << "the link leads to the station that is down";
    EXPECT_EQ (c().deck1Panel->fileNameLabel.getText(), "STATION UNAVAILABLE") << "the status stays in the status line";

    const auto linkAfter = failed.getClippedImage (display().linkButtonArea);
    int differing = 0;
    for (int y = 0; y < linkAfter.getHeight(); ++y)
        for (int x = 0; x < linkAfter.getWidth(); ++x)
            differing += linkAfter.getPixelAt (x, y) != linkBefore.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "the link reads as it did while the station was up";

    // The next station brings its own name.
    steppedNow = (std::uint32_t) (c().radioStartedAt + 6000 + 6500);
    c().radioFailover();
    EXPECT_EQ (display().supportLinkText(), "Support " + c().radioStations[1].name);
    c().radioModeOff();
}

TEST_F (ConsoleRadioLookTest, ADownStationWithoutANameIsSupportedAsTheStation)
{
    // Emptied before the radio comes on, so the view never receives a name that it could go on
    // showing.
    c().radioStations[0].name = {};
    pointStationsAt (IcyTestServer::refusedUrl());
    c().radioModeOn (0);
    EXPECT_EQ (display().supportLinkText(), "Support the Station");

    ASSERT_TRUE (pumpUntil ([&] { return c().engine.radio.connectFailed.load(); }));
    tickAt (6000);
    ASSERT_TRUE (c().radioSwitchPending);
    EXPECT_EQ (display().supportLinkText(), "Support the Station");
    c().radioModeOff();
}

// A station's title that is no UTF-8 reaches the strip whole, one Windows-1252 character per byte, while the
// station stays on air. The overlong NUL is where a lax reader would end its string, and the 4 KB
// of the station's address behind it what that reader would copy past the end.
TEST_F (ConsoleRadioLookTest, ATitleThatIsNotUtf8IsShownWholeOnTheStrip)
{
    // The bytes 93, 94 and 96 are continuation bytes with no lead byte, which UTF-8 forbids. A hex
    // escape takes in every hex digit that follows it, so the space before "Dub" is needed:
    // without it the D would become part of the escape.
    const std::string title = "\x93King Tubby\x94 \xc0\x80 Dub \x96 Fi Gwan";
    Scenario scenario = streaming (8.0);
    scenario.rawHeaderLines = "icy-name: Dub\xc0\x80" + std::string (4000, 'N') + "\r\n";
    scenario.rawMetadata = "StreamTitle='" + title + "';StreamUrl='http://dub.example/" + std::string (4000, 'A') + "';";
    IcyTestServer server (stream(), TestStreams::bytesPerSecond, scenario);
    pointStationsAt (server.url());
    c().radioModeOn (0);

    // The expected text is made from the same bytes, so the comparison covers the whole title,
    // including what follows the overlong NUL.
    const auto expected = IcyTestServer::windows1252 (title);
    // Both conditions must hold in the same poll: the title arrives inside the stream and may come
    // before or after the station counts as on air.
    ASSERT_TRUE (pumpUntil ([&] { c().timerTick(); return display().radioOnAir && display().titleText == expected; }, 30000))
        << display().titleText;
    EXPECT_EQ (c().deck1Panel->radioTitle, expected);

    const auto [badge, pill] = look ("windows1252-title");
    EXPECT_TRUE (badge) << "the station is still on air";
    // A single connection shows that the odd header and title were taken in without dropping the
    // stream.
    EXPECT_EQ (server.connectionCount(), 1);
    c().radioModeOff();
}
