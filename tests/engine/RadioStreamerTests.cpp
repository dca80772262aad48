#include "engine/RadioStreamer.h"

#include "platform/IcyTestServer.h"
#include "platform/TestStreams.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>

namespace
{
    using Server = IcyTestServer;
    using Scenario = IcyTestServer::Scenario;

    constexpr double engineRate = 48000.0;
    constexpr int generousMs = 20000;

    NetAudioStream::Settings quickSettings()
    {
        NetAudioStream::Settings settings;
        settings.connectTimeoutMs = 2000;
        settings.readTimeoutMs = 1500;
        return settings;
    }

    TestWav::Signal toneSignal (float amplitude = 0.5f)
    {
        return { amplitude > 0.0f ? TestWav::Shape::sine : TestWav::Shape::silence, 1000.0, amplitude };
    }

    juce::MemoryBlock toneStream (int channels = 2, double rate = 44100.0, float amplitude = 0.5f)
    {
        return TestStreams::encode (toneSignal (amplitude), channels, 20.0, rate);
    }

    /** The tone's level in the stream itself, decoded by JUCE's own MP3 reader: the encoder
        quantises a pure tone a few per cent below the level it was given. */
    double encodedToneLevel (int channels = 2, double rate = 44100.0)
    {
        const auto decoded = TestWav::read (TestStreams::encodeToFile (toneSignal(), channels, 20.0, rate));
        return SignalMeter::toneLevel (decoded, 0, 1000.0, rate, (int) rate, (int) rate * 2);
    }

    Scenario scenarioWith (double speed, Server::Ending ending = Server::Ending::keepStreaming, double seconds = 0.0)
    {
        Scenario scenario;
        scenario.speed = speed;
        scenario.ending = ending;
        scenario.audioSeconds = seconds;
        return scenario;
    }

    std::unique_ptr<RadioStreamer> makeRadio (const NetAudioStream::Settings& settings = quickSettings())
    {
        auto radio = std::make_unique<RadioStreamer>();
        radio->prepare (engineRate);
        radio->setStreamSettings (settings);
        return radio;
    }

    void tuneIn (RadioStreamer& radio, const juce::String& url, const juce::String& name = "Test Station")
    {
        radio.setStation (url, name, "http://127.0.0.1/about");
        radio.start();
    }

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = generousMs)
    {
        const auto end = nowMs() + timeoutMs;
        while (! condition())
        {
            if (nowMs() > end)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    juce::AudioBuffer<float> pull (RadioStreamer& radio, int frames, int channels = 2)
    {
        juce::AudioBuffer<float> block (channels, frames);
        block.clear();
        radio.pullAudio (block, 0, frames);
        return block;
    }

    bool isSilent (const juce::AudioBuffer<float>& block)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            if (block.getMagnitude (channel, 0, block.getNumSamples()) != 0.0f)
                return false;
        return true;
    }

    /** Pulls blocks like an audio callback until destroyed, and counts the blocks that carried sound. */
    class PullingConsumer
    {
    public:
        explicit PullingConsumer (RadioStreamer& radioToPull, int pauseMs = 5)
            : radio (radioToPull), thread ([this, pauseMs]
              {
                  juce::AudioBuffer<float> block (2, 480);
                  while (! stopping.load())
                  {
                      radio.pullAudio (block, 0, block.getNumSamples());
                      if (block.getMagnitude (0, 0, block.getNumSamples()) > 0.01f)
                          ++audible;
                      if (pauseMs > 0)
                          std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
                      else
                          std::this_thread::yield();
                  }
              })
        {
        }

        ~PullingConsumer()
        {
            stopping.store (true);
            thread.join();
        }

        int audibleBlocks() const { return audible.load(); }

    private:
        RadioStreamer& radio;
        std::atomic<bool> stopping { false };
        std::atomic<int> audible { 0 };
        std::thread thread;
    };
}

