#include "platform/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "platform/FFmpegAudioReader.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

// Files as the encoders and downloads a performer meets make them, each read through the deck's
// road and checked against ffmpeg's own decode of the same file, sample for sample.
//
// Encoder delay and padding are matched by taking ffmpeg's decode as it stands: it drops the
// priming and padding an MP3's encoder tag states and the priming an M4A's edit list states, and
// ends an Ogg link where its last granule position says; it keeps all of an MP3 without the tag,
// and of one joined from parts (whose first tag no longer tells the whole). Of AAC it keeps the
// padding after the length the edit list states, the length of the source: the reference is cut
// there. The reader must give that same audio from its own sample 0 to its own length, with
// nothing before, shifted, or left over. Where a file's track ends early (at an Ogg link or MP3
// part of another rate), the reference is ffmpeg's decode of the part the track holds, made on
// its own; a chain of Ogg links of one rate is each link's decode in turn.
namespace
{
    constexpr int jumps = 400;
    constexpr int jumpSamples = 4096;
    constexpr float tolerance = 1.0e-7f;   // conversions to float agree to the last bit or near it
    constexpr int waitMs = 120000;

    /** A slow chord under gated noise with clicks: no stretch of it repeats, quiet stretches let
        an MP3 encoder save bits that the bursts after them spend, and a block from the wrong place
        matches nowhere near. Each channel differs. */
    juce::AudioBuffer<float> music (int channels, double rate, double seconds, int seed)
    {
        juce::AudioBuffer<float> audio (channels, (int) (seconds * rate));
        juce::Random random (seed);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            const auto gate = std::fmod (t, 0.37) < 0.12 ? 1.0f : 0.05f;

            for (int channel = 0; channel < channels; ++channel)
            {
                const auto chord = 0.2 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 20.0 * channel + seed) * t)
                                 + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1830.0 * t * (1.0 + 0.01 * t));
                const auto click = (i % 9973) == 0 ? 0.6f : 0.0f;
                audio.setSample (channel, i, (float) chord + gate * 0.3f * (random.nextFloat() - 0.5f) + click);
            }
        }

        return audio;
    }

    /** Makes one row's file in a folder of its own, and remembers what its reference is. */
    struct Maker
    {
        juce::File folder;
        juce::Array<juce::File> referenceParts;   // decoded one after another: the reference; empty for the file itself
        int referenceLength = -1;                 // where the reference is cut; -1 for where ffmpeg's decode ends

        juce::File source (const juce::String& name, int channels, double rate, int bits = 16, int seed = 58, double seconds = 3.0)
        {
            const auto file = folder.getChildFile (name + "_" + juce::String (seed) + ".wav");
            if (! file.existsAsFile())
                TestWav::write (file, music (channels, rate, seconds, seed), rate, bits);
            return file;
        }

        juce::File encode (const juce::String& name, juce::StringArray command, const juce::File& input)
        {
            const auto output = folder.getChildFile (name);
            command.addArray ({ input.getFullPathName(), output.getFullPathName() });
            return EncodedFixtures::runTool (command) ? output : juce::File();
        }

        juce::File lame (const juce::String& name, const juce::StringArray& options, int channels = 2, double rate = 44100.0,
                         int seed = 58)
        {
            juce::StringArray command { "lame", "--quiet" };
            command.addArray (options);
            return encode (name, command, source ("source" + juce::String (channels) + "_" + juce::String ((int) rate), channels, rate, 16, seed));
        }

        juce::File flac (const juce::String& name, const juce::StringArray& options, const juce::File& input)
        {
            juce::StringArray command { "flac", "--silent", "-f" };
            command.addArray (options);
            command.add ("-o");
            const auto output = folder.getChildFile (name);
            command.addArray ({ output.getFullPathName(), input.getFullPathName() });
            return EncodedFixtures::runTool (command) ? output : juce::File();
        }

        juce::File oggenc (const juce::String& name, int serial, double rate, int channels = 2)
        {
            const auto output = folder.getChildFile (name);
            const auto input = source ("source" + juce::String (channels) + "_" + juce::String ((int) rate), channels, rate, 16, serial);
            return EncodedFixtures::runTool ({ "oggenc", "--quiet", "-q", "4", "-s", juce::String (serial),
                                               "-o", output.getFullPathName(), input.getFullPathName() })
                       ? output : juce::File();
        }

        /** An Ogg Vorbis file of its headers and no sound, as a stream restarted at once leaves in a rip. */
        juce::File soundlessOgg()
        {
            const auto silence = folder.getChildFile ("nothing.wav");
            const auto output = folder.getChildFile ("nothing.ogg");
            return TestWav::write (silence, juce::AudioBuffer<float> (2, 0), 44100.0, 16)
                        && EncodedFixtures::runTool ({ "oggenc", "--quiet", "-s", "9", "-o", output.getFullPathName(), silence.getFullPathName() })
                       ? output : juce::File();
        }

        juce::File ffmpeg (const juce::String& name, const juce::StringArray& options, int channels = 2, double rate = 44100.0)
        {
            juce::StringArray command { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i",
                                        source ("float" + juce::String (channels), channels, rate, 32).getFullPathName() };
            command.addArray (options);
            const auto output = folder.getChildFile (name);
            command.add (output.getFullPathName());
            return EncodedFixtures::runTool (command) ? output : juce::File();
        }

        juce::File aac (const juce::String& name, const juce::StringArray& options)
        {
            referenceLength = (int) (3.0 * 44100.0);
            juce::StringArray command { "-c:a", "aac", "-b:a", "128k" };
            command.addArray (options);
            return ffmpeg (name, command);
        }

        juce::File cutShort (const juce::File& file)
        {
            return EncodedFixtures::truncated (file, file.getSize() * 6 / 10, file.getSiblingFile ("cut_" + file.getFileName()));
        }

        /** Parts joined into one file, whose track is the first partsInTrack of them, each as it
            decodes on its own; 0 for the joined file as it decodes whole. */
        juce::File join (const juce::String& name, const juce::Array<juce::File>& parts, int partsInTrack)
        {
            referenceParts.clear();
            referenceParts.addArray (parts, 0, partsInTrack);
            return EncodedFixtures::joined (parts, folder.getChildFile (name));
        }
    };

    struct Row
    {
        const char* name;
        std::function<juce::File (Maker&)> make;
        bool exactJumps = true;
    };

    juce::AudioBuffer<float> referenceOf (const juce::File& file, const juce::Array<juce::File>& parts, int length)
    {
        if (parts.isEmpty())
        {
            auto decoded = EncodedFixtures::decodedByFfmpeg (file);
            if (length >= 0 && length < decoded.getNumSamples())
                decoded.setSize (decoded.getNumChannels(), length, true);
            return decoded;
        }

        juce::AudioBuffer<float> all;

        for (const auto& part : parts)
        {
            const auto decoded = EncodedFixtures::decodedByFfmpeg (part);
            const auto start = all.getNumSamples();
            all.setSize (decoded.getNumChannels(), start + decoded.getNumSamples(), true, true, false);

            for (int channel = 0; channel < decoded.getNumChannels(); ++channel)
                all.copyFrom (channel, start, decoded, channel, 0, decoded.getNumSamples());
        }

        return all;
    }

    /** The first sample (and the difference there) where a block read differs from the reference
        at the same place; -1 when it agrees. */
    std::pair<int, float> firstDifference (const juce::AudioBuffer<float>& read, const juce::AudioBuffer<float>& reference,
                                           juce::int64 start, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            {
                const auto expected = start + i < reference.getNumSamples() ? reference.getSample (channel, (int) (start + i)) : 0.0f;
                const auto difference = std::abs (read.getSample (channel, i) - expected);

                if (! (difference <= tolerance))
                    return { i, difference };
            }

        return { -1, 0.0f };
    }

    const std::vector<Row>& rows()
    {
        using S = juce::StringArray;
        static const std::vector<Row> table {
            // MP3 from lame: constant, variable and average bitrate, with the tag and without (-t).
            { "mp3_cbr", [] (Maker& m) { return m.lame ("cbr.mp3", S { "-b", "192" }); } },
            { "mp3_cbr_untagged", [] (Maker& m) { return m.lame ("cbr_t.mp3", S { "-b", "192", "-t" }); } },
            { "mp3_vbr", [] (Maker& m) { return m.lame ("vbr.mp3", S { "-V", "2" }); } },
            { "mp3_vbr_untagged", [] (Maker& m) { return m.lame ("vbr_t.mp3", S { "-V", "2", "-t" }); } },
            { "mp3_abr", [] (Maker& m) { return m.lame ("abr.mp3", S { "--abr", "160" }); } },
            { "mp3_abr_untagged", [] (Maker& m) { return m.lame ("abr_t.mp3", S { "--abr", "160", "-t" }); } },
            { "mp3_mono_vbr_44k", [] (Maker& m) { return m.lame ("mono.mp3", S { "-m", "m", "-V", "4" }, 1); } },
            { "mp3_mpeg2_22k", [] (Maker& m) { return m.lame ("mpeg2.mp3", S { "-V", "4" }, 2, 22050.0); } },
            { "mp3_mpeg25_11k", [] (Maker& m) { return m.lame ("mpeg25.mp3", S { "-V", "4" }, 2, 11025.0); } },
            { "mp3_id3_picture", [] (Maker& m) {
                  const auto picture = EncodedFixtures::noisePicture (m.folder.getChildFile ("cover.png"), 180, 150);
                  return m.lame ("cover.mp3", S { "-b", "192", "--ti", picture.getFullPathName(), "--tt", "Dub" });
              } },
            { "mp3_junk_first", [] (Maker& m) {
                  juce::MemoryOutputStream junk;
                  junk.writeRepeatedByte (0, 1500);
                  junk.writeString ("<html>not found</html>");
                  return EncodedFixtures::withBytesBefore (m.lame ("plain.mp3", S { "-b", "160" }), junk.getMemoryBlock(),
                                                           m.folder.getChildFile ("junk.mp3"));
              } },
            { "mp3_cut_short", [] (Maker& m) { return m.cutShort (m.lame ("whole.mp3", S { "-V", "2" })); } },
            { "mp3_joined_same_rate", [] (Maker& m) {
                  return m.join ("joined.mp3", { m.lame ("a.mp3", S { "-b", "192" }), m.lame ("b.mp3", S { "-b", "192" }, 2, 44100.0, 59) }, 0);
              } },
            { "mp3_joined_44k_48k", [] (Maker& m) {
                  return m.join ("joined.mp3", { m.lame ("a.mp3", S { "-b", "192" }), m.lame ("b.mp3", S { "-b", "192" }, 2, 48000.0) }, 1);
              } },
            { "mp3_joined_44k_48k_cut_in_second", [] (Maker& m) {
                  return m.cutShort (m.join ("joined.mp3", { m.lame ("a.mp3", S { "-b", "192" }), m.lame ("b.mp3", S { "-b", "192" }, 2, 48000.0) }, 1));
              } },
            { "mp3_joined_44k_22k", [] (Maker& m) {
                  return m.join ("joined.mp3", { m.lame ("a.mp3", S { "-V", "2" }), m.lame ("b.mp3", S { "-V", "4" }, 2, 22050.0) }, 1);
              } },

            // FLAC from the flac tool.
            { "flac_seektable", [] (Maker& m) { return m.flac ("seek.flac", {}, m.source ("s16", 2, 44100.0)); } },
            { "flac_no_seektable", [] (Maker& m) { return m.flac ("noseek.flac", S { "--no-seektable" }, m.source ("s16", 2, 44100.0)); } },
            { "flac_24bit_96k", [] (Maker& m) { return m.flac ("hires.flac", {}, m.source ("s24", 2, 96000.0, 24)); } },
            { "flac_6_channels", [] (Maker& m) { return m.flac ("surround.flac", {}, m.source ("six", 6, 48000.0)); } },
            { "flac_cut_short", [] (Maker& m) { return m.cutShort (m.flac ("whole.flac", {}, m.source ("s16", 2, 44100.0))); } },
            // Written to a pipe, a FLAC cannot go back to state its length; a header may state
            // fewer samples than the frames hold; blocks may be longer than the usual 4096 (--lax),
            // in a file long enough for its frames to lie far apart.
            { "flac_written_to_a_pipe", [] (Maker& m) {
                  return EncodedFixtures::flacWrittenToAPipe (m.source ("s16", 2, 44100.0), m.folder.getChildFile ("piped.flac"));
              } },
            { "flac_stated_length_halved", [] (Maker& m) {
                  return EncodedFixtures::withStatedFlacSamples (m.flac ("whole.flac", {}, m.source ("s16", 2, 44100.0)), (juce::int64) (3.0 * 44100.0) / 2,
                                                                 m.folder.getChildFile ("halved.flac"));
              } },
            { "flac_blocks_65535", [] (Maker& m) { return m.flac ("long.flac", S { "--lax", "-b", "65535" }, m.source ("s16_30s", 2, 44100.0, 16, 58, 30.0)); } },
            { "flac_blocks_49152", [] (Maker& m) { return m.flac ("long.flac", S { "--lax", "-b", "49152" }, m.source ("s16_30s", 2, 44100.0, 16, 58, 30.0)); } },

            // Ogg Vorbis from oggenc: links joined as `cat` joins them, as stream rips are.
            { "ogg_single", [] (Maker& m) { return m.oggenc ("single.ogg", 1, 44100.0); } },
            { "ogg_chained_same_rate", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 44100.0) }, 2);
              } },
            { "ogg_chained_other_rate", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 48000.0) }, 1);
              } },
            { "ogg_chained_then_other_channels", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 44100.0),
                                                m.oggenc ("c.ogg", 3, 44100.0, 1), m.oggenc ("d.ogg", 4, 44100.0) },
                                 2);
              } },
            { "ogg_chained_soundless_link_between", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.soundlessOgg(), m.oggenc ("b.ogg", 2, 44100.0) }, 3);
              } },
            { "ogg_chained_soundless_link_first", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.soundlessOgg(), m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 44100.0) }, 3);
              } },
            { "ogg_cut_short", [] (Maker& m) { return m.cutShort (m.oggenc ("whole.ogg", 1, 44100.0)); } },
            { "ogg_chained_cut_in_last_link", [] (Maker& m) {
                  // The track is the first link whole, then what is left of the second, as it
                  // decodes on its own.
                  const auto first = m.oggenc ("a.ogg", 1, 44100.0);
                  const auto second = m.oggenc ("b.ogg", 2, 44100.0);
                  const auto cut = m.cutShort (m.join ("chain.ogg", { first, second }, 0));
                  const auto secondLeft = EncodedFixtures::truncated (second, cut.getSize() - first.getSize(),
                                                                      m.folder.getChildFile ("b_left.ogg"));
                  m.referenceParts = { first, secondLeft };
                  return cut;
              } },

            // M4A from ffmpeg. Its AAC encoder's noise substitution is made up afresh by the decoder
            // from a running state, so that file decodes differently after a jump: it is read
            // whole, and the same encoder without it is jumped in.
            { "m4a_aac", [] (Maker& m) { return m.aac ("aac.m4a", {}); }, false },
            { "m4a_aac_faststart", [] (Maker& m) { return m.aac ("aacfast.m4a", S { "-movflags", "+faststart" }); }, false },
            { "m4a_aac_no_pns", [] (Maker& m) { return m.aac ("aacnopns.m4a", S { "-aac_pns", "0" }); } },
            { "m4a_aac_no_pns_faststart", [] (Maker& m) { return m.aac ("aacnopnsfast.m4a", S { "-aac_pns", "0", "-movflags", "+faststart" }); } },
            { "m4a_alac", [] (Maker& m) { return m.ffmpeg ("alac.m4a", S { "-c:a", "alac" }); } },
            { "m4a_alac_faststart", [] (Maker& m) { return m.ffmpeg ("alacfast.m4a", S { "-c:a", "alac", "-movflags", "+faststart" }); } },
            { "m4a_cut_short", [] (Maker& m) {
                  return m.cutShort (m.ffmpeg ("whole.m4a", S { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-movflags", "+faststart" }));
              } },

            // WAV and AIFF as editors write them.
            { "wav_8bit", [] (Maker& m) { return m.ffmpeg ("u8.wav", S { "-c:a", "pcm_u8" }); } },
            { "wav_24bit", [] (Maker& m) { return m.ffmpeg ("s24.wav", S { "-c:a", "pcm_s24le" }); } },
            { "wav_32bit_float", [] (Maker& m) { return m.ffmpeg ("f32.wav", S { "-c:a", "pcm_f32le" }); } },
            { "wav_64bit_float", [] (Maker& m) { return m.ffmpeg ("f64.wav", S { "-c:a", "pcm_f64le" }); } },
            { "aiff_8bit", [] (Maker& m) { return m.ffmpeg ("s8.aiff", S { "-c:a", "pcm_s8" }); } },
            { "aiff_24bit", [] (Maker& m) { return m.ffmpeg ("s24.aiff", S { "-c:a", "pcm_s24be" }); } },
            { "aiff_32bit_float", [] (Maker& m) { return m.ffmpeg ("f32.aiff", S { "-c:a", "pcm_f32be" }); } },
            { "aiff_64bit_float", [] (Maker& m) { return m.ffmpeg ("f64.aiff", S { "-c:a", "pcm_f64be" }); } },
        };
        return table;
    }

    class RealEncoderFiles : public ::testing::TestWithParam<size_t>
    {
    protected:
        const Row& row() const { return rows()[GetParam()]; }

        void SetUp() override
        {
            maker.folder = TestEnvironment::makeTempFolder (row().name);
            file = row().make (maker);
            ASSERT_TRUE (file.existsAsFile()) << "the encoder made no file";
            reference = referenceOf (file, maker.referenceParts, maker.referenceLength);
            ASSERT_GT (reference.getNumSamples(), 0) << "ffmpeg decoded nothing";
            AudioFormats::registerAll (manager);
        }

        std::unique_ptr<juce::AudioFormatReader> openOnTheDecksRoad()
        {
            return std::move (AudioFormats::openFile (manager, file).reader);
        }

        Maker maker;
        juce::File file;
        juce::AudioBuffer<float> reference;
        juce::AudioFormatManager manager;
    };

    void settle (juce::AudioFormatReader& reader)
    {
        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (&reader))
            ASSERT_TRUE (measured->waitForFinalLength (waitMs));

        AudioFormats::settleLength (reader);
    }
}

