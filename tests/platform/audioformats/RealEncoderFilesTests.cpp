#include "lookandfeel/LoadNotice.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/HeldStream.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
// its own; a chain of Ogg links of one rate is each link's decode in turn. An MP3 with damage amid
// its frames, or a tag between joined parts, is its whole decode too: ffmpeg's decoder refuses
// the same frame after the damage that the deck's does.
namespace
{
    constexpr int jumps = 400;
    constexpr int jumpSamples = 4096;
    constexpr float tolerance = 1.0e-7f;   // conversions to float agree to the last bit or near it
    constexpr int waitMs = 120000;
    constexpr double shownLengthSlackSeconds = 3.0;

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
        juce::String referenceDecoder;            // ffmpeg's decoder for the reference; empty for its default

        juce::File source (const juce::String& name, int channels, double rate, int bits = 16, int seed = 58,
                           double seconds = 3.0)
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

        /** An Ogg Vorbis file of so few samples that it ends within its first frame. */
        juce::File shortOgg (const juce::String& name, int samples, int serial)
        {
            const auto input = folder.getChildFile ("short_" + juce::String (samples) + ".wav");
            const auto output = folder.getChildFile (name);
            return TestWav::write (input, music (2, 44100.0, samples / 44100.0, serial), 44100.0, 16)
                        && EncodedFixtures::runTool ({ "oggenc", "--quiet", "-q", "4", "-s", juce::String (serial),
                                                       "-o", output.getFullPathName(), input.getFullPathName() })
                       ? output : juce::File();
        }

        /** ffmpeg's decode of the file cut to its first samples, as a float WAV that decodes to itself. */
        juce::File decodedAndCut (const juce::File& file, int samples)
        {
            auto decoded = EncodedFixtures::decodedByFfmpeg (file);
            decoded.setSize (decoded.getNumChannels(), juce::jmin (samples, decoded.getNumSamples()), true);
            const auto cut = file.getSiblingFile (file.getFileNameWithoutExtension() + "_cut.wav");
            return TestWav::write (cut, decoded, 44100.0) ? cut : juce::File();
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

        juce::File aac (const juce::String& name, const juce::StringArray& options, int channels = 2)
        {
            referenceLength = (int) (3.0 * 44100.0);
            juce::StringArray command { "-c:a", "aac", "-b:a", "128k" };
            command.addArray (options);
            return ffmpeg (name, command, channels);
        }

        /** A copy of an Ogg file whose last page states another granule position, its checksum
            made anew as a damaged writer would leave it. */
        juce::File withLastGranule (const juce::File& file, juce::int64 granule)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            auto* bytes = static_cast<juce::uint8*> (data.getData());
            juce::int64 last = -1, pageBytes = 0;

            for (juce::int64 page = 0; page + 27 <= (juce::int64) data.getSize() && std::memcmp (bytes + page, "OggS", 4) == 0;
                 page += pageBytes)
            {
                pageBytes = 27 + bytes[page + 26];
                for (int i = 0; i < bytes[page + 26]; ++i)
                    pageBytes += bytes[page + 27 + i];
                last = page;
            }

            if (last < 0)
                return {};

            auto* page = bytes + last;
            pageBytes = (juce::int64) data.getSize() - last;

            for (int i = 0; i < 8; ++i)
                page[6 + i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

            // Ogg's checksum: CRC-32 of polynomial 0x04c11db7, unreflected, over the page with
            // the checksum field at zero.
            std::memset (page + 22, 0, 4);
            juce::uint32 crc = 0;

            for (juce::int64 i = 0; i < pageBytes; ++i)
            {
                crc ^= (juce::uint32) page[i] << 24;
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
            }

            for (int i = 0; i < 4; ++i)
                page[22 + i] = (juce::uint8) (crc >> (8 * i));

            const auto damaged = file.getSiblingFile ("granule_" + file.getFileName());
            damaged.replaceWithData (data.getData(), data.getSize());
            return damaged;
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

        /** The bytes as a file of their own, to join between or after parts. */
        juce::File tagFile (const juce::MemoryBlock& bytes)
        {
            const auto file = folder.getChildFile ("between.tag");
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }

        /** Two MP3 parts joined with a tag between them, as joined downloads are; the track is
            the joined file as it decodes whole. */
        juce::File joinWithTagBetween (const juce::MemoryBlock& tag, const juce::StringArray& options)
        {
            return join ("tagged_join.mp3", { lame ("a.mp3", options), tagFile (tag), lame ("b.mp3", options, 2, 44100.0, 59) }, 0);
        }

        /** A copy of the file under another name, as a performer's folders have files named
            for a format they are not of. */
        juce::File named (const juce::File& file, const juce::String& name)
        {
            const auto copy = folder.getChildFile (name);
            return file.copyFileTo (copy) ? copy : juce::File();
        }

        /** The bytes of the file, changed by `edit`, as a file of the given name. */
        juce::File edited (const juce::File& file, const juce::String& name, const std::function<void (juce::MemoryBlock&)>& edit)
        {
            juce::MemoryBlock data;
            if (! file.loadFileAsData (data) || data.getSize() < 12)
                return {};
            edit (data);
            const auto copy = folder.getChildFile (name);
            return copy.replaceWithData (data.getData(), data.getSize()) ? copy : juce::File();
        }

        /** A 16-bit stereo WAV as ffmpeg writes it. */
        juce::File ffmpegWav() { return ffmpeg ("s16.wav", { "-c:a", "pcm_s16le" }); }

        /** A copy of a 16-bit WAV (with no extensible format) in RIFX, RIFF's big-endian form:
            its sizes, format fields and samples with their bytes the other way round. */
        juce::File rifx (const juce::File& wav)
        {
            return edited (wav, "rifx.wav", [] (juce::MemoryBlock& data)
            {
                auto* b = static_cast<juce::uint8*> (data.getData());
                const auto swap = [b] (size_t at, int bytes) { std::reverse (b + at, b + at + bytes); };
                std::memcpy (b, "RIFX", 4);
                swap (4, 4);

                for (size_t chunk = 12; chunk + 8 <= data.getSize();)
                {
                    const auto length = (size_t) juce::ByteOrder::littleEndianInt (b + chunk + 4);
                    const auto body = chunk + 8;
                    swap (chunk + 4, 4);

                    if (std::memcmp (b + chunk, "fmt ", 4) == 0)
                        for (const auto& [at, bytes] : { std::pair<size_t, int> { 0, 2 }, { 2, 2 }, { 4, 4 }, { 8, 4 }, { 12, 2 }, { 14, 2 } })
                            swap (body + at, bytes);

                    if (std::memcmp (b + chunk, "data", 4) == 0)
                        for (size_t i = 0; i + 1 < length && body + i + 1 < data.getSize(); i += 2)
                            swap (body + i, 2);

                    chunk = body + length + (length & 1);
                }
            });
        }

        /** A sweep of a sine from 200 to 2000 Hz over the seconds, in both channels. */
        juce::File sweep (double seconds)
        {
            const auto file = folder.getChildFile ("sweep_" + juce::String (seconds) + ".wav");
            const auto rise = juce::String ((2000.0 - 200.0) / (2.0 * seconds));
            const auto wave = "0.5*sin(2*PI*(200*t+" + rise + "*t*t))";
            if (! file.existsAsFile())
                EncodedFixtures::runTool ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "aevalsrc=" + wave + "|" + wave + ":s=44100:d=" + juce::String (seconds),
                                            "-c:a", "pcm_s16le", file.getFullPathName() });
            return file;
        }

