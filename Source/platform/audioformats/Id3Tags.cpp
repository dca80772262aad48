/*
 * Adds up consecutive ID3v2 tags from their ten-byte headers alone, without reading the bodies,
 * then restores the stream's position.
 */
#include "platform/audioformats/Id3Tags.h"

#include <cstring>

namespace Id3Tags
{
    juce::int64 bytesAt (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        juce::int64 skipped = 0;

        for (;;)
        {
            unsigned char header[10] = {};

            // The size is four bytes of seven bits each; a set top bit is no tag's.
            if (! stream.setPosition (start + skipped) || stream.read (header, 10) != 10
                || std::memcmp (header, "ID3", 3) != 0 || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
                break;

            // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
            const auto size = ((juce::int64) header[6] << 21) | ((juce::int64) header[7] << 14)
                            | ((juce::int64) header[8] << 7) | (juce::int64) header[9];
            // The size counts neither the header nor the optional footer, so both are added to it.
            const auto footer = (header[5] & 0x10) != 0 ? 10 : 0;
            skipped += 10 + size + footer;
        }

        stream.setPosition (start);
        return skipped;
    }
}
