#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The chunks of a WAV or AIFF file: a four-letter type, a 32-bit length and a body padded to an
    even length, one after the other. */
namespace FormChunks
{
    enum class ByteOrder { littleEndian, bigEndian };

    /** No file any program writes has its sound behind more chunks than this; a crafted one of
        tiny chunks is not walked to its end. */
    inline constexpr int maxChunks = 1024;

    using Visitor = std::function<bool (const char* type, juce::int64 bodyStart, juce::uint32 length)>;

    /** Calls `visit` with the stream at each chunk's body, from the chunk at `first` while a
        chunk's header lies before `end` and the end of the stream, and at most maxChunks times.
        The length is as the chunk claims it: the body may run past the end. False as soon as
        `visit` is; true otherwise. */
    bool walk (juce::InputStream& stream, juce::int64 first, juce::int64 end, ByteOrder order,
               const Visitor& visit);
}
