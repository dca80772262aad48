// Any bytes as a radio server's whole answer (status line, headers, audio with metadata blocks),
// handed over in pieces as a network would, and read the way the radio's thread reads a station:
// blocks of frames until the stream ends, the header names and the titles looked at along the way.
// A stream that opens has a playable rate and channel count, every frame is finite, and every
// header line and title is text the framework can walk to its end.
#include "FuzzWalkableText.h"
#include "platform/radio/IcyText.h"
#include "platform/radio/NetAudioStream.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    constexpr int framesPerRead = 4096;
    constexpr int readsBetweenTitleChecks = 20;
    constexpr int mostReads = 20000;

    void checkTexts (const NetAudioStream& stream)
    {
        FuzzWalkableText::check (stream.getMetadata());
        for (const auto& line : stream.getHeaderLines())
            FuzzWalkableText::check (line);

        const auto title = IcyText::streamTitle (stream.getMetadata());
        const auto name = IcyText::stationName (stream.getHeaderLines());

        if (title.contains ("';") || title != title.trim() || name != name.trim())
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool ready = NetAudioStream::setUp();
    if (! ready)
        return 0;

    // The same bytes split differently from one input to the next, so that a head, a metadata
    // block or a frame cut between two reads is met.
    const auto piece = (size_t) 1 + size % 1024;
    size_t position = 0;

    auto stream = NetAudioStream::openAnswer ([&] (std::uint8_t* buffer, int wanted)
                                              {
                                                  const auto count = std::min ({ (size_t) wanted, piece, size - position });
                                                  std::memcpy (buffer, data + position, count);
                                                  position += count;
                                                  return (int) count;
                                              },
                                              {}, nullptr);
    if (stream == nullptr)
        return 0;

    const auto channels = stream->getNumChannels();
    if (stream->getSampleRate() < 4000 || stream->getSampleRate() > 768000 || channels < 1 || channels > 64)
        __builtin_trap();

    checkTexts (*stream);
    std::vector<float> decoded ((size_t) channels * framesPerRead);

    for (int reads = 0; reads < mostReads; ++reads)
    {
        const auto frames = stream->read (decoded.data(), framesPerRead);

        if (frames == NetAudioStream::readFailed)
        {
            if (stream->getLastError() == NetAudioStream::Error::ended)
                break;
            continue;
        }

        if (frames < 0 || frames > framesPerRead)
            __builtin_trap();

        for (size_t i = 0; i < (size_t) frames * (size_t) channels; ++i)
            if (! std::isfinite (decoded[i]))
                __builtin_trap();

        if (reads % readsBetweenTitleChecks == 0)
            checkTexts (*stream);
    }

    checkTexts (*stream);
    return 0;
}