//==============================================================================
TEST (RadioStreamer, SilentUntilThreeSecondsAreBufferedThenPlaysTheToneAtEngineRate)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (2.0));
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return radio->connected.load(); }));

    int silentPulls = 0;
    const auto giveUpAt = nowMs() + generousMs;
    while (! radio->buffered.load())
    {
        ASSERT_LT (nowMs(), giveUpAt) << "never buffered";
        const auto block = pull (*radio, 480);
        if (! radio->buffered.load())   // it was not buffered during the whole pull
        {
            ASSERT_TRUE (isSilent (block));
            EXPECT_EQ (radio->silenceSeconds.load(), 0.0f);
            ++silentPulls;
        }
        juce::Thread::sleep (5);
    }

    EXPECT_GT (silentPulls, 0);
    EXPECT_GE (radio->getBufferedFrames(), 144000);

    const auto streamLevel = encodedToneLevel();
    EXPECT_NEAR (streamLevel, 0.5, 0.5 * 0.06);
    const auto expected = 0.7 * streamLevel;

    const auto audio = pull (*radio, 96000);
    const auto measured = 24000, span = 72000;   // past the encoder's lead-in
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* samples = audio.getReadPointer (channel, measured);
        EXPECT_NEAR (SignalMeter::toneLevel (samples, span, 1000.0, engineRate), expected, expected * 0.02);
        EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (samples, span, engineRate), 1000.0, 2.0);
    }
    EXPECT_TRUE (SignalMeter::allFinite (audio));
    EXPECT_GT (radio->peakLevel.load(), 0.0f);
    EXPECT_EQ (radio->silenceSeconds.load(), 0.0f);

    // A one-channel destination gets both channels at the same level, not twice the gain.
    const auto mono = pull (*radio, 9600, 1);
    EXPECT_NEAR (SignalMeter::toneLevel (mono, 0, 1000.0, engineRate), expected, expected * 0.02);
}

struct StreamShape
{
    const char* name;
    int channels;
    double sampleRate;

    friend void PrintTo (const StreamShape& value, std::ostream* out) { *out << value.name; }
};

class RadioStreamerShapes : public ::testing::TestWithParam<StreamShape> {};

TEST_P (RadioStreamerShapes, PlaysAtTheRightPitchOnBothChannels)
{
    const auto& shape = GetParam();
    Server server (toneStream (shape.channels, shape.sampleRate), TestStreams::bytesPerSecond, scenarioWith (4.0));
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    const auto audio = pull (*radio, 96000);

    const auto expected = 0.7 * encodedToneLevel (shape.channels, shape.sampleRate);
    const auto* left = audio.getReadPointer (0, 24000);
    const auto* right = audio.getReadPointer (1, 24000);
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (left, 72000, engineRate), 1000.0, 2.0);
    EXPECT_NEAR (SignalMeter::toneLevel (left, 72000, 1000.0, engineRate), expected, expected * 0.03);

    if (shape.channels == 1)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << "at " << i;
    else
        EXPECT_NEAR (SignalMeter::toneLevel (right, 72000, 1000.0, engineRate), expected, expected * 0.03);
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerShapes, ::testing::Values (
    StreamShape { "Mono44k", 1, 44100.0 },
    StreamShape { "Stereo22k", 2, 22050.0 },
    StreamShape { "Mono22k", 1, 22050.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RadioStreamer, SilenceSecondsGrowOnlyWhileBufferedAudioIsSilent)
{
    Server server (toneStream (2, 44100.0, 0.0f), TestStreams::bytesPerSecond, scenarioWith (4.0));
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    for (int block = 0; block < 100; ++block)
        pull (*radio, 480);

    EXPECT_NEAR (radio->silenceSeconds.load(), 1.0f, 0.001f);
    EXPECT_LT (radio->peakLevel.load(), 0.001f);
}

// Station texts are replaced on the message thread while other threads copy them: every copy
// must be one whole station, never a mix or a freed string.
TEST (RadioStreamer, StationTextsAreReplacedWholeWhileOthersReadThem)
{
    auto radio = std::make_unique<RadioStreamer>();
    const juce::String names[] = { "Alpha Boys School Radio", "Real Roots Radio" };
    const juce::String pages[] = { "https://alpha.example/page", "https://roots.example/page" };
    std::atomic<bool> done { false };
    radio->setStation ("http://127.0.0.1:9/0", names[0], pages[0]);

    std::thread writer ([&]
    {
        // Fresh copies, so that every replaced string is freed at once.
        for (int i = 0; i < 20000; ++i)
            radio->setStation ("http://127.0.0.1:9/" + juce::String (i % 2),
                               juce::String (names[i % 2].toRawUTF8()), juce::String (pages[i % 2].toRawUTF8()));
        done.store (true);
    });

    int mismatches = 0;
    while (! done.load())
    {
        const auto name = radio->getStationName();
        const auto page = radio->getWebPageUrl();
        if ((name != names[0] && name != names[1]) || (page != pages[0] && page != pages[1]))
            ++mismatches;
    }
    writer.join();

    EXPECT_EQ (mismatches, 0);
}

TEST (RadioStreamer, PullAudioNeverAllocates)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (4.0));
    auto radio = makeRadio();
    juce::AudioBuffer<float> block (2, 512);

    {
        AllocationGuard guard;
        radio->pullAudio (block, 0, 512);   // idle
    }

    tuneIn (*radio, server.url());
    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));

    {
        AllocationGuard guard;
        for (int i = 0; i < 200; ++i)
            radio->pullAudio (block, 0, 512);
    }
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.1f);
}

