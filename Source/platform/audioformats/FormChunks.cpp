/*
 * Steps from chunk to chunk by the lengths their headers claim, leaving the bodies to the visitor,
 * which can stop the walk.
 */
#include "platform/audioformats/FormChunks.h"

namespace FormChunks
{
    bool walk (juce::InputStream& stream, juce::int64 first, juce::int64 end, ByteOrder order,
               const Visitor& visit)
    {
        end = juce::jmin (end, stream.getTotalLength());
        auto position = first;

        for (int chunk = 0; chunk < maxChunks && position + 8 <= end; ++chunk)
        {
            char header[8] = {};

            if (! stream.setPosition (position) || stream.read (header, 8) != 8)
                break;

            const auto length = order == ByteOrder::bigEndian ? juce::ByteOrder::bigEndianInt (header + 4)
                                                              : juce::ByteOrder::littleEndianInt (header + 4);
            const auto bodyStart = position + 8;

            if (! visit (header, bodyStart, length))
                return false;

            // The sum is 64-bit, so a length near 4 GiB cannot wrap; an odd length skips its pad
            // byte: 5 bytes from 20 put the next header at 26.
            position = bodyStart + (juce::int64) length + (length & 1);
        }

        return true;
    }
}
