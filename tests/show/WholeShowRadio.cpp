#include "WholeShow.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/deck/WaveformDisplay.h"
#include "platform/EncodedFixtures.h"
#include "platform/IcyTestServer.h"
#include "platform/MillisecondClock.h"
#include "support/TestWav.h"

namespace
{
    // Two stations of our own, each a tone no deck plays (nor any harmonic of theirs).
    constexpr double firstStationTone = 740.0;
    constexpr double secondStationTone = 1250.0;
    constexpr int streamBytesPerSecond = 192000 / 8;   // the encoder's bit rate
    const juce::String firstStationTitle = "King Tubby Meets the Show - 740 Hz";
    const juce::String secondStationName = "Show Relay";

    /** An MP3 of a tone as a radio serves it, looped byte by byte. */
    juce::MemoryBlock toneStream (double frequency)
    {
        constexpr double rate = 44100.0;   // the radio converts it to the device's rate
        const auto audio = TestWav::render ({ TestWav::Shape::sine, frequency, 0.4f }, 2, (int) (20.0 * rate), rate);
        const auto file = EncodedFixtures::write (TestEnvironment::makeTempFolder ("show-radio"),
                                                  "Station " + juce::String (frequency, 0), ".mp3", audio, rate,
                                                  "plain frames, to loop");
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << "the station's MP3 is encoded";
        return bytes;
    }

    IcyTestServer::Scenario playing (const juce::String& icyName, const juce::String& title)
    {
        IcyTestServer::Scenario scenario;
        scenario.icyName = icyName;
        scenario.metadata = title.isNotEmpty() ? "StreamTitle='" + title + "';" : juce::String();
        scenario.metaInt = 8192;
        scenario.speed = 4.0;
        return scenario;
    }

    /** The console's clock, running with the real one but able to jump ahead, so that the radio's
        time limits pass without the show waiting them out. */
    std::atomic<std::uint32_t> clockLead { 0 };
    std::uint32_t leadingClock() { return juce::Time::getMillisecondCounter() + clockLead.load(); }

    struct LeadingClock
    {
        LeadingClock()  { clockLead = 0; MillisecondClock::setSource (leadingClock); }
        ~LeadingClock() { MillisecondClock::setSource (nullptr); clockLead = 0; }
        void jump (double milliseconds) { clockLead += (std::uint32_t) std::ceil (juce::jmax (0.0, milliseconds)); }
    };

    bool menuShown (juce::Component& window)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* shown = desktop.getComponent (i); shown != &window && shown->isVisible()
                                                        && dynamic_cast<juce::TopLevelWindow*> (shown) == nullptr
                                                        && dynamic_cast<juce::TooltipWindow*> (shown) == nullptr)
                return true;
        return false;
    }

    /** RADIO clicked through the window until its menu shows, then the menu closed again: its
        result goes to the console's named method. A pop-up that loses the focus at once closes
        before it is seen; a performer clicks again then. */
    bool openStationMenu (juce::Button& radioButton, juce::Component& window)
    {
        bool opened = false;
        for (int click = 0; click < 3 && ! opened; ++click)
        {
            if (! PanelTest::clickThroughWindow (radioButton))
                return false;
            opened = pumpMessagesUntil ([&] { return menuShown (window); });
        }
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (50);
        return opened;
    }
}

