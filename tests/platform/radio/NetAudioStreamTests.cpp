/*
 * Runs NetAudioStream against an IcyTestServer and checks what it opens, refuses, decodes and
 * reports. A Scenario describes the server's answer, openStream() connects with short time-outs,
 * readFrames() collects the decoded sound, and SignalMeter measures the tone in it, so that damage
 * to the audio shows as a wrong level or pitch. Failures are told apart by stage: a null stream
 * means that opening failed, while a stream that opened reports its end through read() and
 * getLastError(). Two tests watch the heap instead, over many refused connections and over an hour
 * of sound.
 */
#include "platform/radio/NetAudioStream.h"

#include "platform/IcyTestServer.h"
#include "platform/TestStreams.h"
#include "platform/radio/LoopedAnswer.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#if defined (__SANITIZE_ADDRESS__)
 // GCC announces the sanitizer with a macro, Clang through __has_feature. The Clang test is nested
 // because a compiler without __has_feature could not parse it on the same line as the defined()
 // check.
 #define ZBX_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define ZBX_ADDRESS_SANITIZER 1
 #endif
#endif

#if ZBX_ADDRESS_SANITIZER
// The sanitizer replaces the allocator, so glibc's own counters would not follow the heap there;
// its runtime offers this count instead.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

namespace
{
    using Server = IcyTestServer;

    NetAudioStream::Settings quickSettings()
    {
        // Short limits keep the tests that wait for a time-out quick. The abort test passes
        // default settings instead, since limits as short as these would end its waits before the
        // abort could be credited.
        NetAudioStream::Settings settings;
        settings.connectTimeoutMs = 1500;
        settings.readTimeoutMs = 1000;
        return settings;
    }

    juce::MemoryBlock toneStream (int channels = 2, double rate = 44100.0)
    {
        return TestStreams::encode ({ TestWav::Shape::sine, 1000.0, 0.5f }, channels, 6.0, rate);
    }

    std::unique_ptr<NetAudioStream> openStream (const juce::String& url,
                                                const NetAudioStream::Settings& settings = quickSettings(),
                                                std::function<bool()> shouldAbort = nullptr)
    {
        // Set up before every open, so no test depends on another having run first. EXPECT is used
        // because ASSERT returns without a value and cannot stand in a function that returns one.
        EXPECT_TRUE (NetAudioStream::setUp());
        return NetAudioStream::open (url, settings, std::move (shouldAbort));
    }

    /** Reads until `frames` frames came or the stream fails; returns the interleaved frames. */
    std::vector<float> readFrames (NetAudioStream& stream, int frames)
    {
        std::vector<float> all;
        std::vector<float> block ((size_t) stream.getNumChannels() * 4096);

        // Counts frames, not samples: 8192 floats of stereo are 4096 frames. The last block is
        // kept whole, so the result can run past the number asked for.
        while ((int) (all.size() / (size_t) stream.getNumChannels()) < frames)
        {
            const auto got = stream.read (block.data(), 4096);
            // Only a failure leaves the loop early; a read that brings no frames is simply
            // followed by another. Callers must therefore check how much they got.
            if (got == NetAudioStream::readFailed)
                break;
            all.insert (all.end(), block.begin(), block.begin() + got * stream.getNumChannels());
        }

        return all;
    }

    std::vector<float> firstChannel (const std::vector<float>& interleaved, int channels, int skipFrames)
    {
        // Starts at the first sample after the skipped frames and steps over the other channels:
        // with 2 channels and 11025 frames skipped, it takes indices 22050, 22052 and so on.
        // Skipping more than there is gives an empty result.
        std::vector<float> channel;
        for (size_t i = (size_t) skipFrames * (size_t) channels; i < interleaved.size(); i += (size_t) channels)
            channel.push_back (interleaved[i]);
        return channel;
    }

    double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
}

//==============================================================================
struct ServedStream
{
    const char* name;
    Server::Status status;
    int channels;
    double sampleRate;
    const char* icyName;
    double levelTolerance;   // how far the encoder itself may move the level

