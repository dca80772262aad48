#include "platform/audioformats/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <unistd.h>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int jumpSamples = 4096;

    /** A chord with noise, so that no stretch of it looks like another. */
    juce::AudioBuffer<float> music (double seconds)
    {
        auto audio = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.3f }, 2, (int) (seconds * rate), rate);
        juce::Random random (5);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));

        return audio;
    }

    struct Formats
    {
        Formats() { AudioFormats::registerAll (manager); }

        std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
        {
            return AudioFormats::openFile (manager, file).reader;
        }

        juce::AudioFormatManager manager;
    };

    /** The reader's samples from `start`, as many as asked, whatever its length says. */
    juce::AudioBuffer<float> readAt (juce::AudioFormatReader& reader, juce::int64 start, int count)
    {
        juce::AudioBuffer<float> audio (2, count);
        audio.clear();
        reader.read (&audio, 0, count, start, true, true);
        return audio;
    }

    /** The largest difference between the block and the reference from `start`; the reference
        counts as silence past its end. */
    float differenceFrom (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& reference, juce::int64 start)
    {
        float largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto at = start + i;
                const auto expected = at < reference.getNumSamples()
                                          ? reference.getSample (juce::jmin (channel, reference.getNumChannels() - 1), (int) at)
                                          : 0.0f;
                largest = juce::jmax (largest, std::abs (block.getSample (channel, i) - expected));
            }

        return largest;
    }

    /** Reads the reader from its start to its claimed end in blocks, as a deck does. */
    juce::AudioBuffer<float> readThrough (juce::AudioFormatReader& reader)
    {
        const auto claimed = reader.lengthInSamples;
        juce::AudioBuffer<float> audio (2, (int) claimed);

        for (juce::int64 start = 0; start < claimed; start += jumpSamples)
        {
            const auto count = (int) juce::jmin ((juce::int64) jumpSamples, claimed - start);
            reader.read (&audio, (int) start, count, start, true, true);
        }

        return audio;
    }

    struct CutFile
    {
        juce::File file;
        juce::AudioBuffer<float> reference;  ///< as ffmpeg decodes the cut file
    };

    /** The file encoded whole, then cut at 60 % of its bytes, as a download that stopped. */
    CutFile makeCut (const juce::File& folder, const juce::String& name, const juce::String& extension,
                     const juce::String& codec, double seconds)
    {
        const auto whole = EncodedFixtures::write (folder, name, extension, music (seconds), rate, codec);

        if (! whole.existsAsFile())
            return {};

        const auto cut = EncodedFixtures::truncated (whole, whole.getSize() * 3 / 5, folder.getChildFile ("cut_" + whole.getFileName()));
        return { cut, EncodedFixtures::decodedByFfmpeg (cut) };
    }

    struct CutCase
    {
        const char* name;
        const char* extension;
        const char* codec;
    };

    constexpr CutCase cutCases[] {
        { "flac with seek table", ".flac", EncodedFixtures::flacSeekTable },
        { "flac without seek table", ".flac", EncodedFixtures::flacNoSeekTable },
        { "m4a with its index first", ".m4a", EncodedFixtures::aacFaststart },
        { "ogg vorbis", ".ogg", "" },
    };
}

