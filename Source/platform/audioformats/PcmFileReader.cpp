/*
 * Serves audio stored as plain or companded PCM through juce's reader interface. A layout read
 * from the header is checked, then kept by the reader, whose constructor works out frame size and
 * length from it. Each read seeks to a whole frame and passes blocks from a stack buffer through a
 * conversion chosen by companding, then byte order, then sample width. The results land in the
 * caller's int channels, which hold floats instead when the layout is floating point. The
 * conversions do no checks of their own and rely on the layout having been accepted first.
 */
#include "platform/audioformats/PcmFileReader.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/audioformats/Id3Tags.h"
#include "platform/SaneSamples.h"

#include <cstring>

namespace
{
    // Frames are converted through a buffer of this size; the widest frame allowed (64 channels
    // of 64-bit floats) fits 16 times.
    constexpr int bufferBytes = 8192;

    using Companding = PcmFileReader::Companding;

    // Later code leans on these limits: with at least one channel of at least 8 bits, frameBytes
    // is never zero where it divides, and the switch on sample width meets no width it has no case
    // for.
    bool isPlayable (const PcmFileReader::Layout& layout)
    {
        const auto bits = layout.bitsPerSample;
        // 64 bits passes only as floating point, and 32 is the one width allowed both ways, so it
        // alone needs floatingPoint looked at again when converting.
        const auto playable = layout.companding != Companding::none ? bits == 8 && ! layout.floatingPoint
                            : layout.floatingPoint                  ? (bits == 32 || bits == 64)
                                                                    : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

        return layout.channels > 0 && layout.channels <= AudioFormats::maxChannels
            && playable
            && AudioFormats::isPlausibleRate (layout.sampleRate)
            && layout.dataStart >= 0 && layout.dataBytes >= 0;
    }

    // The codes expand to 16-bit values as the telephone standard tables them: a sign, a segment
    // of three bits that doubles the step, and four bits within the segment. Both laws store the
    // code with some bits inverted, so that silence is not a run of zero bytes on the line.
    juce::int16 expandALaw (juce::uint8 code) noexcept
    {
        code ^= 0x55;
        const auto segment = (code & 0x70) >> 4;
        auto magnitude = (code & 0x0f) << 4;
        // The 8 is half a step of 16, putting the value mid-step. Segments above 0 also carry an
        // implied leading bit, 0x100. Code 0xAA becomes 0xFF: 240 + 264 = 504, shifted by 6 gives
        // 32256, which still fits 16 bits.
        magnitude += segment == 0 ? 8 : 0x108;

        // Segments 0 and 1 share one step size, so doubling starts at 2. Without the test, segment
        // 0 would shift by -1, which is undefined.
        if (segment > 1)
            magnitude <<= segment - 1;

        // A set top bit means positive here, the reverse of the mu-law case below.
        return (juce::int16) ((code & 0x80) != 0 ? magnitude : -magnitude);
    }

    juce::int16 expandMuLaw (juce::uint8 code) noexcept
    {
        // The bias is added before the shift and taken off after it, so the segments join up and
        // zero is exact. Code 0xFF inverts to 0: 132 - 132 = 0. Code 0x00 inverts to 0xFF: (120 +
        // 132) << 7, less 132, is 32124, returned negative.
        constexpr int bias = 0x84;
        code = (juce::uint8) ~code;
        const auto magnitude = ((((code & 0x0f) << 3) + bias) << ((code & 0x70) >> 4)) - bias;
        return (juce::int16) ((code & 0x80) != 0 ? -magnitude : magnitude);
    }
}

std::unique_ptr<PcmFileReader> PcmFileReader::create (juce::InputStream* stream, const Layout& layout,
                                                      const juce::String& formatName)
{
    // On refusal the stream is neither read nor deleted; it still belongs to the caller.
    if (stream == nullptr || ! isPlayable (layout))
        return nullptr;

    return std::unique_ptr<PcmFileReader> (new PcmFileReader (stream, layout, formatName));
}