    // GoogleTest finds this through the type and prints the name when a case fails, rather than
    // the bytes of the struct.
    friend void PrintTo (const ServedStream& value, std::ostream* out) { *out << value.name; }
};

class NetAudioStreamServes : public ::testing::TestWithParam<ServedStream> {};

TEST_P (NetAudioStreamServes, OpensWithTheIcyHeaderAndDecodesTheTone)
{
    const auto& param = GetParam();
    Server::Scenario scenario;
    scenario.status = param.status;
    scenario.icyName = param.icyName;
    Server server (toneStream (param.channels, param.sampleRate), TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_NE (stream, nullptr);

    // Stations put titles into the stream only for listeners that ask, so without this request
    // header there would be no metadata to take.
    EXPECT_TRUE (server.lastRequest().contains ("Icy-MetaData: 1")) << server.lastRequest();
    EXPECT_EQ (stream->getSampleRate(), (int) param.sampleRate);
    EXPECT_EQ (stream->getNumChannels(), param.channels);

    const auto headers = stream->getHeaderLines();
    if (juce::String (param.icyName).isNotEmpty())
        EXPECT_TRUE (headers.contains ("icy-name: " + juce::String (param.icyName))) << headers.joinIntoString ("|");
    else
        EXPECT_FALSE (headers.joinIntoString ("|").containsIgnoreCase ("icy-name"));

    const auto frames = (int) param.sampleRate;
    const auto audio = readFrames (*stream, frames);
    ASSERT_GE ((int) (audio.size() / (size_t) param.channels), frames);

    // Against the same stream decoded by JUCE's own MP3 reader, as the encoder loses a little level.
    const auto reference = TestWav::read (TestStreams::encodeToFile ({ TestWav::Shape::sine, 1000.0, 0.5f }, param.channels,
                                                                  6.0, param.sampleRate));
    const auto expected = SignalMeter::toneLevel (reference, 0, 1000.0, param.sampleRate, frames / 4, frames * 3 / 4);
    // The first quarter of a second is left out, 11025 frames at 44.1 kHz, because decoded MP3
    // begins with the codec's delay, which is near silence and would pull the level down.
    const auto channel = firstChannel (audio, param.channels, frames / 4);
    // Two checks keep the causes apart. This one allows 2 % between the stream and the reference,
    // so it fails when streaming harms the sound. The next holds the reference to 0.5, within 0.47
    // to 0.53 for a tolerance of 0.06, so it fails when the encoder does.
    EXPECT_NEAR (SignalMeter::toneLevel (channel.data(), (int) channel.size(), 1000.0, param.sampleRate), expected, expected * 0.02);
    EXPECT_NEAR (expected, 0.5, 0.5 * param.levelTolerance);
}

// The lambda turns each name into part of the test's own name, so names must be unique within the
// suite and made of letters and digits.
INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamServes, ::testing::Values (
    ServedStream { "HttpStereo",   Server::Status::httpOk, 2, 44100.0, "Test FM", 0.06 },
    ServedStream { "IcyStereo",    Server::Status::icyOk,  2, 44100.0, "Test FM", 0.06 },
    ServedStream { "HttpNoName",   Server::Status::httpOk, 2, 44100.0, "", 0.06 },
    ServedStream { "IcyMono",      Server::Status::icyOk,  1, 44100.0, "Mono FM", 0.06 },
    ServedStream { "Http22kMono",  Server::Status::httpOk, 1, 22050.0, "", 0.1 }),
    [] (const auto& info) { return std::string (info.param.name); });

class NetAudioStreamCodecs : public ::testing::TestWithParam<TestStreams::Codec> {};