//==================================================================================================
// Encoder delay and padding: ffmpeg drops the priming its container states, as the reader does,
// so sample 0 of both is the first sample of the music and the two are compared as they stand.
TEST (CutShortFile, EndsWhereItsAudioDoesAndPlaysAsAnotherDecoderReadsIt)
{
    const auto folder = TestEnvironment::makeTempFolder ("cutshort");

    for (const auto& c : cutCases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = makeCut (folder, juce::String (c.name).replaceCharacters (" ", "_"), c.extension, c.codec, 20.0);
        ASSERT_TRUE (cut.file.existsAsFile());
        const auto trueLength = (juce::int64) cut.reference.getNumSamples();
        ASSERT_GT (trueLength, (juce::int64) (10 * rate));

        Formats formats;
        juce::int64 claimed = 0;

        // The length after the count, a whole read, and jumps in every direction.
        {
            auto reader = formats.open (cut.file);
            ASSERT_NE (reader, nullptr);
            claimed = reader->lengthInSamples;
            auto& measured = dynamic_cast<FFmpegAudioReader&> (*reader);
            ASSERT_TRUE (measured.waitForFinalLength (60000));
            EXPECT_EQ (measured.settleLength(), trueLength);
            EXPECT_EQ (reader->lengthInSamples, trueLength);

            EXPECT_LE (differenceFrom (readAt (*reader, 0, (int) trueLength + 20000), cut.reference, 0), 1.0e-6f);

            std::mt19937 random (17);
            std::uniform_int_distribution<juce::int64> anywhere (0, trueLength - 1);

            for (int jump = 0; jump < 120; ++jump)
            {
                const auto position = jump % 10 == 9 ? trueLength - jumpSamples / 2 : anywhere (random);
                SCOPED_TRACE (position);
                ASSERT_LE (differenceFrom (readAt (*reader, position, jumpSamples), cut.reference, position), 1.0e-6f);
            }
        }

        // A reader read through from its start, without waiting for any count, finds the end by
        // itself: its length is the audio's once the read has passed it. A copy, since the end
        // found above is known for the file itself when it opens again.
        {
            const auto copy = folder.getChildFile ("copy_" + cut.file.getFileName());
            ASSERT_TRUE (cut.file.copyFileTo (copy));
            auto reader = formats.open (copy);
            ASSERT_NE (reader, nullptr);
            const auto audio = readThrough (*reader);
            EXPECT_EQ (reader->lengthInSamples, trueLength);
            EXPECT_LE (differenceFrom (audio, cut.reference, 0), 1.0e-6f);
        }

        // Opened again, a file found shorter than it claims knows its end at once.
        auto again = formats.open (cut.file);
        ASSERT_NE (again, nullptr);

        if (claimed > trueLength)
        {
            EXPECT_TRUE (AudioFormats::hasFinalLength (*again));
            EXPECT_EQ (again->lengthInSamples, trueLength);
        }
    }
}

// A file put in place of another of the same size and time of change (a copy that keeps its
// time, a sync tool) is another file: the end found for the old one does not cut the new one.
TEST (CutShortFile, AFileReplacedByAnotherOfTheSameSizeAndTimeKeepsItsOwnLength)
{
    const auto folder = TestEnvironment::makeTempFolder ("cutreplaced");
    const auto quiet = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.1f }, 2, (int) (20.0 * rate), rate);
    const auto whole = EncodedFixtures::write (folder, "whole", ".flac", quiet, rate, EncodedFixtures::flacSeekTable);
    const auto noisy = EncodedFixtures::write (folder, "noisy", ".flac", music (10.0), rate, EncodedFixtures::flacSeekTable);
    ASSERT_TRUE (whole.existsAsFile() && noisy.existsAsFile());
    ASSERT_LT (whole.getSize(), noisy.getSize());

    const auto track = EncodedFixtures::truncated (noisy, whole.getSize(), folder.getChildFile ("track.flac"));
    ASSERT_EQ (track.getSize(), whole.getSize());

    Formats formats;
    juce::int64 cutLength = 0;
    {
        auto reader = formats.open (track);
        ASSERT_NE (reader, nullptr);
        ASSERT_TRUE (AudioFormats::waitForFinalLength (*reader, 60000));
        cutLength = AudioFormats::settleLength (*reader);
        ASSERT_LT (cutLength, (juce::int64) (5 * rate));
    }

    const auto changed = track.getLastModificationTime();
    ASSERT_TRUE (whole.setLastModificationTime (changed));
    ASSERT_TRUE (whole.moveFileTo (track));
    ASSERT_EQ (track.getLastModificationTime(), changed);

    auto reader = formats.open (track);
    ASSERT_NE (reader, nullptr);
    ASSERT_TRUE (AudioFormats::waitForFinalLength (*reader, 60000));
    EXPECT_EQ (AudioFormats::settleLength (*reader), (juce::int64) quiet.getNumSamples());
}