//==============================================================================
struct TextCase
{
    const char* name;
    const char* icyName;
    const char* expectedName;

    friend void PrintTo (const TextCase& value, std::ostream* out) { *out << value.name; }
};

class RadioStreamerTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P (RadioStreamerTexts, ShowConnectingThenTheNameThenTheTitle)
{
    Scenario scenario = scenarioWith (8.0);
    scenario.icyName = GetParam().icyName;
    scenario.responseDelayMs = 400;
    scenario.metadata = "StreamTitle='Artist - Song';";
    scenario.metadataFromBlock = 12;   // after the headers have been read
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    juce::StringArray seen;
    waitFor ([&]
    {
        const auto text = radio->getDisplayText();
        if (text.isNotEmpty() && (seen.isEmpty() || seen[seen.size() - 1] != text))
            seen.add (text);
        return text == "Artist - Song";
    });

    EXPECT_TRUE (server.lastRequest().contains ("Icy-MetaData: 1"));

    seen.removeString ("Buffering...");   // replaced by the name as soon as the headers are read
    EXPECT_EQ (seen, juce::StringArray ({ "Connecting...", GetParam().expectedName, "Artist - Song" }))
        << seen.joinIntoString (" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerTexts, ::testing::Values (
    TextCase { "WithIcyName", "Dub Station FM", "Dub Station FM" },
    TextCase { "WithoutIcyName", "", "Test Station" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RadioStreamer, AStationWithoutIcyNameShowsItsOwnNameAfterOneWithIt)
{
    Scenario named = scenarioWith (8.0);
    named.icyName = "Dub Station FM";
    Server first (toneStream(), TestStreams::bytesPerSecond, named);
    Server second (toneStream(), TestStreams::bytesPerSecond, scenarioWith (8.0));

    auto radio = makeRadio();
    tuneIn (*radio, first.url(), "First Station");
    ASSERT_TRUE (waitFor ([&] { return radio->getDisplayText() == "Dub Station FM"; }));
    radio->stop();

    tuneIn (*radio, second.url(), "Second Station");
    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    EXPECT_EQ (radio->getDisplayText(), "Second Station");
}

// Bytes that are not UTF-8 are shown one Windows-1252 character each, the overlong NUL with the 4 KB behind it
// included, and the station's sound plays on around them.
TEST (RadioStreamer, ANameAndATitleThatAreNotUtf8ShowAsWindows1252WhileTheStationPlaysOn)
{
    const std::string overlongNul ("\xc0\x80"), tail (4000, 'A');
    const auto name = "Dub" + overlongNul + " Station";
    const auto title = "King Tubby " + overlongNul + tail;

    Scenario scenario = scenarioWith (8.0);
    scenario.rawHeaderLines = "icy-name: " + name + "\r\n";
    scenario.rawMetadata = "StreamTitle='" + title + "';";
    scenario.metadataFromBlock = 12;   // after the headers have been read
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto radio = makeRadio();
    PullingConsumer consumer (*radio);
    tuneIn (*radio, server.url());

    juce::StringArray seen;
    EXPECT_TRUE (waitFor ([&]
    {
        const auto text = radio->getDisplayText();
        if (text.isNotEmpty() && (seen.isEmpty() || seen[seen.size() - 1] != text))
            seen.add (text);
        return text == Server::windows1252 (title);
    }));

    seen.removeString ("Buffering...");
    juce::StringArray expected ("Connecting...");
    expected.add (Server::windows1252 (name));
    expected.add (Server::windows1252 (title));
    EXPECT_EQ (seen, expected)
        << seen.joinIntoString (" | ").substring (0, 200);

    const auto audibleBefore = consumer.audibleBlocks();
    EXPECT_TRUE (waitFor ([&] { return consumer.audibleBlocks() > audibleBefore + 50; }));
    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::onAir);
    EXPECT_EQ (server.connectionCount(), 1) << "the station played on without a new connection";
}

// What a station sends as its title, and what the deck shows of it: Windows-1252 when the bytes
// are not UTF-8 and read as that code page, else UTF-8 with a replacement for each bad sequence;
// never a control character, whatever the encoding.
TEST (RadioStreamer, TitlesInOtherEncodingsShowWithoutControlCharacters)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    const struct { const char* what; std::string title; juce::String shown; } cases[] {
        { "Windows-1252 quotes, dash, euro", "\x93" "Dub Plate\x94 \x96 \x80" "5",
          utf8 ("\xe2\x80\x9c" "Dub Plate\xe2\x80\x9d \xe2\x80\x93 \xe2\x82\xac" "5") },
        { "escape, line break, bytes that are neither", "Dub\x1b[2J\r\nPlate \xe9\x81",
          utf8 ("Dub[2J  Plate \xef\xbf\xbd") },
        { "UTF-8 with C1 and DEL", "\xc2\x9b" "31mRoots\x7f Rock \xe2\x9c\x93", utf8 ("31mRoots Rock \xe2\x9c\x93") },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        Scenario scenario = scenarioWith (8.0);
        scenario.icyName = "Dub Station FM";
        scenario.rawMetadata = "StreamTitle='" + k.title + "';";
        Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

        auto radio = makeRadio();
        tuneIn (*radio, server.url());
        EXPECT_TRUE (waitFor ([&] { return radio->getDisplayText() == k.shown; })) << radio->getDisplayText();
    }
}