// On success the returned reader owns the stream. On failure it is deleted if the flag says so,
// and otherwise stays with the caller, at the position it came with.
juce::AudioFormatReader* PcmFileReader::createFromHeader (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                                         Layout layout, LayoutReader readLayout,
                                                         const juce::String& formatName)
{
    if (stream == nullptr)
        return nullptr;

    const auto start = stream->getPosition();
    std::unique_ptr<PcmFileReader> reader;

    // A tagger may have put an ID3v2 tag in front of the form, as it does for an MP3.
    if (stream->setPosition (start + Id3Tags::bytesAt (*stream)) && readLayout (*stream, layout))
        reader = create (stream, layout, formatName);

    if (reader != nullptr)
        return reader.release();

    stream->setPosition (start);

    if (deleteStreamIfOpeningFails)
        delete stream;

    return nullptr;
}

// The base class takes the stream over and deletes it along with the reader. Two channels of 24
// bits make a frameBytes of 6.
PcmFileReader::PcmFileReader (juce::InputStream* stream, const Layout& l, const juce::String& formatName)
    : juce::AudioFormatReader (stream, formatName),
      layout (l),
      frameBytes ((int) (l.channels * l.bitsPerSample / 8))
{
    sampleRate = layout.sampleRate;
    numChannels = layout.channels;
    // Companded codes are stated as 16 bits, the width they expand to, not the 8 they are stored
    // in.
    bitsPerSample = layout.companding != Companding::none ? 16 : layout.bitsPerSample;
    usesFloatingPointData = layout.floatingPoint;

    // A recording cut short claims more than it holds; what it holds is played. Nothing is read
    // for a length beyond the file, so the claim buys no work and no memory.
    const auto bytesThere = juce::jmax ((juce::int64) 0, stream->getTotalLength() - layout.dataStart);
    // The division drops a partial frame at the end: 1003 bytes of 6-byte frames count as 167. A
    // stream that reports its length as -1 gives 0.
    lengthInSamples = juce::jmin (layout.dataBytes, bytesThere) / frameBytes;

    // A negative count means none was stated. A stated one can only shorten the length, never
    // extend it past the data.
    if (layout.frames >= 0)
        lengthInSamples = juce::jmin (lengthInSamples, layout.frames);
}

bool PcmFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // When the request runs past the end, this zeroes the whole requested range and lowers
    // numSamples to what is left, which may be zero or negative. 100 samples asked for at 950 of
    // 1000 leave 50 to read.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
        return false;

    char buffer[bufferBytes];
    // Rounded down to whole frames, so that each pass starts on the first channel: 6-byte frames
    // go 1365 at a time, using 8190 bytes.
    const auto framesPerPass = bufferBytes / frameBytes;

    while (numSamples > 0)
    {
        const auto count = juce::jmin (numSamples, framesPerPass);
        const auto wanted = count * frameBytes;
        const auto got = juce::jmax (0, input->read (buffer, wanted));

        // A disk error or a file shrunk since it was opened reads as silence, never as old bytes.
        if (got < wanted)
            std::memset (buffer + got, 0, (size_t) (wanted - got));

        convert (destChannels, numDestChannels, startOffsetInDestBuffer, buffer, count);
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }

    return true;
}

//==============================================================================
template <typename Source, typename Endianness>
void PcmFileReader::convertAs (bool toFloat, int* const* dest, int numDest, int destOffset, const void* source,
                               int numSourceChannels, int numFrames) noexcept
{
    using juce::AudioData;

    // The helper steps through the interleaved source, skips null destinations and clears channels
    // the source lacks. Integers come out scaled to the full 32 bits whatever their stored width.
    if (toFloat)
        juce::AudioFormatReader::ReadHelper<AudioData::Float32, Source, Endianness>::read (
            dest, destOffset, numDest, source, numSourceChannels, numFrames);
    else
        juce::AudioFormatReader::ReadHelper<AudioData::Int32, Source, Endianness>::read (
            dest, destOffset, numDest, source, numSourceChannels, numFrames);
}

