#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Reads the uncompressed sound of a WAV or AIFF file, once its header has been read and checked
    by the format: only the sample bytes of the stated layout are ever read, at the places it
    states, so nothing else of the file reaches the framework. */
class PcmFileReader : public juce::AudioFormatReader
{
public:
    /** The logarithmic 8-bit codes of telephony that WAV and AIFF-C files may hold. */
    enum class Companding { none, aLaw, muLaw };

    /** Where the samples are and how they are stored. */
    struct Layout
    {
        juce::int64 dataStart = 0;     ///< the first byte of the first frame
        juce::int64 dataBytes = 0;     ///< as many bytes of frames as the header claims
        juce::int64 frames = 0;        ///< as many frames as the header claims, -1 when it states none
        unsigned int channels = 0;
        unsigned int bitsPerSample = 0;
        double sampleRate = 0.0;
        bool floatingPoint = false;
        bool littleEndian = true;
        bool unsignedBytes = false;    ///< 8-bit samples stored offset from 128, as WAV does
        Companding companding = Companding::none;   ///< 8-bit telephone codes, 16 bits once expanded
    };

    /** A reader of the stream, or nullptr when the layout is none this reader plays: 1 to
        AudioFormats::maxChannels channels of 8, 16, 24 or 32-bit integers, 32 or 64-bit floats or
        8-bit A-law or µ-law codes,
        at a sample rate AudioFormats accepts. Floats come out as the deck's 32-bit floats, a
        value that is not finite or beyond SaneSamples::bound as silence. The length is what both
        the header's claims and the stream's bytes hold. The reader owns the stream; on failure
        the stream is not touched. */
    static std::unique_ptr<PcmFileReader> create (juce::InputStream* stream, const Layout& layout,
                                                  const juce::String& formatName);

    /** Reads a header into a layout; false when the file is not one its format plays. */
    using LayoutReader = bool (*) (juce::InputStream&, Layout&);

    /** What a format's createReaderFor gives: the reader of the layout its header holds (read
        past any ID3v2 tags in front of it), or nullptr with the stream back where it stood,
        deleted only when the caller asks. */
    static juce::AudioFormatReader* createFromHeader (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                                      Layout layout, LayoutReader readLayout,
                                                      const juce::String& formatName);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    PcmFileReader (juce::InputStream* stream, const Layout& layout, const juce::String& formatName);

    void convert (int* const* destChannels, int numDestChannels, int destOffset, const void* source,
                  int numFrames) const noexcept;

    template <typename Endianness>
    void convertWithEndianness (int* const* destChannels, int numDestChannels, int destOffset,
                                const void* source, int numFrames) const noexcept;

    void expandCodes (int* const* destChannels, int numDestChannels, int destOffset, const void* source,
                      int numFrames) const noexcept;

    void convertDoubles (int* const* destChannels, int numDestChannels, int destOffset, const void* source,
                         int numFrames) const noexcept;

    /** Float samples as a file holds them may be anything; see SaneSamples. */
    static void cleanFloats (int* const* destChannels, int numDestChannels, int destOffset, int numFrames) noexcept;

    template <typename Source, typename Endianness>
    static void convertAs (bool toFloat, int* const* destChannels, int numDestChannels, int destOffset,
                           const void* source, int numSourceChannels, int numFrames) noexcept;

    const Layout layout;
    const int frameBytes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcmFileReader)
};