// The end found for a cut file is kept for that file as it was measured. When the complete file
// takes its place before the deck takes the end in (renamed over it, or the download finishing
// in place), the complete file is counted anew when it opens, and plays whole.
TEST (CutShortFile, AnEndFoundIsKeptForTheFileMeasuredNotForWhatItsPathNamesLater)
{
    const auto folder = TestEnvironment::makeTempFolder ("cutoutlived");
    const auto complete = EncodedFixtures::write (folder, "complete", ".flac", music (10.0), rate, EncodedFixtures::flacSeekTable);
    ASSERT_TRUE (complete.existsAsFile());
    juce::MemoryBlock completeBytes;
    ASSERT_TRUE (complete.loadFileAsData (completeBytes));
    const auto cutBytes = (size_t) completeBytes.getSize() * 3 / 10;

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& track)> completeTheTrack;
    };

    const Case cases[] {
        { "renamed over it", [&] (const juce::File& track) {
              const auto download = track.getSiblingFile ("download.part");
              return download.replaceWithData (completeBytes.getData(), completeBytes.getSize()) && download.moveFileTo (track);
          } },
        { "grown in place", [&] (const juce::File& track) {
              juce::FileOutputStream out (track);   // appends
              return out.openedOk()
                  && out.write (static_cast<const char*> (completeBytes.getData()) + cutBytes, completeBytes.getSize() - cutBytes)
                  && (out.flush(), out.getStatus().wasOk());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto track = folder.getChildFile (juce::String (c.name).replaceCharacters (" ", "_") + ".flac");
        ASSERT_TRUE (track.replaceWithData (completeBytes.getData(), cutBytes));

        Formats formats;
        auto cut = formats.open (track);
        ASSERT_NE (cut, nullptr);
        ASSERT_TRUE (AudioFormats::waitForFinalLength (*cut, 60000));

        ASSERT_TRUE (c.completeTheTrack (track));
        ASSERT_EQ (track.getSize(), (juce::int64) completeBytes.getSize());
        const auto cutLength = AudioFormats::settleLength (*cut);
        ASSERT_LT (cutLength, (juce::int64) (4 * rate));

        auto whole = formats.open (track);
        ASSERT_NE (whole, nullptr);
        ASSERT_TRUE (AudioFormats::waitForFinalLength (*whole, 60000));
        EXPECT_EQ (AudioFormats::settleLength (*whole), (juce::int64) (10.0 * rate));
        EXPECT_GT (readAt (*whole, (juce::int64) (9.0 * rate), 4096).getMagnitude (0, 4096), 0.05f);
    }
}

// The search for the end opens the file again, under its own time limit: on a slow disk or a
// busy machine its open may find fewer of a chained file's links than the deck's reader did.
// A file that is not cut short keeps the length of all its links.
TEST (CutShortFile, AChainedFileWhoseEndSearchFindsFewerLinksKeepsItsLength)
{
    /** The file's bytes, with one long stall in the first read past its start. */
    class StallingStream : public juce::MemoryInputStream
    {
    public:
        explicit StallingStream (const juce::MemoryBlock& bytes) : juce::MemoryInputStream (bytes, true) {}

        int read (void* destination, int bytes) override
        {
            if (! stalled && getPosition() > 4)
            {
                stalled = true;
                juce::Thread::sleep ((int) FFmpegAudioReader::openTimeLimitMs * 3 / 4);
            }

            return juce::MemoryInputStream::read (destination, bytes);
        }

    private:
        bool stalled = false;
    };

    const auto folder = TestEnvironment::makeTempFolder ("chainsearch");
    juce::Array<juce::File> links;

    for (int link = 0; link < 3; ++link)
        links.add (EncodedFixtures::write (folder, "link" + juce::String (link), ".ogg", music (2.0), rate));

    const auto chain = EncodedFixtures::joined (links, folder.getChildFile ("chain.ogg"));
    ASSERT_TRUE (chain.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (chain.loadFileAsData (bytes));

    auto reader = FFmpegAudioReader::open (new juce::FileInputStream (chain), FFmpegAudioReader::Container::oggVorbis, true,
                                           FFmpegAudioReader::bytesMeasuredAtOpen, std::make_unique<StallingStream> (bytes));
    ASSERT_NE (reader, nullptr);
    const auto claimed = reader->lengthInSamples;
    ASSERT_GT (claimed, (juce::int64) (5.5 * rate));

    ASSERT_TRUE (reader->waitForFinalLength (60000));
    EXPECT_EQ (reader->settleLength(), claimed);
}

// An M4A whose index comes after its audio loses the index when it is cut: nothing says what
// the bytes are, and the file is refused rather than played as noise.
TEST (CutShortFile, AnM4aThatLostItsIndexIsRefused)
{
    const auto folder = TestEnvironment::makeTempFolder ("cutindex");
    const auto cut = makeCut (folder, "index_last", ".m4a", "aac", 10.0);
    ASSERT_TRUE (cut.file.existsAsFile());

    Formats formats;
    EXPECT_EQ (AudioFormats::openFile (formats.manager, cut.file).failure, AudioFormats::OpenFailure::notAudio);
}

// A file cut short on the disk while it is read (a copy overwritten, a drive that fills up):
// the reader took its length as final when it opened, and takes the end its read comes to.
TEST (CutShortFile, AFileCutWhileItIsReadEndsWhereItsAudioNowDoes)
{
    const auto folder = TestEnvironment::makeTempFolder ("cutwhileread");
    const auto file = EncodedFixtures::write (folder, "whole", ".flac", music (20.0), rate, EncodedFixtures::flacSeekTable);
    ASSERT_TRUE (file.existsAsFile());

    Formats formats;
    auto reader = formats.open (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_TRUE (AudioFormats::waitForFinalLength (*reader, 60000));
    const auto claimed = AudioFormats::settleLength (*reader);
    readAt (*reader, 0, (int) (2 * rate));

    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() * 3 / 5)), 0);
    const auto reference = EncodedFixtures::decodedByFfmpeg (file);
    ASSERT_LT (reference.getNumSamples(), claimed * 2 / 3);

    const auto audio = readAt (*reader, 0, (int) claimed);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) reference.getNumSamples());
    EXPECT_EQ (AudioFormats::settleLength (*reader), (juce::int64) reference.getNumSamples());
    EXPECT_LE (differenceFrom (audio, reference, 0), 1.0e-6f);
}