template <typename Endianness>
void PcmFileReader::convertWithEndianness (int* const* dest, int numDest, int destOffset, const void* source,
                                           int numFrames) const noexcept
{
    using juce::AudioData;
    const auto channels = (int) layout.channels;

    switch (layout.bitsPerSample)
    {
        case 8:
            if (layout.unsignedBytes)
                convertAs<AudioData::UInt8, Endianness> (false, dest, numDest, destOffset, source, channels, numFrames);
            else
                convertAs<AudioData::Int8, Endianness> (false, dest, numDest, destOffset, source, channels, numFrames);
            break;
        case 16: convertAs<AudioData::Int16, Endianness> (false, dest, numDest, destOffset, source, channels, numFrames); break;
        case 24: convertAs<AudioData::Int24, Endianness> (false, dest, numDest, destOffset, source, channels, numFrames); break;
        // Takes no Endianness: it reads layout.littleEndian itself, the same flag convert chose
        // the template argument by.
        case 64: convertDoubles (dest, numDest, destOffset, source, numFrames); break;
        default:
            if (layout.floatingPoint)
            {
                convertAs<AudioData::Float32, Endianness> (true, dest, numDest, destOffset, source, channels, numFrames);
                // Works on the converted values in the destination, so it has to follow the
                // conversion.
                cleanFloats (dest, numDest, destOffset, numFrames);
            }
            else
            {
                convertAs<AudioData::Int32, Endianness> (false, dest, numDest, destOffset, source, channels, numFrames);
            }
            break;
    }
}

// The framework converts no 64-bit samples, so they are narrowed here, one channel at a time as
// its helper does: channels the file lacks are silence.
void PcmFileReader::convertDoubles (int* const* dest, int numDest, int destOffset, const void* source,
                                    int numFrames) const noexcept
{
    const auto channels = (int) layout.channels;
    const auto* bytes = static_cast<const char*> (source);

    for (int channel = 0; channel < numDest; ++channel)
    {
        if (dest[channel] == nullptr)
            continue;

        auto* out = reinterpret_cast<float*> (dest[channel]) + destOffset;

        if (channel >= channels)
        {
            juce::FloatVectorOperations::clear (out, numFrames);
            continue;
        }

        for (int i = 0; i < numFrames; ++i)
        {
            // Samples are interleaved: in stereo, frame 3 of channel 1 lies at (3 * 2 + 1) * 8 =
            // 56 bytes.
            const auto* word = bytes + ((size_t) i * (size_t) channels + (size_t) channel) * sizeof (double);
            const auto bits = layout.littleEndian ? juce::ByteOrder::littleEndianInt64 (word)
                                                  : juce::ByteOrder::bigEndianInt64 (word);
            // The bit pattern is copied over; a cast would turn the integer's value into a double
            // instead.
            double value;
            std::memcpy (&value, &bits, sizeof (value));
            out[i] = SaneSamples::clean (value);
        }
    }
}

void PcmFileReader::expandCodes (int* const* dest, int numDest, int destOffset, const void* source,
                                 int numFrames) const noexcept
{
    const auto channels = (int) layout.channels;
    const auto* codes = static_cast<const juce::uint8*> (source);
    // Anything but A-law is taken as mu-law, so this may be called only when companding is not
    // none.
    const auto expand = layout.companding == Companding::aLaw ? expandALaw : expandMuLaw;

    for (int channel = 0; channel < numDest; ++channel)
    {
        if (dest[channel] == nullptr)
            continue;

        // Multiplying by 65536 puts the 16-bit value in the top half of the int, the same full
        // scale convertAs delivers: 32124 becomes 2105278464.
        auto* out = dest[channel] + destOffset;

        // Channels the file lacks are silence, as for the other layouts.
        for (int i = 0; i < numFrames; ++i)
            out[i] = channel < channels ? (int) expand (codes[(size_t) i * (size_t) channels + (size_t) channel]) * 65536 : 0;
    }
}

void PcmFileReader::cleanFloats (int* const* dest, int numDest, int destOffset, int numFrames) noexcept
{
    for (int channel = 0; channel < numDest; ++channel)
        if (dest[channel] != nullptr)
            SaneSamples::clean (reinterpret_cast<float*> (dest[channel]) + destOffset, numFrames);
}

// Companding is tested first because its codes are also 8 bits wide and would otherwise be
// converted as linear bytes.
void PcmFileReader::convert (int* const* destChannels, int numDestChannels, int destOffset, const void* source,
                             int numFrames) const noexcept
{
    if (layout.companding != Companding::none)
        expandCodes (destChannels, numDestChannels, destOffset, source, numFrames);
    else if (layout.littleEndian)
        convertWithEndianness<juce::AudioData::LittleEndian> (destChannels, numDestChannels, destOffset, source, numFrames);
    else
        convertWithEndianness<juce::AudioData::BigEndian> (destChannels, numDestChannels, destOffset, source, numFrames);
}