TEST_P (NetAudioStreamCodecs, DecodeTheTone)
{
    const auto codec = GetParam();
    const TestWav::Signal tone { TestWav::Shape::sine, 1000.0, 0.5f };
    Server::Scenario scenario;
    scenario.contentType = TestStreams::contentType (codec);
    scenario.icyName = "Codec FM";
    scenario.ending = Server::Ending::closeAfterAudio;   // the file is not looped: Ogg pages carry positions
    scenario.audioSeconds = 4.0;
    Server server (TestStreams::encode (tone, 2, 6.0, 44100.0, codec), TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getSampleRate(), 44100);
    ASSERT_EQ (stream->getNumChannels(), 2);

    const auto audio = readFrames (*stream, 44100);
    ASSERT_GE (audio.size() / 2, (size_t) 44100);
    const auto channel = firstChannel (audio, 2, 11025);
    // No reference decode here, so the level is held to the encoded 0.5 directly, with a wider
    // margin of 10 %.
    EXPECT_NEAR (SignalMeter::toneLevel (channel.data(), (int) channel.size(), 1000.0, 44100.0), 0.5, 0.05);
    // Catches a stream that reports the wrong rate, which the level alone could miss: a tone
    // decoded at 48000 Hz but labelled 44100 would measure 1000 * 44100 / 48000 = 918.75 Hz, far
    // outside the 2 Hz allowed.
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (channel.data(), (int) channel.size(), 44100.0), 1000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamCodecs,
                          ::testing::Values (TestStreams::Codec::aac, TestStreams::Codec::oggVorbis),
                          [] (const auto& info)
                          { return info.param == TestStreams::Codec::aac ? "Aac" : "OggVorbis"; });

struct StreamRate
{
    const char* name;
    double sampleRate;
    bool playable;

    friend void PrintTo (const StreamRate& value, std::ostream* out) { *out << value.name; }
};

class NetAudioStreamRates : public ::testing::TestWithParam<StreamRate> {};

// A server may declare any rate; one that no station uses must not open, as every decoded frame of
// it would span minutes of sound.
TEST_P (NetAudioStreamRates, OpenOnlyAtRatesStationsUse)
{
    const auto& param = GetParam();
    // The number of frames is fixed and the duration follows from the rate, so each row encodes
    // equally many samples: about 6.5 seconds of sound at 7350 Hz, but 48000 seconds at 1 Hz.
    const auto frames = 48000.0;
    Server::Scenario scenario;
    scenario.contentType = TestStreams::contentType (TestStreams::Codec::flac);
    scenario.ending = Server::Ending::closeAfterAudio;   // not looped: the headers would come again
    scenario.audioSeconds = 1.0;
    const auto audio = TestStreams::encode ({ TestWav::Shape::sine, 440.0, 0.5f }, 1, frames / param.sampleRate,
                                            param.sampleRate, TestStreams::Codec::flac);
    // Without this, an encoder that produced nothing would let the unplayable rows pass, as an
    // empty stream does not open either.
    ASSERT_GT (audio.getSize(), (size_t) 0);
    Server server (audio, TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_EQ (stream != nullptr, param.playable);

    if (param.playable)
    {
        EXPECT_EQ (stream->getSampleRate(), (int) param.sampleRate);
        EXPECT_GT (readFrames (*stream, 4000).size(), (size_t) 0);
    }
}

// The playable rows are the lowest and highest sample rates that AAC defines, so narrowing the
// accepted range from either side fails here.
INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamRates, ::testing::Values (
    StreamRate { "Rate7350", 7350.0, true },
    StreamRate { "Rate96k", 96000.0, true },
    StreamRate { "Rate1000", 1000.0, false },
    StreamRate { "Rate1", 1.0, false }),
    [] (const auto& info) { return std::string (info.param.name); });

struct StreamChannels
{
    const char* name;
    int channels;
    bool playable;

    friend void PrintTo (const StreamChannels& value, std::ostream* out) { *out << value.name; }
};

class NetAudioStreamChannels : public ::testing::TestWithParam<StreamChannels> {};

