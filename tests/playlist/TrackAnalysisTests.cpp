/*
 * Checks the tempo and key found for generated WAV files whose right answers are known from
 * arithmetic. Each file-based test writes its fixture into one shared folder, then runs it through
 * the playlist's analysis, the deck's tempo detection or both, and compares the results. A
 * wrapping reader shows how much of a file the analysis asks for, and an allocation guard shows
 * how much memory a damaged header can make it take. The last test needs no audio and checks only
 * the texts.
 */
#include "playlist/PlaylistPanel.h"
#include "playlist/TrackAnalysis.h"
#include "playlist/PlaylistTestFiles.h"
#include "platform/audioformats/AudioFormats.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

namespace
{
    // Made once on first use and shared by the tests here, so every fixture needs a file name of
    // its own.
    juce::File folder()
    {
        static const auto f = TestEnvironment::makeTempFolder ("analysis");
        return f;
    }

    PlaylistTrack analysed (const juce::File& file)
    {
        PlaylistTrack track;
        const auto reader = PlaylistTestFiles::open (file);
        EXPECT_NE (reader, nullptr) << file.getFullPathName();

        // EXPECT_NE does not end the test, so a null reader has to be kept from the dereference;
        // the track then comes back as constructed.
        if (reader != nullptr)
            PlaylistPanel::analyseTrack (track, *reader);

        return track;
    }

    double deckTempo (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        AudioFormats::registerAll (manager);
        return detectTrackBpm (file.getFullPathName(), manager);
    }

    /** Forwards to a real reader and remembers how far into the file anything was read. */
    class ReachRecordingReader : public juce::AudioFormatReader
    {
    public:
        // The base class gets no stream because the inner reader does the reading. Its format
        // fields are plain members that callers read directly, so they must be copied. The source
        // must not be null.
        explicit ReachRecordingReader (std::unique_ptr<juce::AudioFormatReader> source)
            : juce::AudioFormatReader (nullptr, "recording"), inner (std::move (source))
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // One past the last sample asked for, counted from the request, so asking beyond the
            // end of the file shows up too.
            reach = juce::jmax (reach, startSampleInFile + numSamples);
            widest = juce::jmax (widest, numDestChannels);
            return inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples);
        }

        juce::int64 reach = 0;
        int widest = 0;

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
    };
}

// Impulses every L blocks of 512 samples at 44.1 kHz: the tempo is 5167.97 / L, folded into 70..170.
TEST (TrackAnalysis, TempoOfImpulseTrainsIsTheFoldedBlockLag)
{
    struct Case { int lag; double bpm; const char* text; };

    // Lag 29 gives 178.21, above 170, and is halved to 89.10; lag 86 gives 60.09, below 70, and is
    // doubled to 120.19. The other three need no folding.
    for (const auto& c : { Case { 43, 120.19, "120" }, Case { 54, 95.70, "96" }, Case { 50, 103.36, "103" },
                           Case { 29, 89.10, "89" }, Case { 86, 120.19, "120" } })
    {
        const auto file = PlaylistTestFiles::impulses (folder().getChildFile ("lag" + juce::String (c.lag) + ".wav"), c.lag);
        const auto track = analysed (file);

        // Tight enough to demand the exact lag: 42 or 44 blocks instead of 43 would give 123.05 or
        // 117.45.
        EXPECT_NEAR (track.bpm, c.bpm, 0.01) << "lag " << c.lag;
        EXPECT_EQ (track.bpmText, c.text) << "lag " << c.lag;
        EXPECT_NEAR (deckTempo (file), c.bpm, 0.01) << "lag " << c.lag;
    }
}

