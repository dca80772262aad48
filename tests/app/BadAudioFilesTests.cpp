// Files that once crashed, hung or swamped the console, each taken the way the program takes a
// file: onto a deck while another track plays, onto a pad, into the playlist and into the deck's
// waveform. Every one is played or refused, and whatever comes next still works.
#include "app/PadOperations.h"
#include "support/BadInputFiles.h"
#include "engine/AudioFilePlayer.h"
#include "panels/deck/WaveformDisplay.h"
#include "platform/audioformats/AudioFormats.h"
#include "playlist/PlaylistPanel.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

namespace
{
    constexpr double deviceRate = 48000.0;
    constexpr int block = 512;

    // Generous: a load that hangs never ends, one that works takes a fraction of this.
    constexpr int loadTimeoutMs = 60000;

    const auto& badFiles = BadInputFiles::audioFiles;

    juce::File badInput (const char* name)
    {
        return BadInputFiles::named (name);
    }

    class BadAudioFile : public MessageThreadTest, public ::testing::WithParamInterface<const char*>
    {
    protected:
        juce::File bad() const { return badInput (GetParam()); }

        juce::File tone (const juce::String& name, double hz)
        {
            return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, hz, 0.5f }, 2, 3.0, deviceRate, 16);
        }

        /** Loads as the deck strip does: opened off the message thread while the deck plays on,
            put on the deck only once it opened. Whether it loaded. */
        bool loadOnDeck (AudioFilePlayer& player, const juce::File& file)
        {
            bool done = false, loaded = false;
            const auto path = file.getFullPathName();

            player.openFileAsync (path, [&] (AudioFormats::OpenedFile opened)
            {
                done = true;
                loaded = opened.reader != nullptr;

                if (loaded)
                    player.loadOpenedFile (std::move (opened.reader), path);
                else
                    EXPECT_NE (opened.failure, AudioFormats::OpenFailure::none) << file.getFileName();
            });

            EXPECT_TRUE (pumpUntil ([&] { return done; }, loadTimeoutMs)) << file.getFileName();
            return loaded;
        }

        /** A block as the audio thread takes it, once the read-ahead holds it (or the rest of the
            track, near its end). */
        juce::AudioBuffer<float> renderWhenReady (AudioFilePlayer& player)
        {
            EXPECT_TRUE (pumpUntil ([&]
            {
                if (player.readAhead == nullptr)
                    return false;

                const auto rest = player.readAhead->getTotalLength() - player.readAhead->getNextReadPosition();
                return player.readAhead->framesReady() >= juce::jmin ((juce::int64) block, rest);
            }, loadTimeoutMs));

            juce::AudioBuffer<float> out (2, block);
            player.renderBlock (juce::AudioSourceChannelInfo (&out, 0, block));
            return out;
        }

        juce::File folder = TestEnvironment::makeTempFolder ("badinput");
    };
}

TEST_P (BadAudioFile, OpensWithinItsBoundsOrNotAtAll)
{
    // The bounds that do not depend on the machine: no allocation sized by a claim, and a length
    // no larger than the file's bytes can hold.
    juce::AudioFormatManager formats;
    AudioFormats::registerAll (formats);

    AllocationGuard guard (AllocationGuard::OnExit::justCount);
    const auto opened = AudioFormats::openFile (formats, bad());
    EXPECT_LT (guard.largestAllocation(), (size_t) 16 << 20);

    if (opened.reader == nullptr)
    {
        EXPECT_EQ (opened.failure, AudioFormats::OpenFailure::notAudio);
        return;
    }

    EXPECT_LE (opened.reader->lengthInSamples, bad().getSize() * 8192);
    juce::AudioBuffer<float> audio ((int) opened.reader->numChannels, 4096);

    for (const auto start : { (juce::int64) 0, opened.reader->lengthInSamples / 2, opened.reader->lengthInSamples - 100 })
    {
        opened.reader->read (&audio, 0, audio.getNumSamples(), start, true, true);
        EXPECT_TRUE (SignalMeter::allFinite (audio));
    }
}

TEST_P (BadAudioFile, OnADeckItPlaysOrTheTrackPlayingStays)
{
    AudioFilePlayer player;
    player.prepare (block, deviceRate);
    const auto playing = tone ("playing.wav", 1000.0);
    ASSERT_TRUE (loadOnDeck (player, playing));
    player.startPlayback();
    renderWhenReady (player);

    if (! loadOnDeck (player, bad()))
    {
        EXPECT_EQ (player.filePath, playing.getFullPathName());
        EXPECT_TRUE (player.isPlaying());
        EXPECT_GT (SignalMeter::peak (renderWhenReady (player).getReadPointer (0), block), 0.4);
    }
    else
    {
        // Played, and sought about while it plays: the crash came in a seek. Held, the deck
        // jumps at once instead of through a fade the audio thread would have to render.
        player.startPlayback();
        const auto length = player.getLengthInSeconds();

        for (const auto fraction : { 0.0, 0.5, 0.9, 0.1, 0.99, 0.3 })
        {
            player.hold = true;
            player.setPosition (fraction * length);
            player.hold = false;
            EXPECT_TRUE (SignalMeter::allFinite (renderWhenReady (player)));
        }
    }

    // The deck takes the next track as ever.
    const auto next = tone ("next.wav", 500.0);
    ASSERT_TRUE (loadOnDeck (player, next));
    EXPECT_EQ (player.filePath, next.getFullPathName());
}