// A stream opens only when every read can deliver its frames: one that the converter cannot take
// must fail to open, so that it is retried, rather than open and stay silent.
TEST_P (NetAudioStreamChannels, OpenOnlyWhenTheFramesCanBeDelivered)
{
    const auto& param = GetParam();
    Server::Scenario scenario;
    scenario.contentType = TestStreams::contentType (TestStreams::Codec::oggOpus);
    scenario.ending = Server::Ending::closeAfterAudio;
    scenario.audioSeconds = 4.0;
    scenario.speed = 16.0;
    const auto audio = TestStreams::encode ({ TestWav::Shape::sine, 440.0, 0.5f }, param.channels, 2.0,
                                            48000.0, TestStreams::Codec::oggOpus);
    // As with the rates, an empty encoding must not pass for a refused stream in the row that
    // expects one.
    ASSERT_GT (audio.getSize(), (size_t) 0);
    Server server (audio, TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_EQ (stream != nullptr, param.playable);

    if (param.playable)
    {
        EXPECT_EQ (stream->getNumChannels(), param.channels);
        EXPECT_GT (readFrames (*stream, 4800).size(), (size_t) 0);
    }
}

INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamChannels, ::testing::Values (
    StreamChannels { "Six", 6, true },
    StreamChannels { "Seventy", 70, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NetAudioStream, KeepsTheLatestMetadataBetweenBlocks)
{
    Server::Scenario scenario;
    scenario.metadata = "StreamTitle='Artist - Song';";
    // Blocks count from 0, so the title arrives only after 4 * 8192 = 32768 bytes of audio. A
    // shorter read below would end before it and find no title.
    scenario.metadataFromBlock = 3;
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_NE (stream, nullptr);

    readFrames (*stream, 44100 * 3);   // past the fourth block of 8192 bytes
    EXPECT_TRUE (stream->getMetadata().startsWith ("StreamTitle='Artist - Song';")) << stream->getMetadata();
}

//==============================================================================
namespace
{
    // Decoded as NUL by a lax reader, which then sizes its string to end there and copies the
    // bytes behind it, all 4 KB of them, past that end.
    const std::string overlongNul ("\xc0\x80");
    const std::string longTail (4000, 'A');
}

TEST (NetAudioStream, MalformedHeadersAndTitlesPlayOnAsWindows1252Text)
{
    // The prefix takes 10 characters and the two last bytes make up the rest, so the line is
    // exactly as long as allowed. Those bytes begin a three-byte sequence: a decoder that trusted
    // the first would reach for a third beyond the line.
    const auto longestName = "icy-name: " + std::string ((size_t) IcyResponse::longestHeaderLine - 12, 'N') + "\xe2\x9c";

    const struct
    {
        const char* what;
        std::string headerLines, metadata;
        // The row that is cut short uses 1 << 17 = 131072 bytes, so that the second of audio
        // asserted below is played before the broken block comes.
        int metaInt;
        Server::Ending ending;
        // The first byte, 0xff, promises 255 * 16 = 4080 bytes, of which only 19 follow before the
        // server closes.
        std::string cutBlock;
        bool opens;
        // The two are not treated alike: an empty expectedHeader skips its check, while an empty
        // expectedMetadata is compared and demands that no title was taken.
        juce::String expectedHeader, expectedMetadata;
    } cases[] {
        { "overlong NUL in the name", "icy-name: Dub" + overlongNul + longTail + "\r\n", "", 8192,
          Server::Ending::keepStreaming, "", true, "icy-name: " + Server::windows1252 ("Dub" + overlongNul + longTail), "" },
        { "overlong NUL in the title", "", "StreamTitle='" + overlongNul + longTail + "';", 8192,
          Server::Ending::keepStreaming, "", true, "", Server::windows1252 ("StreamTitle='" + overlongNul + longTail + "';") },
        { "title without its closing quote", "", "StreamTitle='" + overlongNul + "Dub Plate", 8192,
          Server::Ending::keepStreaming, "", true, "", Server::windows1252 ("StreamTitle='" + overlongNul + "Dub Plate") },
        { "longest header line, a sequence cut at its end", longestName + "\r\n", "", 8192,
          Server::Ending::keepStreaming, "", true, Server::windows1252 (longestName), "" },
        { "header line a byte past the longest", "icy-name: N" + longestName.substr (10) + "\r\n", "", 8192,
          Server::Ending::keepStreaming, "", false, "", "" },
        { "a block of 255 sixteens cut short by the close", "", "", 1 << 17,
          Server::Ending::closeInMetadata, "\xff" "StreamTitle='" + overlongNul + "AAAA", true, "", "" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        Server::Scenario scenario;
        scenario.rawHeaderLines = k.headerLines;
        scenario.rawMetadata = k.metadata;
        scenario.metaInt = k.metaInt;
        scenario.ending = k.ending;
        scenario.cutMetadataBlock = k.cutBlock;
        Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

        auto stream = openStream (server.url());
        ASSERT_EQ (stream != nullptr, k.opens);
        // A null stream here is the expected refusal, as the ASSERT above has already stopped the
        // test on any other.
        if (stream == nullptr)
            continue;

        // Past several metadata blocks, or to the end of a stream cut inside one.
        const auto audio = readFrames (*stream, 44100 * (k.ending == Server::Ending::keepStreaming ? 2 : 60));
        ASSERT_GE (audio.size() / 2, (size_t) 44100);
        const auto channel = firstChannel (audio, 2, 11025);
        // The window is fixed at half a second. At least 44100 frames were asserted and 11025
        // skipped, so 33075 or more remain and the 22050 measured are there.
        EXPECT_NEAR (SignalMeter::toneLevel (channel.data(), 22050, 1000.0, 44100.0), 0.5, 0.05);

        if (k.expectedHeader.isNotEmpty())
            EXPECT_TRUE (stream->getHeaderLines().contains (k.expectedHeader)) << stream->getHeaderLines().joinIntoString ("|").substring (0, 200);

        EXPECT_EQ (stream->getMetadata(), k.expectedMetadata);

        if (k.ending == Server::Ending::closeInMetadata)
            EXPECT_EQ (stream->getLastError(), NetAudioStream::Error::ended);
    }
}

// The next address is read from the redirect as any other header is, and asked for as that text.
TEST (NetAudioStream, ARedirectWithMalformedBytesLeadsToItsWindows1252Reading)
{
    Server::Scenario moved;
    // The server gives this answer to every request, so each redirect leads to another until the
    // stream gives up: one first request and five redirects make the six connections counted
    // below.
    const auto answer = "HTTP/1.0 302 Found\r\nLocation: /live" + overlongNul + longTail + "\r\n\r\n";
    // Appended as raw bytes, so that no string class re-reads the malformed sequence before it is
    // sent.
    moved.wholeAnswer.append (answer.data(), answer.size());
    Server server (toneStream(), TestStreams::bytesPerSecond, moved);

    EXPECT_EQ (openStream (server.url()), nullptr);
    EXPECT_EQ (server.connectionCount(), 6) << "the first request and five redirects";
    EXPECT_TRUE (server.lastRequest().startsWith ("GET /live" + Server::windows1252 (overlongNul + longTail) + " HTTP/1.0"))
        << server.lastRequest().substring (0, 40);
}

//==============================================================================
struct FailedOpen
{
    const char* name;
    Server::Status status;
    Server::Ending ending;

    friend void PrintTo (const FailedOpen& value, std::ostream* out) { *out << value.name; }
};

class NetAudioStreamFailsToOpen : public ::testing::TestWithParam<FailedOpen> {};

TEST_P (NetAudioStreamFailsToOpen, ReturnsNothingWithinItsTimeOuts)
{
    Server::Scenario scenario;
    scenario.status = GetParam().status;
    scenario.ending = GetParam().ending;
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (openStream (server.url()), nullptr);
    // A loose bound beside the 1.5 s to connect and 1 s to read of quickSettings(): a loaded
    // machine still passes, while waits that ignored those limits would show.
    EXPECT_LT (millisecondsSince (start), 10000.0);
}

// The rows fail at different points: at the status, before any answer, and after a good head when
// the sound does not follow.
INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamFailsToOpen, ::testing::Values (
    FailedOpen { "NotFound",           Server::Status::notFound, Server::Ending::keepStreaming },
    FailedOpen { "NeverAnswers",       Server::Status::httpOk,   Server::Ending::neverAnswer },
    FailedOpen { "StallsAfterHeaders", Server::Status::icyOk,    Server::Ending::stallAfterAudio }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NetAudioStream, RefusedConnectionOpensNothing)
{
    EXPECT_EQ (openStream (Server::refusedUrl()), nullptr);
}

TEST (NetAudioStream, OpensAStationByHostName)
{
    Server server (toneStream(), TestStreams::bytesPerSecond, {});
    auto url = server.url().replace ("127.0.0.1", "localhost");

    auto stream = openStream (url);
    ASSERT_NE (stream, nullptr);
    EXPECT_GT (readFrames (*stream, 4096).size(), (size_t) 0);
    // The .invalid domain is reserved so that it never resolves, which makes this a failed lookup
    // rather than a failed connection.
    EXPECT_EQ (openStream (url.replace ("localhost", "no-such-host.invalid")), nullptr);

    // The name looked up is the host's, not the user name before it.
    stream.reset();   // the server takes one listener at a time
    EXPECT_NE (openStream (url.replace ("localhost", "listener:secret@localhost")), nullptr);
}

//==============================================================================
class NetAudioStreamEnds : public ::testing::TestWithParam<Server::Ending> {};

TEST_P (NetAudioStreamEnds, ReadReportsTheEndAfterTheAudio)
{
    Server::Scenario scenario;
    scenario.ending = GetParam();
    scenario.audioSeconds = 2.0;
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    auto stream = openStream (server.url());
    ASSERT_NE (stream, nullptr);

    // Asks for far more than the 2 seconds served, so the loop can leave only through a failed
    // read. The bounds of 1.5 and 2.5 seconds, 66150 and 110250 frames, leave room for codec delay
    // but not for lost or repeated audio.
    const auto audio = readFrames (*stream, 44100 * 60);
    EXPECT_GT (audio.size() / 2, (size_t) (44100 * 1.5));
    EXPECT_LT (audio.size() / 2, (size_t) (44100 * 2.5));
    EXPECT_EQ (stream->getLastError(), NetAudioStream::Error::ended);
}

// A close shows at once, a stall only when the read time-out of 1 s runs out; both must end as the
// same error.
INSTANTIATE_TEST_SUITE_P (NetAudioStream, NetAudioStreamEnds,
                          ::testing::Values (Server::Ending::closeAfterAudio, Server::Ending::stallAfterAudio),
                          [] (const auto& info)
                          { return info.param == Server::Ending::closeAfterAudio ? "ServerCloses" : "ServerStalls"; });

//==============================================================================
// With the full network time-outs in force, only the abort check can end these waits quickly: a
// wait that missed it would last its whole time-out.
TEST (NetAudioStream, AbortEndsAConnectAndAReadAtOnce)
{
    // Half the default read time-out: a wait that ran to its end would overshoot this clearly,
    // while a prompt abort stays far below.
    const auto wellInsideTheTimeOuts = NetAudioStream::Settings().readTimeoutMs / 2.0;

    Server::Scenario scenario;
    scenario.ending = Server::Ending::neverAnswer;
    Server silentServer (toneStream(), TestStreams::bytesPerSecond, scenario);

    std::atomic<bool> abort { false };
    std::atomic<double> abortedAt { 0.0 };
    std::thread aborter ([&]
    {
        juce::Thread::sleep (300);
        // The time is stored before the flag is raised, so the measured span covers the whole
        // reaction and cannot come out too short.
        abortedAt.store (juce::Time::getMillisecondCounterHiRes());
        abort.store (true);
    });

    EXPECT_EQ (openStream (silentServer.url(), {}, [&] { return abort.load(); }), nullptr);
    // Joined before abortedAt is read: had open returned early for another reason, the time would
    // still be 0 and the span below meaningless.
    aborter.join();
    EXPECT_LT (millisecondsSince (abortedAt.load()), wellInsideTheTimeOuts);

    scenario.ending = Server::Ending::stallAfterAudio;
    scenario.audioSeconds = 2.0;
    Server stallingServer (toneStream(), TestStreams::bytesPerSecond, scenario);
    // The flag is still raised from the first half, and left so it would abort the next open at
    // once.
    abort.store (false);

    auto stream = openStream (stallingServer.url(), {}, [&] { return abort.load(); });
    // Checked before the next thread starts. An ASSERT that returned while that thread was
    // unjoined would destroy a joinable std::thread, which terminates the whole test program.
    ASSERT_NE (stream, nullptr);
    std::thread lateAborter ([&]
    {
        // Gives the reads time to use up the 2 seconds of audio, so that the abort meets a read
        // waiting on a silent line.
        juce::Thread::sleep (2000);
        abortedAt.store (juce::Time::getMillisecondCounterHiRes());
        abort.store (true);
    });

    readFrames (*stream, 44100 * 60);
    lateAborter.join();
    EXPECT_LT (millisecondsSince (abortedAt.load()), wellInsideTheTimeOuts);
    // An aborted read reports the same error as a station that closed, so this value alone does
    // not tell a caller which it was.
    EXPECT_EQ (stream->getLastError(), NetAudioStream::Error::ended);
}

//==============================================================================
TEST (NetAudioStream, AsksForUncompressedDataAndRefusesACompressedAnswer)
{
    // The leak checker at the end of the run reports whatever a compressed answer left behind.
    const auto audio = toneStream();
    juce::MemoryOutputStream compressed;
    {
        // The inner scope matters: the compressor writes its last bytes when destroyed, so the
        // block taken from the stream below is complete only after it.
        juce::GZIPCompressorOutputStream zip (compressed);
        zip.write (audio.getData(), audio.getSize());
    }

    // Plain audio labelled as compressed, and audio that really is, each from a server that keeps
    // streaming and from one that resets the line: no station sends its stream so when asked for
    // it plainly, and the station is tried again as after any refusal.
    for (const auto& body : { audio, compressed.getMemoryBlock() })
    {
        for (const auto status : { Server::Status::httpOk, Server::Status::icyOk })
        {
            for (const auto ending : { Server::Ending::keepStreaming, Server::Ending::resetAfterAudio })
            {
                Server::Scenario scenario;
                scenario.status = status;
                scenario.ending = ending;
                scenario.audioSeconds = 2.0;
                scenario.extraHeaders = "Content-Encoding: gzip\r\n";
                Server server (body, TestStreams::bytesPerSecond, scenario);

                // The second attempt shows that a refusal leaves nothing behind that would let the
                // next connection through.
                for (int connection = 0; connection < 2; ++connection)
                    EXPECT_EQ (openStream (server.url()), nullptr);

                EXPECT_TRUE (server.lastRequest().contains ("Accept-Encoding: identity"));
            }
        }
    }
}

namespace
{
    // The two builds count differently, so only differences between two calls in one run mean
    // anything. mallinfo2 is used because the fields of the older mallinfo are int and wrap on
    // large heaps.
    size_t allocatedBytes()
    {
       #if ZBX_ADDRESS_SANITIZER
        return __sanitizer_get_current_allocated_bytes();
       #else
        return mallinfo2().uordblks;
       #endif
    }
}

TEST (NetAudioStream, AThousandAnswersThatAnnounceCompressionLeaveTheMemoryFlat)
{
    Server::Scenario scenario;
    ASSERT_TRUE (juce::File (ZBX_TEST_DATA_DIR).getChildFile ("bad-input/icy-gzip-inflate-leak.bin")
                     .loadFileAsData (scenario.wholeAnswer));
    Server server (toneStream(), TestStreams::bytesPerSecond, scenario);

    // The first connections set up what the network layer keeps for the life of the process.
    constexpr int warmUp = 20, connections = 1000;
    for (int i = 0; i < warmUp; ++i)
        EXPECT_EQ (openStream (server.url()), nullptr);

    const auto before = allocatedBytes();
    // ASSERT stops at the first stream that opens, rather than reporting up to a thousand of them.
    for (int i = 0; i < connections; ++i)
        ASSERT_EQ (openStream (server.url()), nullptr);
    // Both counts are unsigned, so they are converted before subtracting: a heap that shrank would
    // otherwise wrap round to a huge growth.
    const auto grown = (double) allocatedBytes() - (double) before;

    // 256 KB over 1000 connections allows about 262 bytes each, which absorbs allocator noise but
    // not a buffer lost every time.
    EXPECT_LT (grown, 256.0 * 1024.0) << "7 KB left behind by each would be 7 MB";
    // Proves that each attempt reached the server. Connections that failed earlier would also open
    // nothing and leave the heap flat.
    EXPECT_EQ (server.connectionCount(), warmUp + connections);
}

TEST (NetAudioStream, FollowsAStationThatMovedButNotRoundInCircles)
{
    Server::Scenario moved;
    moved.redirectTo = "/live";
    Server server (toneStream(), TestStreams::bytesPerSecond, moved);

    auto stream = openStream (server.url());
    ASSERT_NE (stream, nullptr);
    EXPECT_GT (readFrames (*stream, 4096).size(), (size_t) 0);
    EXPECT_EQ (server.connectionCount(), 2);
    EXPECT_TRUE (server.lastRequest().startsWith ("GET /live HTTP/1.0"));
    // The first listener must leave before the next open, as the server takes one at a time.
    stream.reset();

    Server::Scenario circle;
    const juce::String again ("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n");
    circle.wholeAnswer.append (again.toRawUTF8(), again.getNumBytesAsUTF8());
    server.setScenario (circle);

    EXPECT_EQ (openStream (server.url()), nullptr);
    // The server's count goes on across setScenario(), hence the 2 connections from the first half
    // in the sum.
    EXPECT_EQ (server.connectionCount(), 2 + 6) << "the first request and five redirects";
}

// An hour of a steady station, decoded as fast as it goes: what the stream holds on the heap after
// its first minute is all it ever holds.
TEST (NetAudioStream, AnHourOfStreamLeavesTheHeapFlat)
{
    // Called here directly, because openAnswer() is used without the openStream() helper that does
    // it elsewhere.
    ASSERT_TRUE (NetAudioStream::setUp());
    // Must outlive the stream, whose read function holds it by reference. Declared first, it is
    // destroyed last.
    LoopedAnswer answer (toneStream(), 8192);
    auto stream = NetAudioStream::openAnswer ([&] (std::uint8_t* buffer, int wanted) { return answer.read (buffer, wanted); },
                                              quickSettings(), nullptr);
    ASSERT_NE (stream, nullptr);

    constexpr int rate = 44100, framesPerRead = 4096;
    std::vector<float> block ((size_t) stream->getNumChannels() * framesPerRead);
    // Returns false as soon as a read fails, so a stream that ended early cannot pass for one that
    // held its memory flat.
    const auto readFor = [&] (double seconds)
    {
        for (double frames = 0.0; frames < seconds * rate;)
        {
            const auto got = stream->read (block.data(), framesPerRead);
            if (got == NetAudioStream::readFailed)
                return false;
            frames += got;
        }
        return true;
    };

    // The baseline is taken only after a minute, when buffers have grown to their working size;
    // measured at the start, that growth would count as a leak.
    ASSERT_TRUE (readFor (60.0));
    const auto afterFirstMinute = allocatedBytes();
    size_t most = afterFirstMinute;

    for (int tenMinutes = 0; tenMinutes < 6; ++tenMinutes)
    {
        // The first round is shorter because a minute has been played: 60 + 540 + 5 * 600 = 3600
        // seconds.
        ASSERT_TRUE (readFor (tenMinutes == 0 ? 540.0 : 600.0)) << "minute " << 1 + 10 * tenMinutes;
        // Keeps the highest count of the six rounds, so growth that was released again before the
        // last one still shows, if it stood at the end of a round.
        most = std::max (most, allocatedBytes());
    }

    // A seek index of every packet would hold about 24 bytes for each of the hour's 138 000.
    EXPECT_LT ((double) most - (double) afterFirstMinute, 32.0 * 1024.0);
}