TEST (TrackAnalysis, SilenceKeepsTheShortestLagAndReadsCMajor)
{
    struct Case { double rate; double bpm; };

    // At 44.1 kHz the shortest lag is 28 blocks: 5167.97 / 28 = 184.57, halved to 92.29. At 48 kHz
    // it is 31: 5625 / 31 = 181.45, halved to 90.73.
    for (const auto& c : { Case { 44100.0, 92.29 }, Case { 48000.0, 90.73 } })
    {
        const auto file = PlaylistTestFiles::silence (folder().getChildFile ("silence" + juce::String ((int) c.rate) + ".wav"),
                                                      (int) (30 * c.rate), c.rate);
        const auto track = analysed (file);

        EXPECT_NEAR (track.bpm, c.bpm, 0.01) << c.rate;
        EXPECT_EQ (track.key, "C");
        EXPECT_EQ (track.keyIndex, 0);
        EXPECT_NEAR (deckTempo (file), c.bpm, 0.01) << c.rate;
    }
}

// The deck side refuses what the playlist still analyses; both refuse 1023 samples or less.
TEST (TrackAnalysis, ShortFilesOnBothSides)
{
    const auto tiny = PlaylistTestFiles::silence (folder().getChildFile ("tiny.wav"), 1023);
    PlaylistTrack track;
    // Values that an analysis of silence would replace, with 92.29 and 0, so finding them
    // unchanged below shows that neither field was written.
    track.bpm = 0.0f;
    track.keyIndex = 7;

    if (auto reader = PlaylistTestFiles::open (tiny))
        PlaylistPanel::analyseTrack (track, *reader);

    EXPECT_EQ (track.bpmText, "--");
    EXPECT_EQ (track.key, "--");
    EXPECT_EQ (track.bpm, 0.0f);
    EXPECT_EQ (track.keyIndex, 7);
    EXPECT_EQ (deckTempo (tiny), 0.0);

    // 2205 samples: four blocks, no lag range on the deck side; the playlist keeps the shortest lag.
    const auto blip = PlaylistTestFiles::silence (folder().getChildFile ("blip.wav"), 2205);
    EXPECT_EQ (deckTempo (blip), 0.0);
    EXPECT_NEAR (analysed (blip).bpm, 92.29, 0.01);
    EXPECT_EQ (analysed (blip).key, "C");

    // Two seconds: 172 blocks and lags 28..86 on both sides.
    const auto twoSeconds = PlaylistTestFiles::impulses (folder().getChildFile ("two.wav"), 43, 2.0);
    // Lag 86, also within range, would fold to the same tempo, so this does not tell the two
    // apart.
    EXPECT_NEAR (deckTempo (twoSeconds), 120.19, 0.01);

    // A path with no file and a path that is a folder both give 0, the same answer as a file that
    // is too short.
    EXPECT_EQ (deckTempo (folder().getChildFile ("missing.wav")), 0.0);
    EXPECT_EQ (deckTempo (folder()), 0.0);
}

