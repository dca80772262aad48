#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Audio fixtures in every format the program reads, made at test time by JUCE's writers or by
    the encoders of the system (lame, ffmpeg). */
namespace EncodedFixtures
{
    /** ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a" (AAC), ".mp4" (AAC). */
    juce::StringArray extensions();

    /** MP3 codec names: a variable bitrate with the tag that states the length, or without it. */
    inline const char* const mp3Vbr = "vbr";
    inline const char* const mp3VbrUntagged = "vbr untagged";

    /** FLAC from the flac encoder, with the seek table it writes by default or without one. */
    inline const char* const flacSeekTable = "flac seektable";
    inline const char* const flacNoSeekTable = "flac no seektable";

    /** AAC in an ".m4a" whose index comes before its audio, as files for streaming have it. */
    inline const char* const aacFaststart = "aac faststart";

    /** Writes the audio in the format of the extension as folder/name+extension; the file, or a
        file that does not exist when encoding failed. "alac.m4a" style names are not special:
        pass codec "alac" to write Apple Lossless into an ".m4a". An ".mp3" is 192 kbit/s with
        the tag that states its length; mp3Vbr makes its bitrate variable, mp3VbrUntagged as well
        without the tag, and any other codec name writes 192 kbit/s without it (plain frames).
        A codec named for ".wav", ".aif", ".aiff" or ".aifc" has ffmpeg write the samples in it
        (from 16-bit samples), "pcm_f64le" or "pcm_f32be" for instance.
        A ".flac" is JUCE's unless a flac codec above is named. */
    juce::File write (const juce::File& folder, const juce::String& name, const juce::String& extension,
                      const juce::AudioBuffer<float>& audio, double sampleRate,
                      const juce::String& codec = {});

    /** The whole file as ffmpeg decodes it (as a float WAV, read back), with the decoder named
        or its default one: a reference made by another program. Empty when ffmpeg fails. */
    juce::AudioBuffer<float> decodedByFfmpeg (const juce::File& file, const juce::String& decoder = {});

    /** A copy of the first `bytes` bytes of a file. */
    juce::File truncated (const juce::File& source, juce::int64 bytes, const juce::File& destination);

    /** An M4A made from `source` (an AAC ".m4a" written above) whose stated length overflows 64
        bits when counted in samples, as a damaged header can have it. An invalid file when the
        source is not laid out as expected. */
    juce::File withOverflowingLength (const juce::File& source, const juce::File& destination);

    /** Text that is no audio at all, saved under the given name. */
    juce::File garbage (const juce::File& destination);

    /** Runs a program of the system (an encoder, ffmpeg) to its end; whether it succeeded. */
    bool runTool (const juce::StringArray& command);

    /** What a tool writes to its standard output (as `tool | cat > destination` keeps it),
        saved as the destination; a file that does not exist when the tool fails. A FLAC written
        so cannot go back to its start, and states no length. */
    juce::File writtenToAPipe (const juce::StringArray& command, const juce::File& destination);

    /** The audio file (a WAV, say) encoded to FLAC by ffmpeg writing to a pipe, as
        `ffmpeg -i source -c:a flac -f flac - | cat > destination` makes it: a FLAC that states no
        length. */
    juce::File flacWrittenToAPipe (const juce::File& source, const juce::File& destination);

    /** A copy of a FLAC file whose stream header states `samples` as its length, whatever its
        frames hold; a file that does not exist when the source starts with no such header. */
    juce::File withStatedFlacSamples (const juce::File& source, juce::int64 samples, const juce::File& destination);

    /** A copy of a FLAC of fixed blocks (as the flac tool writes it) whose frames state the
        sample they start at, as a stream of variable block sizes has them. */
    juce::File withVariableFlacBlocks (const juce::File& source, const juce::File& destination);

    /** The files one after another, as `cat a b > destination` joins them. */
    juce::File joined (const juce::Array<juce::File>& parts, const juce::File& destination);

    /** A copy of the file with these bytes before its own, as a broken download or tag leaves. */
    juce::File withBytesBefore (const juce::File& source, const juce::MemoryBlock& bytes, const juce::File& destination);

    /** A copy of an MP3 (of Layer III frames from its first byte, of any MPEG version) with the
        header word of its frame'th frame (0 for the first) XORed with the mask, as one damaged
        header has it. */
    juce::File withFrameHeaderChanged (const juce::File& source, int frame, juce::uint32 mask, const juce::File& destination);

    /** A copy of such an MP3 with one bit of a header flipped, chosen by the seed, in about one
        frame of every inEvery past its first few; never a bit that makes the frame one of another
        rate or channel count. */
    juce::File withFrameHeadersFlipped (const juce::File& source, int inEvery, int seed, const juce::File& destination);

    /** A copy of an MP3 whose encoder tag counts only the given share of its frames, the tag's
        check word made right again. An invalid file when the source has no such tag. */
    juce::File withTagFrameCountScaled (const juce::File& source, double share, const juce::File& destination);

    /** An ID3v1 tag (128 bytes) and a small ID3v2 tag of a title, as joined downloads leave between parts. */
    juce::MemoryBlock id3v1Tag();
    juce::MemoryBlock id3v2Tag();

    /** A PNG of seeded noise, which no compressor shrinks much: a large cover picture for a tag. */
    juce::File noisePicture (const juce::File& destination, int width, int height);
}