// A line closed in the middle of a block of 255 sixteens is a station that ended: it is called
// again, and nothing of the cut block is shown.
TEST (RadioStreamer, ALongestNameStaysShownAcrossATitleCutShortByTheServer)
{
    const auto value = std::string ((size_t) IcyResponse::longestHeaderLine - 12, 'N') + "\xc0\x80";

    Scenario scenario = scenarioWith (8.0, Server::Ending::closeInMetadata);
    scenario.rawHeaderLines = "icy-name: " + value + "\r\n";
    scenario.metaInt = 1 << 18;   // sixteen seconds of audio before the block: the radio goes on air first
    scenario.cutMetadataBlock = "\xff" "StreamTitle='\xc0\x80" "Cut";
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto radio = makeRadio();
    PullingConsumer consumer (*radio);
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    EXPECT_EQ (radio->getDisplayText(), Server::windows1252 (value));
    ASSERT_TRUE (waitFor ([&] { return server.connectionCount() >= 2 && radio->buffered.load(); }));
    EXPECT_EQ (radio->getDisplayText(), Server::windows1252 (value));
    EXPECT_FALSE (radio->connectFailed.load()) << "it played long enough to count as a good connection";
}

class RadioStreamerIgnoredTitles : public ::testing::TestWithParam<const char*> {};

TEST_P (RadioStreamerIgnoredTitles, LeaveTheTextUnchanged)
{
    Scenario scenario = scenarioWith (8.0);
    scenario.icyName = "Dub Station FM";
    scenario.rawMetadata = GetParam();
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto radio = makeRadio();
    tuneIn (*radio, server.url());
    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));

    // Long enough for several title checks at eight times real time.
    const auto end = nowMs() + 3000;
    while (nowMs() < end)
    {
        ASSERT_EQ (radio->getDisplayText(), "Dub Station FM");
        juce::Thread::sleep (10);
    }
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerIgnoredTitles,
                          ::testing::Values ("StreamTitle='Broken", "StreamTitle='';", "StreamTitle='   ';",
                                             "StreamTitle='\xc0\x80" "Broken", "StreamTitle=\xc0\xa7\xc0\x80';"),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });

//==============================================================================
TEST (RadioStreamer, FailedConnectionShowsRetryingAndTriesAgainAfterThreeSeconds)
{
    auto radio = makeRadio();
    tuneIn (*radio, Server::refusedUrl());

    ASSERT_TRUE (waitFor ([&] { return radio->connectFailed.load(); }));
    EXPECT_EQ (radio->getDisplayText(), "Retrying...");
    EXPECT_FALSE (radio->connected.load());
    radio->stop();

    Scenario notFound;
    notFound.status = Server::Status::notFound;
    Server server (toneStream(), TestStreams::bytesPerSecond, notFound);
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return server.connectionCount() >= 2; }));
    const auto times = server.connectionTimes();
    EXPECT_GT (times[1] - times[0], 2800.0);
    EXPECT_LT (times[1] - times[0], 8000.0);
    EXPECT_TRUE (radio->connectFailed.load());
}