TEST (TrackAnalysis, KeyOfSustainedChords)
{
    using Tone = PlaylistTestFiles::Tone;
    // Indices 0 to 11 are the major keys upwards from C and 12 to 23 the minor ones: A is 9
    // semitones above C, so Am is 12 + 9 = 21.
    struct Case { const char* name; juce::AudioBuffer<float> audio; const char* key; int index; };

    const Case cases[] {
        { "a-minor", PlaylistTestFiles::chord ({ { 440.0, 0.3f }, { 523.26, 0.3f }, { 659.26, 0.3f } }, 4.0), "Am", 21 },
        { "f-sharp-minor", PlaylistTestFiles::chord ({ { 369.99, 0.3f }, { 440.0, 0.3f }, { 554.36, 0.3f } }, 4.0), "F#m", 18 },
        { "c-major", PlaylistTestFiles::chord ({ { 261.63, 0.5f }, { 329.63, 0.2f }, { 392.0, 0.2f } }, 4.0), "C", 0 },
        // Only the first 10 s count: a louder C major after 10 s of A minor changes nothing.
        { "a-minor-then-c", PlaylistTestFiles::joined (
              PlaylistTestFiles::chord ({ { 440.0, 0.2f }, { 523.26, 0.2f }, { 659.26, 0.2f } }, 10.0),
              PlaylistTestFiles::chord ({ { 261.63, 0.5f }, { 329.63, 0.4f }, { 392.0, 0.4f } }, 12.0)), "Am", 21 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder().getChildFile (juce::String (c.name) + ".wav");
        // The rate must be the one chord() used by default; another would shift every pitch and so
        // the key.
        ASSERT_TRUE (TestWav::write (file, c.audio, 44100.0));
        const auto track = analysed (file);

        EXPECT_EQ (track.key, c.key) << c.name;
        EXPECT_EQ (track.keyIndex, c.index) << c.name;
    }
}

TEST (TrackAnalysis, ReadsOnlyTheFirstThirtySecondsOfAtMostTwoChannels)
{
    const auto file = folder().getChildFile ("long-three-channels.wav");
    TestWav::Signal signal;
    signal.shape = TestWav::Shape::impulseTrain;
    signal.impulseSpacing = 43 * 512;
    // impulses() writes mono only, so this signal is set up by hand. Its 35 s and three channels
    // exceed both limits under test.
    TestWav::write (file, signal, 3, 35.0, 44100.0);

    ReachRecordingReader reader (PlaylistTestFiles::open (file));
    PlaylistTrack track;
    PlaylistPanel::analyseTrack (track, reader);

    EXPECT_EQ (track.bpmText, "120");
    // The lower bound shows that the reading went on almost to the limit; without it, an analysis
    // that stopped early would pass too.
    EXPECT_GT (reader.reach, 29 * 44100);
    EXPECT_LE (reader.reach, 30 * 44100);
    EXPECT_LE (reader.widest, 2);
}

// A damaged header is refused before anything is sized from it.
TEST (TrackAnalysis, ImplausibleSampleRatesAreUnreadable)
{
    // Zero cannot be divided by, and at 500 MHz thirty seconds would be 15 billion samples, 60 GB
    // as floats for one channel.
    for (const juce::uint32 rate : { 0u, 500000000u })
    {
        const auto file = PlaylistTestFiles::impulses (folder().getChildFile ("rate" + juce::String (rate) + ".wav"), 43, 3.0);
        ASSERT_TRUE (PlaylistTestFiles::patchWavSampleRate (file, rate));

        // Created after the fixture is written, to leave the writing out of the count.
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        EXPECT_EQ (deckTempo (file), 0.0) << rate;

        // Getting no reader at all is accepted as a refusal; the texts are checked only if the
        // file opens.
        if (auto reader = PlaylistTestFiles::open (file))
        {
            PlaylistTrack track;
            PlaylistPanel::analyseTrack (track, *reader);
            EXPECT_EQ (track.bpmText, "--") << rate;
            EXPECT_EQ (track.key, "--") << rate;
        }

        EXPECT_LT (guard.largestAllocation(), (size_t) 4 * 1024 * 1024) << rate;
    }
}

TEST (TrackAnalysis, TextsOfTemposAndKeys)
{
    // A half rounds up: 92.5 becomes 93, where rounding to even would give 92.
    for (const auto& [bpm, text] : { std::pair { 92.6, "93" }, std::pair { 92.5, "93" }, std::pair { 92.4, "92" },
                                     std::pair { 120.0, "120" }, std::pair { 999.0, "999" } })
        EXPECT_EQ (TrackAnalysis::bpmText (bpm), text) << bpm;

    // 24 is one past the last key, B minor at 23, and gets the placeholder.
    for (const auto& [index, name] : { std::pair { 0, "C" }, std::pair { 3, "Eb" }, std::pair { 21, "Am" },
                                       std::pair { 18, "F#m" }, std::pair { 23, "Bm" }, std::pair { 24, "--" } })
        EXPECT_EQ (TrackAnalysis::keyName (index), name) << index;
}