        /** Layer II of the source from ffmpeg at 128 kbit/s, without a tag. */
        juce::File mp2 (const juce::String& name, const juce::File& input)
        {
            const auto output = folder.getChildFile (name);
            return EncodedFixtures::runTool ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", input.getFullPathName(),
                                               "-c:a", "mp2", "-b:a", "128k", "-f", "mp2", output.getFullPathName() })
                       ? output : juce::File();
        }

        /** Layer III of the source from lame at 64 kbit/s without the tag: at 24 kHz, which lame
            picks for that bitrate, or at the source's rate. */
        juce::File lame64 (const juce::String& name, const juce::File& input, bool atTheSourceRate)
        {
            juce::StringArray command { "lame", "--quiet", "-b", "64", "-t" };
            if (atTheSourceRate)
                command.addArray ({ "--resample", "44.1" });
            return encode (name, command, input);
        }

        /** A 64 kbit/s MP3 whose frame 57 has the header bits of the mask flipped. */
        juce::File damagedHeader (juce::uint32 mask)
        {
            return EncodedFixtures::withFrameHeaderChanged (lame ("cbr64.mp3", { "-b", "64", "--resample", "44.1" }), 57, mask,
                                                           folder.getChildFile ("damaged.mp3"));
        }
    };

    struct Row
    {
        const char* name;
        std::function<juce::File (Maker&)> make;
        bool exactJumps = true;
        // Only the count tells where this file's frames play: past a tag's short count the tag's
        // length holds.
        bool jumpsOnceCounted = false;
        std::vector<juce::int64> jumpsToo = {};   // places jumped to besides the random ones
    };

    juce::AudioBuffer<float> referenceOf (const juce::File& file, const juce::Array<juce::File>& parts, int length,
                                          const juce::String& decoder)
    {
        if (parts.isEmpty())
        {
            auto decoded = EncodedFixtures::decodedByFfmpeg (file, decoder);
            if (length >= 0 && length < decoded.getNumSamples())
                decoded.setSize (decoded.getNumChannels(), length, true);
            return decoded;
        }

        juce::AudioBuffer<float> all;

        // A part of other channels than the first is heard in the first's: a mono one on all.
        for (const auto& part : parts)
        {
            const auto decoded = EncodedFixtures::decodedByFfmpeg (part, decoder);
            const auto start = all.getNumSamples();
            const auto channels = all.getNumChannels() > 0 ? all.getNumChannels() : decoded.getNumChannels();
            all.setSize (channels, start + decoded.getNumSamples(), true, true, false);

            for (int channel = 0; channel < channels && decoded.getNumChannels() > 0; ++channel)
                all.copyFrom (channel, start, decoded, juce::jmin (channel, decoded.getNumChannels() - 1), 0, decoded.getNumSamples());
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
            { "mp3_joined_id3v1_between", [] (Maker& m) {
                  return m.joinWithTagBetween (EncodedFixtures::id3v1Tag(), S { "-b", "192" });
              } },
            { "mp3_joined_id3v1_between_untagged", [] (Maker& m) {
                  return m.joinWithTagBetween (EncodedFixtures::id3v1Tag(), S { "-b", "192", "-t" });
              } },
            { "mp3_joined_id3v2_between", [] (Maker& m) {
                  return m.joinWithTagBetween (EncodedFixtures::id3v2Tag(), S { "-b", "192" });
              } },
            { "mp3_joined_id3v2_between_untagged", [] (Maker& m) {
                  return m.joinWithTagBetween (EncodedFixtures::id3v2Tag(), S { "-b", "192", "-t" });
              } },
            // One damaged header: its sync, its bitrate, its layer.
            { "mp3_damaged_sync", [] (Maker& m) { return m.damagedHeader (0x00200000u); } },
            { "mp3_damaged_bitrate", [] (Maker& m) { return m.damagedHeader (0x0000c000u); } },
            { "mp3_damaged_layer", [] (Maker& m) { return m.damagedHeader (0x00060000u); } },
            { "mp3_tag_counts_half", [] (Maker& m) {
                  // The stream goes on past the tag's count: it plays as the untouched file does.
                  const auto whole = m.lame ("vbr.mp3", S { "-V", "2" });
                  m.referenceParts = { whole };
                  return EncodedFixtures::withTagFrameCountScaled (whole, 0.5, m.folder.getChildFile ("half.mp3"));
              }, true, true },
            { "mp3_tag_counts_half_cut_short", [] (Maker& m) {
                  // Cut short of its tag, it ends amid the music, where no padding is to drop.
                  const auto whole = m.lame ("vbr.mp3", S { "-V", "2" });
                  m.referenceParts = { m.cutShort (whole) };
                  return m.cutShort (EncodedFixtures::withTagFrameCountScaled (whole, 0.5, m.folder.getChildFile ("half.mp3")));
              }, true, true },
            { "mp3_damaged_then_tag_between", [] (Maker& m) {
                  return m.join ("tagged_join.mp3", { m.damagedHeader (0x0000c000u), m.tagFile (EncodedFixtures::id3v2Tag()),
                                                      m.lame ("b.mp3", S { "-b", "192" }, 2, 44100.0, 59) }, 0);
              } },
            // The same shapes made otherwise: a sweep at the rate lame picks for 64 kbit/s (24 kHz,
            // of 576 samples a frame), with no tag; one bit flipped in one header in a hundred.
            { "mp3_24k_untagged_damaged_sync", [] (Maker& m) {
                  return EncodedFixtures::withFrameHeaderChanged (m.lame64 ("sweep.mp3", m.sweep (4.0), false), 57, 0x00200000u,
                                                                 m.folder.getChildFile ("damaged.mp3"));
              } },
            { "mp3_24k_untagged_damaged_bitrate", [] (Maker& m) {
                  return EncodedFixtures::withFrameHeaderChanged (m.lame64 ("sweep.mp3", m.sweep (4.0), false), 57, 0x0000c000u,
                                                                 m.folder.getChildFile ("damaged.mp3"));
              } },
            { "mp3_24k_untagged_headers_flipped_1_percent", [] (Maker& m) {
                  return EncodedFixtures::withFrameHeadersFlipped (m.lame64 ("sweep.mp3", m.sweep (20.0), false), 100, 58,
                                                                  m.folder.getChildFile ("flipped.mp3"));
              } },
            { "mp3_headers_flipped_1_percent", [] (Maker& m) {
                  return EncodedFixtures::withFrameHeadersFlipped (m.lame ("cbr.mp3", S { "-b", "192", "-t" }), 100, 59,
                                                                  m.folder.getChildFile ("flipped.mp3"));
              } },
            { "mp3_layer2_then_layer3_64k_untagged", [] (Maker& m) {
                  m.referenceDecoder = "mp2float";
                  const auto input = m.source ("s16", 2, 44100.0);
                  return m.join ("layers.mp3", { m.mp2 ("a.mp2", input), m.lame64 ("b.mp3", input, true) }, 0);
              } },
            { "mp3_layer3_64k_untagged_then_layer2", [] (Maker& m) {
                  m.referenceDecoder = "mp2float";
                  const auto input = m.source ("s16", 2, 44100.0);
                  return m.join ("layers.mp3", { m.lame64 ("a.mp3", input, true), m.mp2 ("b.mp2", input) }, 0);
              } },
            { "mp3_layer2_then_layer3_64k_untagged_40s_each", [] (Maker& m) {
                  m.referenceDecoder = "mp2float";
                  const auto input = m.source ("s16_40s", 2, 44100.0, 16, 58, 40.0);
                  return m.join ("layers.mp3", { m.mp2 ("a.mp2", input), m.lame64 ("b.mp3", input, true) }, 0);
              } },
            // At 64 kbit/s lame writes 24 kHz: a part of another rate, which ends the track.
            { "mp3_layer2_then_layer3_at_24k", [] (Maker& m) {
                  m.referenceDecoder = "mp2float";
                  const auto input = m.source ("s16", 2, 44100.0);
                  return m.join ("layers.mp3", { m.mp2 ("a.mp2", input), m.lame64 ("b.mp3", input, false) }, 1);
              } },
            { "mp3_layer3_at_24k_then_layer2", [] (Maker& m) {
                  const auto input = m.source ("s16", 2, 44100.0);
                  return m.join ("layers.mp3", { m.lame64 ("a.mp3", input, false), m.mp2 ("b.mp2", input) }, 1);
              } },
            { "mp3_layer2_then_layer3", [] (Maker& m) {
                  // Layer II decodes in floats, whose rounding does not run on through the stream.
                  m.referenceDecoder = "mp2float";
                  return m.join ("layers.mp3", { m.ffmpeg ("a.mp2", S { "-c:a", "mp2", "-f", "mp2" }), m.lame ("b.mp3", S { "-b", "192" }) }, 0);
              } },

            // FLAC from the flac tool.
            { "flac_seektable", [] (Maker& m) { return m.flac ("seek.flac", {}, m.source ("s16", 2, 44100.0)); } },
            { "flac_no_seektable", [] (Maker& m) { return m.flac ("noseek.flac", S { "--no-seektable" }, m.source ("s16", 2, 44100.0)); } },
            // Short files, files with no seek table, and frames of variable block sizes (which
            // state the sample they start at): the length shown as they open is theirs.
            { "flac_no_seektable_0_9_s", [] (Maker& m) {
                  return m.flac ("short.flac", S { "--no-seektable" }, m.source ("s16_09", 2, 44100.0, 16, 58, 0.9));
              } },
            { "flac_written_to_a_pipe_0_9_s", [] (Maker& m) {
                  return EncodedFixtures::flacWrittenToAPipe (m.source ("s16_09", 2, 44100.0, 16, 58, 0.9), m.folder.getChildFile ("piped.flac"));
              } },
            { "flac_variable_blocks", [] (Maker& m) {
                  return EncodedFixtures::withVariableFlacBlocks (m.flac ("fixed.flac", {}, m.source ("s16", 2, 44100.0)),
                                                                 m.folder.getChildFile ("variable.flac"));
              } },
            { "flac_variable_blocks_no_seektable_0_9_s", [] (Maker& m) {
                  return EncodedFixtures::withVariableFlacBlocks (m.flac ("fixed.flac", S { "--no-seektable" }, m.source ("s16_09", 2, 44100.0, 16, 58, 0.9)),
                                                                 m.folder.getChildFile ("variable.flac"));
              } },
            // Longer than what is counted while opening: the length it shows meanwhile is its
            // frames', whatever its header states.
            { "flac_written_to_a_pipe_30_s", [] (Maker& m) {
                  return EncodedFixtures::flacWrittenToAPipe (m.source ("s16_30s", 2, 44100.0, 16, 58, 30.0), m.folder.getChildFile ("piped.flac"));
              } },
            { "flac_stated_length_halved_30_s", [] (Maker& m) {
                  return EncodedFixtures::withStatedFlacSamples (m.flac ("whole.flac", {}, m.source ("s16_30s", 2, 44100.0, 16, 58, 30.0)),
                                                                 (juce::int64) (30.0 * 44100.0) / 2, m.folder.getChildFile ("halved.flac"));
              } },
            { "flac_0_28_s", [] (Maker& m) { return m.flac ("short.flac", {}, m.source ("s16_028", 2, 44100.0, 16, 58, 0.28)); } },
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
            { "flac_written_to_a_pipe_cut_short", [] (Maker& m) {
                  return m.cutShort (EncodedFixtures::flacWrittenToAPipe (m.source ("s16", 2, 44100.0), m.folder.getChildFile ("piped.flac")));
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
                                 4);
              } },
            { "ogg_chained_stereo_then_mono", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 44100.0, 1) }, 2);
              } },
            { "ogg_chained_soundless_link_between", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.soundlessOgg(), m.oggenc ("b.ogg", 2, 44100.0) }, 3);
              } },
            { "ogg_chained_soundless_link_first", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.soundlessOgg(), m.oggenc ("a.ogg", 1, 44100.0), m.oggenc ("b.ogg", 2, 44100.0) }, 3);
              } },
            { "ogg_cut_short", [] (Maker& m) { return m.cutShort (m.oggenc ("whole.ogg", 1, 44100.0)); } },
            { "ogg_96k_24bit_a_minute", [] (Maker& m) {
                  const auto input = m.source ("hires", 2, 96000.0, 24, 58, 60.0);
                  const auto output = m.folder.getChildFile ("hires.ogg");
                  return EncodedFixtures::runTool ({ "oggenc", "--quiet", "-q", "5", "-o", output.getFullPathName(), input.getFullPathName() })
                             ? output : juce::File();
              }, true, false, { 2026776 } },
            // Granule positions a damaged writer left: the length comes from the audio.
            { "ogg_last_granule_negative", [] (Maker& m) { return m.withLastGranule (m.oggenc ("whole.ogg", 1, 44100.0), -1); } },
            { "ogg_chained_first_link_claims_2_40", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.withLastGranule (m.oggenc ("a.ogg", 1, 44100.0), (juce::int64) 1 << 40),
                                                m.oggenc ("b.ogg", 2, 44100.0) }, 2);
              } },
            { "ogg_chained_last_link_granule_negative", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.oggenc ("a.ogg", 1, 44100.0), m.withLastGranule (m.oggenc ("b.ogg", 2, 44100.0), -1) }, 2);
              } },
            { "ogg_chained_first_link_shorter_than_a_frame", [] (Maker& m) {
                  // ffmpeg decodes a link of one frame whole, padding and all; its granule
                  // position ends it after its 100 samples, where the next link starts.
                  const auto first = m.shortOgg ("a.ogg", 100, 1);
                  const auto chain = m.join ("chain.ogg", { first, m.oggenc ("b.ogg", 2, 44100.0) }, 2);
                  m.referenceParts.set (0, m.decodedAndCut (first, 100));
                  return chain;
              } },
            // FLAC in Ogg, from both encoders that write it.
            { "ogg_flac_from_flac", [] (Maker& m) { return m.flac ("flac.ogg", S { "--ogg" }, m.source ("s24", 2, 48000.0, 24)); } },
            { "ogg_flac_from_ffmpeg", [] (Maker& m) { return m.ffmpeg ("flac.ogg", S { "-c:a", "flac", "-f", "ogg" }); } },
            { "ogg_flac_chained", [] (Maker& m) {
                  return m.join ("chain.ogg", { m.flac ("a.ogg", S { "--ogg", "--serial-number=5" }, m.source ("s16", 2, 44100.0)),
                                                m.flac ("b.ogg", S { "--ogg", "--serial-number=6" }, m.source ("s16", 2, 44100.0, 16, 59)) }, 2);
              } },
            // FLAC's pages in Ogg are long: cut amid the last, a file keeps no whole page in the
            // stretch before its end where the demuxer looks for its length, and states none.
            { "ogg_flac_cut_short", [] (Maker& m) { return m.cutShort (m.flac ("flac.ogg", S { "--ogg" }, m.source ("s24", 2, 48000.0, 24))); } },
            { "ogg_flac_chained_cut_in_last_link", [] (Maker& m) {
                  const auto first = m.flac ("a.ogg", S { "--ogg", "--serial-number=5" }, m.source ("s24", 2, 48000.0, 24));
                  const auto second = m.flac ("b.ogg", S { "--ogg", "--serial-number=6" }, m.source ("s24", 2, 48000.0, 24, 59));
                  const auto cut = m.cutShort (m.join ("chain.ogg", { first, second }, 0));
                  const auto secondLeft = EncodedFixtures::truncated (second, cut.getSize() - first.getSize(),
                                                                      m.folder.getChildFile ("b_left.ogg"));
                  m.referenceParts = { first, secondLeft };
                  return cut;
              } },
            { "ogg_followed_by_junk", [] (Maker& m) {
                  // More junk than the demuxer looks through for the last page.
                  juce::MemoryOutputStream junk;
                  juce::Random random (58);
                  for (int i = 0; i < 100000; ++i)
                      junk.writeByte ((char) random.nextInt (256));
                  return EncodedFixtures::joined ({ m.oggenc ("whole.ogg", 1, 44100.0), m.tagFile (junk.getMemoryBlock()) },
                                                  m.folder.getChildFile ("junk.ogg"));
              } },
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
            // Three channels: a layout of 2.1 has no configuration of its own and goes in a
            // program config element, which only the stream states; 3.0 has one.
            { "m4a_aac_3_channels_2_1", [] (Maker& m) { return m.aac ("aac21.m4a", S { "-channel_layout", "2.1" }, 3); }, false },
            { "m4a_aac_3_channels_2_1_no_pns", [] (Maker& m) {
                  return m.aac ("aac21nopns.m4a", S { "-channel_layout", "2.1", "-aac_pns", "0" }, 3);
              } },
            { "m4a_aac_3_channels_3_0_no_pns", [] (Maker& m) {
                  return m.aac ("aac30nopns.m4a", S { "-channel_layout", "3.0", "-aac_pns", "0" }, 3);
              } },
            { "m4a_alac", [] (Maker& m) { return m.ffmpeg ("alac.m4a", S { "-c:a", "alac" }); } },
            { "m4a_alac_faststart", [] (Maker& m) { return m.ffmpeg ("alacfast.m4a", S { "-c:a", "alac", "-movflags", "+faststart" }); } },
            { "m4a_cut_short", [] (Maker& m) {
                  return m.cutShort (m.ffmpeg ("whole.m4a", S { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-movflags", "+faststart" }));
              } },

            // Files named for a format they are not of: their bytes decide which reader reads them.
            { "mp3_named_wav", [] (Maker& m) { return m.named (m.lame ("cbr.mp3", S { "-b", "192" }), "mp3.wav"); } },
            { "mp3_named_m4a", [] (Maker& m) { return m.named (m.lame ("vbr.mp3", S { "-V", "2" }), "mp3.m4a"); } },
            { "flac_named_mp3", [] (Maker& m) { return m.named (m.flac ("seek.flac", {}, m.source ("s16", 2, 44100.0)), "flac.mp3"); } },
            { "flac_named_ogg", [] (Maker& m) { return m.named (m.flac ("seek.flac", {}, m.source ("s16", 2, 44100.0)), "flac.ogg"); } },
            { "ogg_vorbis_named_flac", [] (Maker& m) { return m.named (m.oggenc ("single.ogg", 1, 44100.0), "vorbis.flac"); } },
            { "m4a_named_mp3", [] (Maker& m) { return m.named (m.aac ("aacnopns.m4a", S { "-aac_pns", "0" }), "m4a.mp3"); } },
            { "wav_named_mp3", [] (Maker& m) { return m.named (m.ffmpegWav(), "wav.mp3"); } },
            { "aiff_named_wav", [] (Maker& m) { return m.named (m.ffmpeg ("s24.aiff", S { "-c:a", "pcm_s24be" }), "aiff.wav"); } },
            { "adts_named_m4a", [] (Maker& m) {
                  return m.named (m.ffmpeg ("adts.aac", S { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts" }), "adts.m4a");
              } },

            // The other names the same formats go by.
            { "adts_aac", [] (Maker& m) { return m.ffmpeg ("adts.aac", S { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts" }); } },
            { "m4b_aac", [] (Maker& m) { return m.aac ("book.m4b", S { "-aac_pns", "0", "-f", "ipod" }); } },
            { "3gp_aac", [] (Maker& m) { return m.aac ("phone.3gp", S { "-aac_pns", "0", "-f", "3gp" }); } },
            { "m4v_aac", [] (Maker& m) { return m.aac ("clip.m4v", S { "-aac_pns", "0", "-f", "mp4" }); } },
            { "mov_alac", [] (Maker& m) { return m.ffmpeg ("alac.mov", S { "-c:a", "alac", "-f", "mov" }); } },
            { "oga_flac", [] (Maker& m) { return m.ffmpeg ("flac.oga", S { "-c:a", "flac", "-f", "ogg" }); } },
            { "mp2_layer2", [] (Maker& m) {
                  m.referenceDecoder = "mp2float";
                  return m.ffmpeg ("layer2.mp2", S { "-c:a", "mp2", "-f", "mp2" });
              } },
            { "wave_16bit", [] (Maker& m) { return m.named (m.ffmpegWav(), "s16.wave"); } },

            // WAV and AIFF that players play although a field is not as the format has it.
            { "wav_id3v2_in_front", [] (Maker& m) {
                  return EncodedFixtures::withBytesBefore (m.ffmpegWav(), EncodedFixtures::id3v2Tag(), m.folder.getChildFile ("tagged.wav"));
              } },
            { "wav_riff_size_8", [] (Maker& m) {
                  // As if the form held nothing, its chunks after it all the same.
                  return m.edited (m.ffmpegWav(), "size8.wav", [] (juce::MemoryBlock& data)
                  {
                      const auto eight = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 8);
                      data.copyFrom (&eight, 4, 4);
                  });
              } },
            // ffmpeg (5.1) reads RIFX's header big-endian but its samples little-endian, which
            // plays noise: the reference is the WAV the file was made from, as sox reads it too.
            { "wav_rifx_big_endian", [] (Maker& m) {
                  const auto wav = m.ffmpegWav();
                  m.referenceParts = { wav };
                  return m.rifx (wav);
              } },
            { "wav_rifx_from_sox", [] (Maker& m) {
                  const auto wav = m.ffmpegWav();
                  const auto rifx = m.folder.getChildFile ("sox.wav");
                  m.referenceParts = { wav };
                  return EncodedFixtures::runTool ({ "sox", wav.getFullPathName(), "-B", rifx.getFullPathName() }) ? rifx : juce::File();
              } },
            // Above 16 bits sox writes the extensible format, whose sample format it stores in
            // RIFX's byte order; ffmpeg reads no RIFX of that format.
            { "wav_rifx_24bit_from_sox", [] (Maker& m) {
                  const auto wav = m.ffmpeg ("s24.wav", S { "-c:a", "pcm_s24le" });
                  const auto rifx = m.folder.getChildFile ("sox24.wav");
                  m.referenceParts = { wav };
                  return EncodedFixtures::runTool ({ "sox", wav.getFullPathName(), "-B", rifx.getFullPathName() }) ? rifx : juce::File();
              } },
            { "w64", [] (Maker& m) { return m.ffmpeg ("s16.w64", S { "-c:a", "pcm_s16le", "-f", "w64" }); } },
            { "w64_24bit_named_wav", [] (Maker& m) { return m.ffmpeg ("w64.wav", S { "-c:a", "pcm_s24le", "-f", "w64" }); } },
            // Written to a pipe, its sizes stay at the most they hold, which ffmpeg refuses: the
            // reference is the same audio written to a file.
            { "w64_written_to_a_pipe", [] (Maker& m) {
                  m.referenceParts = { m.ffmpeg ("s16.w64", S { "-c:a", "pcm_s16le", "-f", "w64" }) };
                  return EncodedFixtures::writtenToAPipe ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", m.referenceParts[0].getFullPathName(),
                                                            "-c:a", "pcm_s16le", "-f", "w64", "-" },
                                                          m.folder.getChildFile ("piped.w64"));
              } },
            { "aifc_in24", [] (Maker& m) { return m.ffmpeg ("in24.aifc", S { "-c:a", "pcm_s24be", "-tag:a", "in24", "-f", "aiff" }); } },
            { "aifc_in32", [] (Maker& m) { return m.ffmpeg ("in32.aifc", S { "-c:a", "pcm_s32be", "-tag:a", "in32", "-f", "aiff" }); } },

            // WAV and AIFF as editors write them.
            { "wav_8bit", [] (Maker& m) { return m.ffmpeg ("u8.wav", S { "-c:a", "pcm_u8" }); } },
            { "wav_24bit", [] (Maker& m) { return m.ffmpeg ("s24.wav", S { "-c:a", "pcm_s24le" }); } },
            { "wav_32bit_float", [] (Maker& m) { return m.ffmpeg ("f32.wav", S { "-c:a", "pcm_f32le" }); } },
            { "wav_64bit_float", [] (Maker& m) { return m.ffmpeg ("f64.wav", S { "-c:a", "pcm_f64le" }); } },
            { "wav_alaw", [] (Maker& m) { return m.ffmpeg ("alaw.wav", S { "-c:a", "pcm_alaw" }); } },
            { "wav_mulaw", [] (Maker& m) { return m.ffmpeg ("mulaw.wav", S { "-c:a", "pcm_mulaw" }); } },
            { "wav_alaw_6_channels_extensible", [] (Maker& m) { return m.ffmpeg ("alaw6.wav", S { "-c:a", "pcm_alaw" }, 6, 48000.0); } },
            { "aiff_8bit", [] (Maker& m) { return m.ffmpeg ("s8.aiff", S { "-c:a", "pcm_s8" }); } },
            { "aiff_24bit", [] (Maker& m) { return m.ffmpeg ("s24.aiff", S { "-c:a", "pcm_s24be" }); } },
            { "aiff_32bit_float", [] (Maker& m) { return m.ffmpeg ("f32.aiff", S { "-c:a", "pcm_f32be" }); } },
            { "aiff_64bit_float", [] (Maker& m) { return m.ffmpeg ("f64.aiff", S { "-c:a", "pcm_f64be" }); } },
            { "aifc_alaw", [] (Maker& m) { return m.ffmpeg ("alaw.aifc", S { "-c:a", "pcm_alaw" }); } },
            { "aifc_mulaw", [] (Maker& m) { return m.ffmpeg ("mulaw.aifc", S { "-c:a", "pcm_mulaw" }); } },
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
            reference = referenceOf (file, maker.referenceParts, maker.referenceLength, maker.referenceDecoder);
            ASSERT_GT (reference.getNumSamples(), 0) << "ffmpeg decoded nothing";
            AudioFormats::registerAll (manager);
        }

        std::unique_ptr<juce::AudioFormatReader> openOnTheDecksRoad()
        {
            return std::move (AudioFormats::openFile (manager, file).reader);
        }

        /** Whether the file is MPEG audio, whatever its name says. */
        bool holdsMpegAudio()
        {
            const auto reader = openOnTheDecksRoad();
            return reader != nullptr && reader->getFormatName() == FFmpegAudioReader::formatNameOf (FFmpegAudioReader::Container::mpegAudio);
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

    // What a deck or a playlist row shows before the count is never more than a few seconds off.
    if (AudioFormats::hasFinalLength (*reader))
        EXPECT_EQ (reader->lengthInSamples, reference.getNumSamples()) << "as it opens";
    else
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) reference.getNumSamples(), shownLengthSlackSeconds * reader->sampleRate)
            << "as it opens";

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

    // Half the jumps are made while an MP3's frames are still to be counted, the count held
    // before its first frame as a slow disk holds it, and the rest once they are.
    HeldStream::Gate count;
    const auto heldCount = holdsMpegAudio() && ! row().jumpsOnceCounted;
    auto reader = heldCount ? std::unique_ptr<juce::AudioFormatReader> (FFmpegAudioReader::open (
                                  new juce::FileInputStream (file), FFmpegAudioReader::Container::mpegAudio, true, 0,
                                  std::make_unique<HeldStream> (file, count)))
                            : openOnTheDecksRoad();
    ASSERT_NE (reader, nullptr);

    if (row().jumpsOnceCounted)
        settle (*reader);

    const auto length = (juce::int64) reference.getNumSamples();
    ASSERT_GT (length, jumpSamples);
    // Played out past the end first: a jump after that must not trust what the reading there left.
    juce::AudioBuffer<float> block ((int) reader->numChannels, jumpSamples);
    reader->read (&block, 0, jumpSamples, length - jumpSamples / 2, true, true);

    std::mt19937 random ((unsigned) GetParam() + 58u);
    std::uniform_int_distribution<juce::int64> anywhere (0, length - jumpSamples);
    juce::StringArray wrong;

    const auto& jumpsToo = row().jumpsToo;

    for (int jump = 0; jump < jumps + (int) jumpsToo.size(); ++jump)
    {
        if (heldCount && jump == jumps / 2)
        {
            EXPECT_FALSE (AudioFormats::hasFinalLength (*reader)) << "the count was held";
            count.open();
            settle (*reader);
        }

        // Every fourth jump is to just before the end, where a loop or a spin-back sends a deck.
        const auto start = jump >= jumps    ? jumpsToo[(size_t) (jump - jumps)]
                         : jump % 4 == 3    ? length - jumpSamples - (anywhere (random) % 5000)
                                            : anywhere (random);
        reader->read (&block, 0, jumpSamples, juce::jmax ((juce::int64) 0, start), true, true);

        if (const auto [at, difference] = firstDifference (block, reference, juce::jmax ((juce::int64) 0, start), jumpSamples); at >= 0)
            wrong.add ("#" + juce::String (jump) + " " + juce::String (start) + "+" + juce::String (at) + " by " + juce::String (difference));
    }

    EXPECT_TRUE (wrong.isEmpty()) << wrong.size() << " of " << jumps << " jumps land wrong: "
                                  << wrong.joinIntoString (", ").substring (0, 600);
}

INSTANTIATE_TEST_SUITE_P (Table, RealEncoderFiles, ::testing::Range ((size_t) 0, rows().size()),
                          [] (const auto& info) { return std::string (rows()[info.param].name); });

// Files of audio formats the program does not read are refused by the name of their format,
// whatever their own name says; files of no audio format are refused as no audio file. Those that
// ffmpeg writes are ffmpeg's; the others are the least header ffmpeg's probe knows them by.
namespace
{
    struct Refusal
    {
        const char* name;
        std::function<juce::File (Maker&)> make;
        juce::String shown;   // the format a notice names; empty for no audio file
    };

    juce::File bytesFile (Maker& m, const juce::String& name, const std::function<void (juce::MemoryOutputStream&)>& write)
    {
        juce::MemoryOutputStream out;
        write (out);
        const auto file = m.folder.getChildFile (name);
        return file.replaceWithData (out.getData(), out.getDataSize()) ? file : juce::File();
    }

    const std::vector<Refusal>& refusals()
    {
        using S = juce::StringArray;
        static const std::vector<Refusal> table {
            { "wavpack", [] (Maker& m) { return m.ffmpeg ("x.wv", S { "-c:a", "wavpack", "-f", "wv" }); }, "WavPack" },
            { "wavpack_named_flac", [] (Maker& m) { return m.ffmpeg ("x.flac", S { "-c:a", "wavpack", "-f", "wv" }); }, "WavPack" },
            { "tta", [] (Maker& m) { return m.ffmpeg ("x.tta", S { "-c:a", "tta", "-f", "tta" }); }, "TTA" },
            { "wma", [] (Maker& m) { return m.ffmpeg ("x.wma", S { "-c:a", "wmav2", "-f", "asf" }); }, "WMA" },
            { "ac3", [] (Maker& m) { return m.ffmpeg ("x.ac3", S { "-c:a", "ac3", "-f", "ac3" }); }, "AC-3" },
            { "ac3_named_mp3", [] (Maker& m) { return m.ffmpeg ("x.mp3", S { "-c:a", "ac3", "-f", "ac3" }); }, "AC-3" },
            { "matroska", [] (Maker& m) { return m.ffmpeg ("x.mka", S { "-c:a", "flac", "-f", "matroska" }); }, "Matroska" },
            { "monkeys_audio", [] (Maker& m) {
                  return bytesFile (m, "x.ape", [] (juce::MemoryOutputStream& out)
                  {
                      out.write ("MAC ", 4);
                      out.writeShort (3990);   // the version
                      out.writeRepeatedByte (0, 200);
                  });
              }, "Monkey's Audio" },
            { "musepack", [] (Maker& m) {
                  return bytesFile (m, "x.mpc", [] (juce::MemoryOutputStream& out)
                  {
                      out.write ("MP+\x07", 4);   // stream version 7
                      out.writeRepeatedByte (0, 200);
                  });
              }, "Musepack" },
            { "dsd_dsf", [] (Maker& m) {
                  return bytesFile (m, "x.dsf", [] (juce::MemoryOutputStream& out)
                  {
                      constexpr int blockBytes = 4096, channels = 2;
                      const auto total = 28 + 52 + 12 + blockBytes * channels;
                      out.write ("DSD ", 4);
                      out.writeInt64 (28);
                      out.writeInt64 (total);
                      out.writeInt64 (0);
                      out.write ("fmt ", 4);
                      out.writeInt64 (52);
                      for (const int field : { 1, 0, 2, channels, 2822400, 1 })   // version, DSD raw, stereo, rate, 1 bit
                          out.writeInt (field);
                      out.writeInt64 (blockBytes * 8);
                      out.writeInt (blockBytes);
                      out.writeInt (0);
                      out.write ("data", 4);
                      out.writeInt64 (12 + blockBytes * channels);
                      out.writeRepeatedByte ((char) 0x69, (size_t) (blockBytes * channels));   // DSD silence
                  });
              }, "DSD" },
            { "tracker_module", [] (Maker& m) {
                  return bytesFile (m, "x.mod", [] (juce::MemoryOutputStream& out)
                  {
                      // A title, 31 empty instruments, one position of pattern 0, the mark of
                      // four channels, and the pattern's 64 silent rows.
                      juce::MemoryBlock module (1084 + 1024, true);
                      auto* bytes = static_cast<char*> (module.getData());
                      std::memcpy (bytes, "dub", 3);
                      bytes[950] = 1;
                      bytes[951] = 127;
                      std::memcpy (bytes + 1080, "M.K.", 4);
                      out.write (module.getData(), module.getSize());
                  });
              }, "tracker module" },
            { "picture_named_wav", [] (Maker& m) {
                  return m.named (EncodedFixtures::noisePicture (m.folder.getChildFile ("cover.png"), 64, 64), "cover.wav");
              }, "" },
            { "text_named_m4a", [] (Maker& m) { return EncodedFixtures::garbage (m.folder.getChildFile ("letter.m4a")); }, "" },
        };
        return table;
    }

    class RefusedFiles : public ::testing::TestWithParam<size_t>
    {
    protected:
        const Refusal& row() const { return refusals()[GetParam()]; }
    };
}

TEST_P (RefusedFiles, AreRefusedByTheNameOfWhatTheyAre)
{
    Maker maker;
    maker.folder = TestEnvironment::makeTempFolder (row().name);
    const auto file = row().make (maker);
    ASSERT_TRUE (file.existsAsFile()) << "no file was made";

    juce::AudioFormatManager manager;
    AudioFormats::registerAll (manager);
    const auto opened = AudioFormats::openFile (manager, file);

    EXPECT_EQ (opened.reader, nullptr);
    EXPECT_EQ (opened.failure, row().shown.isEmpty() ? AudioFormats::OpenFailure::notAudio : AudioFormats::OpenFailure::unsupported);
    EXPECT_EQ (AudioFormats::unsupportedEncodingOf (file), row().shown);
    EXPECT_EQ (LoadNotice::refusalText (file, opened.failure),
               "Can't play \"" + file.getFileNameWithoutExtension() + "\": "
                   + (row().shown.isEmpty() ? juce::String ("not an audio file") : row().shown + " is not supported"));
}

INSTANTIATE_TEST_SUITE_P (Table, RefusedFiles, ::testing::Range ((size_t) 0, refusals().size()),
                          [] (const auto& info) { return std::string (refusals()[info.param].name); });