// The server closes the line after every four seconds of its stream. The consumer pulls as fast as
// it can while the ring holds half a second, and not below, so the ring always holds more than a
// reconnect takes: every
// block it pulls after the first sound must be the station's, save the encoder's few quiet
// milliseconds at the start of each connection.
TEST (RadioStreamer, AReconnectToTheSameStationPlaysOnFromTheRingAndJoinsTheNewAudio)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (8.0, Server::Ending::closeAfterAudio, 4.0));
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    constexpr int blockFrames = 480, drops = 6;
    int heardBlocks = 0, quietBlocks = 0, shortPulls = 0, rebufferings = 0;
    juce::AudioBuffer<float> block (2, blockFrames);

    ASSERT_TRUE (waitFor ([&]
    {
        if (radio->drops.load() >= drops)
            return true;

        for (int pulls = 0; pulls < 100 && radio->getBufferedFrames() >= (int) engineRate / 2; ++pulls)
        {
            const auto wasBuffered = radio->buffered.load();
            radio->pullAudio (block, 0, blockFrames);
            const auto heard = block.getMagnitude (0, 0, blockFrames) > 0.01f;

            if (heardBlocks > 0 || heard)
            {
                rebufferings += wasBuffered ? 0 : 1;
                shortPulls += radio->starved.load() ? 1 : 0;
                (heard ? heardBlocks : quietBlocks)++;
            }
        }
        return false;
    }, 60000));

    EXPECT_EQ (rebufferings, 0) << "the ring was never flushed nor filled again";
    EXPECT_EQ (shortPulls, 0);
    EXPECT_LE (quietBlocks, 4 * drops) << "of " << heardBlocks << " blocks";
    EXPECT_GT (heardBlocks * blockFrames, (int) (engineRate * 4.0 * (drops - 1)));
    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::onAir);
    EXPECT_FALSE (radio->connectFailed.load()) << "a drop after seconds of play is no failed connection";

    // Left to run dry, the ring waits for its whole pre-buffer before it plays again.
    server.setScenario (scenarioWith (1.0, Server::Ending::neverAnswer));
    ASSERT_TRUE (waitFor ([&] { radio->pullAudio (block, 0, blockFrames); return ! radio->buffered.load(); }));
    EXPECT_NE (radio->getStatus(), RadioStreamer::Status::onAir);
    EXPECT_TRUE (isSilent (pull (*radio, blockFrames)));
}

namespace
{
    /** Pulls like an audio device running `speed` times faster than real time, and counts what it
        heard: blocks of sound, quiet blocks and pulls that found the ring short. */
    class PacedConsumer
    {
    public:
        PacedConsumer (RadioStreamer& radioToPull, double speedToKeep)
            : radio (radioToPull), speed (speedToKeep), thread ([this] { run(); })
        {
        }

        ~PacedConsumer()
        {
            stopping.store (true);
            thread.join();
        }

        int heardBlocks() const  { return heard.load(); }
        int quietBlocks() const  { return quiet.load(); }
        int shortPulls() const   { return shortOnes.load(); }