//==================================================================================================
// What a decoder gives past a file's length (AAC's padding, frames after the end the header
// states) is not the track's: every reader gives silence there, and real audio again back in it.
TEST (ReadPastTheLength, EveryFormatGivesSilence)
{
    const auto folder = TestEnvironment::makeTempFolder ("pastlength");
    const auto audio = music (3.0);

    for (const auto& extension : EncodedFixtures::extensions())
    {
        SCOPED_TRACE (extension.toStdString());
        const auto file = EncodedFixtures::write (folder, "music", extension, audio, rate);
        ASSERT_TRUE (file.existsAsFile());

        Formats formats;
        auto reader = formats.open (file);
        ASSERT_NE (reader, nullptr);

        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (reader.get()))
            ASSERT_TRUE (measured->waitForFinalLength (60000));

        const auto length = AudioFormats::settleLength (*reader);
        ASSERT_GT (length, (juce::int64) (2.9 * rate));

        // Read across the end, after it, and back into the track.
        const auto across = readAt (*reader, length - 3000, 12000);
        EXPECT_GT (across.getMagnitude (0, 0, 3000), 0.05f);
        EXPECT_EQ (across.getMagnitude (3000, 9000), 0.0f);
        EXPECT_EQ (readAt (*reader, length + 5000, 4096).getMagnitude (0, 4096), 0.0f);
        EXPECT_EQ (readAt (*reader, length, 1).getMagnitude (0, 1), 0.0f);
        EXPECT_GT (readAt (*reader, length - 2000, 2000).getMagnitude (0, 2000), 0.05f);
    }
}