TEST_P (BadAudioFile, OnAPadItLoadsWithinTheBoundOrThePadKeepsItsSample)
{
    SamplePadEngine pads;
    PadOperations operations (pads, folder.getChildFile ("sample_pads.xml"));
    const auto kick = tone ("kick.wav", 80.0);

    const auto load = [&] (const juce::File& file)
    {
        bool done = false, loaded = false;
        operations.requestLoad (0, file, [&] (bool ok, LoadRefusal) { done = true; loaded = ok; });
        EXPECT_TRUE (pumpUntil ([&] { return done; }, loadTimeoutMs)) << file.getFileName();
        return loaded;
    };

    ASSERT_TRUE (load (kick));

    if (load (bad()))
    {
        const auto& sample = pads.slots[0].sample;
        EXPECT_LE ((size_t) sample.getNumSamples() * (size_t) sample.getNumChannels() * sizeof (float),
                   SamplePadEngine::maxSampleBytes);
        EXPECT_EQ (pads.slots[0].path, bad().getFullPathName());
    }
    else
    {
        EXPECT_EQ (pads.slots[0].path, kick.getFullPathName());
        EXPECT_TRUE (pads.slots[0].loaded.load());
    }

    EXPECT_TRUE (load (kick));
}

TEST_P (BadAudioFile, AsAPlaylistRowItGetsItsLengthOrDashes)
{
    AudioFilePlayer deck1, deck2;
    PlaylistPanel panel (deck1, deck2);
    const auto next = tone ("next.wav", 500.0);

    panel.addFiles ({ bad(), next });
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.isReadingFiles(); }, loadTimeoutMs));

    const auto row = [&] (const juce::File& file)
    {
        for (const auto& track : panel.getTracks())
            if (track.path == file.getFullPathName())
                return track;

        ADD_FAILURE() << "no row for " << file.getFileName();
        return PlaylistTrack();
    };

    const auto badRow = row (bad());
    EXPECT_TRUE (std::isfinite (badRow.durationSeconds));
    EXPECT_GE (badRow.durationSeconds, 0.0);
    EXPECT_NE (badRow.bpmText, "...") << "the analysis came back";

    if (badRow.durationText == "--:--")
        EXPECT_EQ (badRow.key, "--");

    EXPECT_EQ (row (next).durationText, "0:03");
    EXPECT_NE (row (next).bpmText, "--");
}

TEST_P (BadAudioFile, InTheWaveformItIsAnalysedOrLeftPlain)
{
    AudioFilePlayer player;
    WaveformDisplay display (player.thumbnail, &player.transport);
    display.setSize (800, 200);

    // The analysis the display runs on its worker, here where its end can be seen.
    if (auto reader = AudioFormats::openFile (player.formatManager, bad()).reader)
    {
        std::vector<WaveformDisplay::BandBlock> blocks;
        double blockRate = 0.0;
        ASSERT_TRUE (WaveformDisplay::analyseReader (*reader, blocks, blockRate, {}));
        EXPECT_TRUE (std::isfinite (blockRate) && blockRate > 0.0);
        EXPECT_LE ((juce::int64) blocks.size(), reader->lengthInSamples / 1024 + 1) << "blocks past the track's end";
    }

    // On the display's own worker, followed by a good file that must still get its colours.
    display.loadFile (bad().getFullPathName(), &player.formatManager);
    const auto next = tone ("next.wav", 500.0);
    ASSERT_TRUE (player.loadFile (next.getFullPathName()));
    display.loadFile (next.getFullPathName(), &player.formatManager);
    ASSERT_TRUE (pumpUntil ([&] { return display.analysisReady; }, loadTimeoutMs));
    EXPECT_EQ (display.bandBlocks.size(), (size_t) std::ceil (3.0 * deviceRate / 1024.0));
}

INSTANTIATE_TEST_SUITE_P (EveryFixture, BadAudioFile, ::testing::ValuesIn (badFiles),
                          [] (const auto& info)
                          {
                              return juce::File::createLegalFileName (info.param)
                                         .replaceCharacters ("-.", "__").toStdString();
                          });