    private:
        void run()
        {
            constexpr int blockFrames = 480;
            juce::AudioBuffer<float> block (2, blockFrames);
            const auto start = nowMs();
            double pulled = 0.0;

            while (! stopping.load())
            {
                const auto due = (nowMs() - start) * 0.001 * speed * engineRate;
                for (; pulled + blockFrames <= due && ! stopping.load(); pulled += blockFrames)
                {
                    radio.pullAudio (block, 0, blockFrames);
                    const auto sound = block.getMagnitude (0, 0, blockFrames) > 0.01f;
                    if (heard.load() == 0 && ! sound)
                        continue;   // still before the station was first heard

                    ++(sound ? heard : quiet);
                    if (radio.starved.load())
                        ++shortOnes;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        RadioStreamer& radio;
        const double speed;
        std::atomic<bool> stopping { false };
        std::atomic<int> heard { 0 }, quiet { 0 }, shortOnes { 0 };
        std::thread thread;
    };

    struct StallCase
    {
        const char* name;
        Server::Ending ending;
        double stallSeconds;

        friend void PrintTo (const StallCase& value, std::ostream* out) { *out << value.name; }
    };
}

class RadioStreamerBridgedStalls : public ::testing::TestWithParam<StallCase> {};

// The station and the deck run at twice real time, and the server sends five seconds at once on
// each connection, as stations do: the ring holds about five seconds when the line stalls after
// eight. The full read time-out would leave the deck silent; the stall watch, at half its own
// time at this speed, gives the line up and calls again while the ring still plays.
TEST_P (RadioStreamerBridgedStalls, AreNotHeard)
{
    constexpr double speed = 2.0;
    auto scenario = scenarioWith (speed, GetParam().ending, 8.0);
    scenario.burstSeconds = 5.0;
    if (GetParam().stallSeconds > 0.0)
    {
        scenario.stallAfterSeconds = 8.0;
        scenario.stallSeconds = GetParam().stallSeconds / speed;
    }
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    NetAudioStream::Settings settings;
    settings.stallTimeoutMs = (int) (NetAudioStream::Settings().stallTimeoutMs / speed);
    auto radio = makeRadio (settings);
    PacedConsumer consumer (*radio, speed);
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return server.connectionCount() >= 2; }, 60000));
    const auto heardAtReconnect = consumer.heardBlocks();
    ASSERT_TRUE (waitFor ([&] { return consumer.heardBlocks() > heardAtReconnect + 600; }, 60000))
        << "six more seconds of the station after the stall";

    EXPECT_EQ (consumer.shortPulls(), 0);
    EXPECT_LE (consumer.quietBlocks(), 4) << "only the encoder's start on the new connection";
    EXPECT_GE (radio->drops.load(), 1);
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerBridgedStalls, ::testing::Values (
    StallCase { "ThreeSecondsThenTheLineGoesOn", Server::Ending::keepStreaming, 3.0 },
    StallCase { "HeldOpenForGood", Server::Ending::stallAfterAudio, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

class RadioStreamerStalls : public ::testing::TestWithParam<double> {};

TEST_P (RadioStreamerStalls, EndByTheReadTimeOutAndReconnect)
{
    Server server (toneStream(), TestStreams::bytesPerSecond,
                   scenarioWith (4.0, Server::Ending::stallAfterAudio, GetParam()));
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return server.connectionCount() >= 2; }));
    const auto times = server.connectionTimes();
    EXPECT_GE (times[1] - times[0], quickSettings().readTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerStalls, ::testing::Values (0.0, 4.0),
                          [] (const auto& info)
                          { return info.param == 0.0 ? "AfterHeaders" : "AfterAudio"; });

//==============================================================================
struct StopCase
{
    const char* name;
    bool prepared;
    Scenario scenario;
    bool refused;
    std::function<bool (RadioStreamer&, IcyTestServer&)> reached;