void WholeShow::radioPlayedThenFailedOver()
{
    auto& radio = engine().radio;
    auto& deck1 = *console().deck1Panel;
    const bool decksPlayedBefore[] { deckPlays (0), deckPlays (1) };

    IcyTestServer secondServer (toneStream (secondStationTone), streamBytesPerSecond, playing (secondStationName, {}));
    auto firstServer = std::make_unique<IcyTestServer> (toneStream (firstStationTone), streamBytesPerSecond,
                                                        playing ("Show Sound System", firstStationTitle));
    auto& stations = console().radioStations;
    stations[0].streamUrl = firstServer->url();
    stations[1].streamUrl = secondServer.url();
    stations[2].streamUrl = IcyTestServer::refusedUrl();
    LeadingClock clock;

    // RADIO opens the station menu; the performer picks the first station.
    EXPECT_TRUE (openStationMenu (console().radioButton, window())) << "RADIO opens the station menu";
    console().radioMenuChosen (1);

    ASSERT_TRUE (console().radioMode);
    EXPECT_EQ (console().radioButton.getButtonText(), "RADIO ON");
    EXPECT_TRUE (deck1.radioMode);
    EXPECT_EQ (deck1.fileNameLabel.getText(), stations[0].name);
    ASSERT_TRUE (pumpUntil ([&] { return firstServer->connectionCount() > 0; })) << "the console calls the station";
    // The server counts a connection once it accepts it and reads the request after.
    ASSERT_TRUE (pumpUntil ([&] { return firstServer->lastRequest().isNotEmpty(); })) << "the console asks for the stream";
    EXPECT_TRUE (firstServer->lastRequest().contains ("Icy-MetaData: 1"));

    // The decks brake in vinyl stop mode; the brake's falling pitch is over before the radio is measured.
    ASSERT_TRUE (pumpUntil ([this] { return ! deckPlays (0) && ! deckPlays (1) && ! engine().deck1Stopping.load()
                                            && ! engine().deck2Stopping.load(); })) << "radio stops the decks";
    EXPECT_TRUE (toneRisesAbove (firstStationTone, -30.0)) << "the station's tone is heard";
    EXPECT_TRUE (toneFallsBelow (330.0, -60.0)) << "deck 2 braked to a stop";
    EXPECT_TRUE (pumpUntil ([&] { return deck1.radioTitle == firstStationTitle; }))
        << "the stream's title reaches the strip: " << deck1.radioTitle;
    ASSERT_NE (deck1.waveform, nullptr);
    EXPECT_EQ (deck1.waveform->titleText, firstStationTitle) << "the title is shown on the waveform display";
    EXPECT_TRUE (deck1.waveform->radioMode);
    EXPECT_FALSE (console().radioSwitchPending);
    const auto firstLevels = levels ({ firstStationTone, 220.0, 330.0 });
    screenshot ("08_radio");

    // The station goes off the air: what was buffered plays out while the streamer retries, the
    // notice waits for the grace of a new station, and the next station follows 6.5 s after it.
    firstServer.reset();
    ASSERT_TRUE (pumpUntil ([&] { return radio.connectFailed.load(); })) << "the streamer finds the station gone";
    const auto failedAfterMs = MillisecondClock::nowHiRes() - console().radioStartedAt;
    if (failedAfterMs < 5000.0)
    {
        // A held-up message loop can come back from the pause past the 6 s: only a look taken
        // within them says anything (the console's own timer runs on this thread).
        pumpFor (300);
        if (MillisecondClock::nowHiRes() - console().radioStartedAt < 6000.0)
            EXPECT_FALSE (console().radioSwitchPending) << "a station is never left within its first 6 s";
    }
    EXPECT_TRUE (toneFallsBelow (firstStationTone, -60.0)) << "nothing left of the dead station plays";
    clock.jump (6000.0 - (MillisecondClock::nowHiRes() - console().radioStartedAt));
    ASSERT_TRUE (pumpUntil ([this] { return console().radioSwitchPending; })) << "the failure is announced";

    EXPECT_TRUE (console().radioMode);
    EXPECT_EQ (deck1.radioStationName, "STATION UNAVAILABLE");
    EXPECT_EQ (deck1.fileNameLabel.getText(), "STATION UNAVAILABLE");
    const auto notice = stations[0].name + " is currently unavailable. We will automatically switch you to "
                      + stations[1].name + ". We apologize for the inconvenience.";
    EXPECT_EQ (deck1.radioTitle, notice);
    EXPECT_EQ (deck1.waveform->titleText, notice);
    pumpFor (500);
    EXPECT_EQ (console().radioStation, 0) << "the next station waits its 6.5 s";
    EXPECT_EQ (secondServer.connectionCount(), 0);
    const auto switchingLevels = levels ({ firstStationTone, secondStationTone });
    screenshot ("08_station_unavailable");

    clock.jump (6500.0);
    ASSERT_TRUE (pumpUntil ([this] { return console().radioStation == 1 && ! console().radioSwitchPending; }))
        << "the next station starts";
    EXPECT_TRUE (toneRisesAbove (secondStationTone, -30.0)) << "the next station's tone is heard";
    EXPECT_TRUE (pumpUntil ([&] { return deck1.radioTitle == secondStationName; }))
        << "the strip shows the station's own name: " << deck1.radioTitle;
    EXPECT_EQ (deck1.fileNameLabel.getText(), stations[1].name);
    EXPECT_EQ (deck1.radioTickerText, stations[1].tickerText);
    const auto secondLevels = levels ({ firstStationTone, secondStationTone });
    screenshot ("08_after_failover");

    // Stop Radio from the same menu; deck 1 plays files again and the show goes on with the decks.
    EXPECT_TRUE (openStationMenu (console().radioButton, window()));
    console().radioMenuChosen (MainComponent::stopRadioMenuId);

    EXPECT_FALSE (console().radioMode);
    EXPECT_FALSE (engine().radioActive.load());
    EXPECT_FALSE (radio.isThreadRunning());
    EXPECT_EQ (console().radioButton.getButtonText(), "RADIO");
    EXPECT_FALSE (deck1.radioMode);
    EXPECT_FALSE (deck1.waveform->radioMode);
    EXPECT_EQ (deck1.fileNameLabel.getText(), juce::File (engine().deck1Player.filePath).getFileName());
    EXPECT_TRUE (toneFallsBelow (secondStationTone, -60.0)) << "the radio is silent";

    stations = MainComponent::defaultRadioStations();
    for (int deck = 0; deck < 2; ++deck)
    {
        if (! decksPlayedBefore[deck])
            continue;
        auto& strip = deck == 0 ? deck1 : *console().deck2Panel;
        ASSERT_TRUE (strip.playButton.isShowing()) << "deck " << deck + 1;
        ASSERT_TRUE (PanelTest::clickThroughWindow (strip.playButton));
        EXPECT_TRUE (pumpUntil ([&] { return deckPlays (deck); })) << "deck " << deck + 1 << " plays again";
    }
    pumpFor (500);

    log.step ("8 radio: first station " + firstLevels + ", title \"" + firstStationTitle + "\"; station gone after "
              + juce::String (failedAfterMs / 1000.0, 1) + " s, switching: "
              + switchingLevels + "; after the failover " + secondLevels + "; radio off, decks: "
              + levels ({ 220.0, 330.0 }));
    screenshot ("08_file_mode");
}
