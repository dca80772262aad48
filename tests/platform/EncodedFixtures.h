#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Audio fixtures in every format the program reads, made at test time by JUCE's writers or by
    the encoders of the system (lame, ffmpeg). */
namespace EncodedFixtures
{
    /** ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a" (AAC), ".mp4" (AAC). */
    juce::StringArray extensions();

    /** Writes the audio in the format of the extension as folder/name+extension; the file, or a
        file that does not exist when encoding failed. "alac.m4a" style names are not special:
        pass codec "alac" to write Apple Lossless into an ".m4a". For ".mp3" any codec name
        writes a file without the tag that states its length (plain frames only). */
    juce::File write (const juce::File& folder, const juce::String& name, const juce::String& extension,
                      const juce::AudioBuffer<float>& audio, double sampleRate,
                      const juce::String& codec = {});

    /** A copy of the first `bytes` bytes of a file. */
    juce::File truncated (const juce::File& source, juce::int64 bytes, const juce::File& destination);

    /** An M4A made from `source` (an AAC ".m4a" written above) whose stated length overflows 64
        bits when counted in samples, as a damaged header can have it. An invalid file when the
        source is not laid out as expected. */
    juce::File withOverflowingLength (const juce::File& source, const juce::File& destination);

    /** Text that is no audio at all, saved under the given name. */
    juce::File garbage (const juce::File& destination);
}