    friend void PrintTo (const StopCase& value, std::ostream* out) { *out << value.name; }
};

class RadioStreamerStops : public ::testing::TestWithParam<StopCase> {};

// Full network time-outs are in force: only the stop request can end these waits in time. A
// thread that missed it would hold the stop for the whole of its own wait for the thread.
TEST_P (RadioStreamerStops, WellWithinTheirWaitAndRestartOnAnotherStation)
{
    const auto& param = GetParam();
    Server server (toneStream(), TestStreams::bytesPerSecond, param.scenario);

    auto radio = std::make_unique<RadioStreamer>();
    if (param.prepared)
        radio->prepare (engineRate);

    tuneIn (*radio, param.refused ? Server::refusedUrl() : server.url());
    ASSERT_TRUE (waitFor ([&] { return param.reached (*radio, server); }));
    juce::Thread::sleep (300);   // well inside the state's wait

    const auto start = nowMs();
    radio->stop();
    EXPECT_LT (nowMs() - start, RadioStreamer::stopWaitMs / 2.0);
    EXPECT_FALSE (radio->isThreadRunning());
    EXPECT_FALSE (radio->connected.load());
    EXPECT_FALSE (radio->buffered.load());
    EXPECT_FALSE (radio->connectFailed.load());

    Server other (toneStream(), TestStreams::bytesPerSecond, scenarioWith (4.0));
    radio->prepare (engineRate);
    tuneIn (*radio, other.url(), "Other Station");
    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    EXPECT_EQ (radio->getDisplayText(), "Other Station");
    EXPECT_GT (pull (*radio, 4800).getMagnitude (0, 0, 4800), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerStops, ::testing::Values (
    StopCase { "WaitingForSetUp", false, {}, false,
               [] (RadioStreamer& radio, IcyTestServer&) { return radio.isThreadRunning(); } },
    StopCase { "Connecting", true, [] { Scenario s; s.ending = Server::Ending::neverAnswer; return s; }(), false,
               [] (RadioStreamer&, IcyTestServer& server) { return server.connectionCount() > 0; } },
    StopCase { "Retrying", true, {}, true,
               [] (RadioStreamer& radio, IcyTestServer&) { return radio.connectFailed.load(); } },
    StopCase { "Buffering", true, scenarioWith (0.5), false,
               [] (RadioStreamer& radio, IcyTestServer&) { return radio.connected.load() && ! radio.buffered.load(); } },
    StopCase { "Buffered", true, scenarioWith (4.0), false,
               [] (RadioStreamer& radio, IcyTestServer&) { return radio.buffered.load(); } },
    StopCase { "Stalled", true, scenarioWith (4.0, Server::Ending::stallAfterAudio, 4.0), false,
               [] (RadioStreamer& radio, IcyTestServer&) { return radio.getBufferedFrames() > 170000; } }),
    [] (const auto& info) { return std::string (info.param.name); });

// While the audio device is closed nobody pulls, so the consumer never takes a flush; the stale
// audio of earlier connections must not take the room the next one needs.
TEST (RadioStreamer, RestartsWithoutAConsumerStillReachTheBuffer)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (16.0));
    auto radio = makeRadio();

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        tuneIn (*radio, server.url());
        ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); })) << "cycle " << cycle;
        ASSERT_TRUE (waitFor ([&] { return radio->getBufferedFrames() > (int) (30 * engineRate); })) << "cycle " << cycle;
        radio->stop();
    }

    tuneIn (*radio, server.url());
    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    EXPECT_GT (pull (*radio, 4800).getMagnitude (0, 0, 4800), 0.1f);
}

//==============================================================================
// Stops and restarts at random moments while a consumer pulls without pause and the server closes
// soon after each pre-buffer, so that many ring flushes meet a pull in flight: every restart must
// reach the pre-buffer again and then sound.
TEST (RadioStreamer, RecoversFromEveryStopRestartWhileTheConsumerPulls)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (16.0, Server::Ending::closeAfterAudio, 3.5));
    auto radio = makeRadio();
    PullingConsumer consumer (*radio, 0);   // pulls without pause, so pulls overlap reconnects
    std::mt19937 random (9);

    tuneIn (*radio, server.url());

    for (int cycle = 0; cycle < 60; ++cycle)
    {
        juce::Thread::sleep (std::uniform_int_distribution<int> (0, 300) (random));
        radio->stop();
        tuneIn (*radio, server.url());

        if (cycle % 10 == 9)
        {
            ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); })) << "cycle " << cycle;
            const auto before = consumer.audibleBlocks();
            ASSERT_TRUE (waitFor ([&] { return consumer.audibleBlocks() > before + 10; })) << "cycle " << cycle;
        }
    }

    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    const auto before = consumer.audibleBlocks();
    EXPECT_TRUE (waitFor ([&] { return consumer.audibleBlocks() > before + 10; }));
    radio->stop();
}

//==============================================================================
struct DropCase
{
    const char* name;
    Server::Ending ending;
    double audioSeconds;

    friend void PrintTo (const DropCase& value, std::ostream* out) { *out << value.name; }
};

class RadioStreamerDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P (RadioStreamerDrops, BackOffLikeFailedConnectsUntilAGoodConnectionClearsTheFailure)
{
    auto scenario = scenarioWith (4.0, GetParam().ending, GetParam().audioSeconds);
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);
    auto radio = makeRadio();
    PullingConsumer consumer (*radio);
    tuneIn (*radio, server.url());

    bool sawRetrying = false, sawFailure = false;
    ASSERT_TRUE (waitFor ([&]
    {
        sawRetrying = sawRetrying || radio->getDisplayText() == "Retrying...";
        sawFailure = sawFailure || radio->connectFailed.load();
        return server.connectionCount() >= 3;
    }));

    EXPECT_TRUE (sawRetrying);
    EXPECT_TRUE (sawFailure);
    const auto times = server.connectionTimes();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT (times[i] - times[i - 1], 2800.0) << "between connections " << i - 1 << " and " << i;

    // What the short connections brought stays in the ring, and may reach the pre-buffer before
    // the good connection does. A connection clears the failure while it plays, so a short one
    // may still be playing here: the state that counts is the one after the good connection.
    server.setScenario (scenarioWith (4.0));
    const auto failedConnections = server.connectionCount();
    EXPECT_TRUE (waitFor ([&]
    {
        return server.connectionCount() > failedConnections && radio->buffered.load() && ! radio->connectFailed.load();
    }));
    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::onAir);
}

INSTANTIATE_TEST_SUITE_P (RadioStreamer, RadioStreamerDrops, ::testing::Values (
    DropCase { "ResetAfterTheHeaders",  Server::Ending::resetAfterAudio, 0.0 },
    DropCase { "ResetAfterSomeAudio",   Server::Ending::resetAfterAudio, 1.0 },
    DropCase { "ClosedInsideMetadata",  Server::Ending::closeInMetadata, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (RadioStreamer, IsOnAirOnlyWhileItsAudioReachesTheDeck)
{
    // Five seconds of audio, then a line that stays open and silent for longer than the test.
    Server server (toneStream(), TestStreams::bytesPerSecond, scenarioWith (8.0, Server::Ending::stallAfterAudio, 5.0));
    auto settings = quickSettings();
    settings.readTimeoutMs = 60000;
    settings.stallTimeoutMs = 60000;
    auto radio = makeRadio (settings);

    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::idle);
    tuneIn (*radio, server.url());
    EXPECT_NE (radio->getStatus(), RadioStreamer::Status::onAir) << "not before anything came";

    ASSERT_TRUE (waitFor ([&] { return radio->getStatus() == RadioStreamer::Status::onAir; }));
    EXPECT_TRUE (radio->buffered.load());
    EXPECT_TRUE (RadioStreamer::statusText (RadioStreamer::Status::onAir).isEmpty());

    // The audio runs out while the line is still open: the deck falls silent, and so does the claim.
    ASSERT_TRUE (waitFor ([&] { return radio->getBufferedFrames() > (int) engineRate * 4; }));
    int blocks = 0;
    while (radio->getStatus() == RadioStreamer::Status::onAir && blocks++ < 1000)
        pull (*radio, 4800);

    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::buffering);
    EXPECT_GT (blocks, 40) << "on air for as long as the four seconds lasted";
    EXPECT_EQ (RadioStreamer::statusText (radio->getStatus()), "Buffering...");
    EXPECT_TRUE (radio->connected.load());

    radio->stop();
    EXPECT_EQ (radio->getStatus(), RadioStreamer::Status::idle);
}

TEST (RadioStreamer, AStreamOfDamagedFloatsPlaysOnlySound)
{
    // A station sending raw float WAV, every fifth sample of its quiet tone NaN, infinite or far
    // beyond any signal.
    constexpr double streamRate = 44100.0;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float damaged[] = { 3.4e38f, -3.4e38f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 2.0e6f };
    auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.25f, 0 }, 1, (int) streamRate * 20, streamRate);
    for (int i = 0; i < audio.getNumSamples(); i += 5)
        audio.setSample (0, i, damaged[(i / 5) % 6]);

    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (TestWav::write (file, audio, streamRate, 32));
    juce::MemoryBlock wav;
    ASSERT_TRUE (file.loadFileAsData (wav));
    file.deleteFile();

    auto scenario = scenarioWith (4.0, Server::Ending::closeAfterAudio, 20.0);
    scenario.contentType = "audio/wav";
    scenario.metaInt = 0;
    Server server (wav, (int) streamRate * 4, scenario);
    auto radio = makeRadio();
    tuneIn (*radio, server.url());

    ASSERT_TRUE (waitFor ([&] { return radio->buffered.load(); }));
    const auto pulled = pull (*radio, 96000);

    EXPECT_TRUE (SignalMeter::allFinite (pulled));
    EXPECT_LE (SignalMeter::peak (pulled.getReadPointer (0), pulled.getNumSamples()), 0.5);
    EXPECT_GT (SignalMeter::rms (pulled.getReadPointer (0), pulled.getNumSamples()), 0.05);
}