TEST_P (RealEncoderFiles, HasItsTrueLengthBeforeAndAfterTheCount)
{
    auto reader = openOnTheDecksRoad();
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->numChannels, reference.getNumChannels());

    if (AudioFormats::hasFinalLength (*reader))
        EXPECT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "as it opens";

    settle (*reader);
    EXPECT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "once counted";
}

TEST_P (RealEncoderFiles, ReadsWholeAsFfmpegDecodesItAndSilencePastItsEnd)
{
    auto reader = openOnTheDecksRoad();
    ASSERT_NE (reader, nullptr);
    settle (*reader);

    const auto length = (juce::int64) reference.getNumSamples();
    juce::AudioBuffer<float> block ((int) reader->numChannels, jumpSamples);

    for (juce::int64 start = 0; start < length + jumpSamples; start += jumpSamples)
    {
        reader->read (&block, 0, jumpSamples, start, true, true);
        const auto [at, difference] = firstDifference (block, reference, start, jumpSamples);
        ASSERT_EQ (at, -1) << "read through, at sample " << start + at << " off by " << difference;
    }
}

TEST_P (RealEncoderFiles, EveryJumpLandsOnTheSamplesThere)
{
    if (! row().exactJumps)
        GTEST_SKIP() << "the decoder makes up this file's noise afresh after a jump";

    // Jumps start while an MP3's frames are still being counted on a reader of its own, and go
    // on once they are.
    auto reader = file.hasFileExtension ("mp3")
                    ? std::unique_ptr<juce::AudioFormatReader> (FFmpegAudioReader::open (
                          new juce::FileInputStream (file), FFmpegAudioReader::Container::mpegAudio, true, 0,
                          std::make_unique<juce::FileInputStream> (file)))
                    : openOnTheDecksRoad();
    ASSERT_NE (reader, nullptr);

    const auto length = (juce::int64) reference.getNumSamples();
    ASSERT_GT (length, jumpSamples);
    // Played out past the end first: a jump after that must not trust what the reading there left.
    juce::AudioBuffer<float> block ((int) reader->numChannels, jumpSamples);
    reader->read (&block, 0, jumpSamples, length - jumpSamples / 2, true, true);

    std::mt19937 random ((unsigned) GetParam() + 58u);
    std::uniform_int_distribution<juce::int64> anywhere (0, length - jumpSamples);
    juce::StringArray wrong;

    for (int jump = 0; jump < jumps; ++jump)
    {
        // Every fourth jump is to just before the end, where a loop or a spin-back sends a deck.
        const auto start = jump % 4 == 3 ? length - jumpSamples - (anywhere (random) % 5000) : anywhere (random);
        reader->read (&block, 0, jumpSamples, juce::jmax ((juce::int64) 0, start), true, true);

        if (const auto [at, difference] = firstDifference (block, reference, juce::jmax ((juce::int64) 0, start), jumpSamples); at >= 0)
            wrong.add ("#" + juce::String (jump) + " " + juce::String (start) + "+" + juce::String (at) + " by " + juce::String (difference));
    }

    EXPECT_TRUE (wrong.isEmpty()) << wrong.size() << " of " << jumps << " jumps land wrong: "
                                  << wrong.joinIntoString (", ").substring (0, 600);
}

INSTANTIATE_TEST_SUITE_P (Table, RealEncoderFiles, ::testing::Range ((size_t) 0, rows().size()),
                          [] (const auto& info) { return std::string (rows()[info.param].name); });
