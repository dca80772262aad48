#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** AIFF and AIFF-C files, read by the program itself: JUCE's own reader trusts every field of the
    file (it spins forever on a frame wider than its buffer, reads past the end of a tag chunk and
    allocates chunks at the size they claim), so no byte of a file ever reaches it. Only the
    format ("COMM") and sound ("SSND") chunks are read, and every other chunk is skipped unread.

    A file is refused when it has no format or sound chunk, or more than one of either, when its
    format chunk is cut short, or when it states a layout the program does not play (see
    PcmFileReader). A sound chunk claiming more than the file holds plays what is there. Writing
    is JUCE's, as before. */
class BoundedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    /** AIFF-C files often carry their own extension, as the editors that write float samples
        name them. */
    juce::StringArray getFileExtensions() const override   { return { ".aiff", ".aif", ".aifc" }; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // These would parse the file with JUCE's reader.
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override   { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream*) override;
};
