#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** WAV files (RIFF, its big-endian RIFX, RF64, BW64 and Sony's Wave64), read by the program itself: JUCE's own reader trusts every
    field of the file (a frame size taken from the byte rate spins its read loop, tag chunks are
    allocated at the size they claim, XML chunks go to its XML parser), so no byte of a file ever
    reaches it. Only the format ("fmt "), sound ("data") and RF64 size ("ds64") chunks are read,
    and every other chunk is skipped unread.

    A file is refused when it has no format or sound chunk, or more than one of either, when its
    format chunk is cut short, or when it states a layout the program does not play (see
    PcmFileReader): integer samples ("PCM") or 32 or 64-bit floats, also in the extensible format. A
    sound chunk claiming more than the file holds plays what is there, and one whose size was left
    at 0 (by a writer that streams, or a recording cut short) plays to the end of the file. A form
    whose stated size is smaller than its chunks is read on to the end of the file, as players
    do. Writing is JUCE's, as before: the recordings are written through it. */
class BoundedWavAudioFormat : public juce::WavAudioFormat
{
public:
    juce::StringArray getFileExtensions() const override   { return { ".wav", ".wave", ".w64" }; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // These would parse the file with JUCE's reader.
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override   { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream*) override;
};
