// Any bytes as a radio server's whole answer, read as the radio reads it before any decoder sees
// it: the head, then the audio with its metadata blocks taken out. Every header line, the redirect
// and every title that comes out is text the framework can walk to its end, and the audio handed
// on is never more than the bytes that came. Without a decoder behind it this reaches the texts of
// an answer many times faster than the whole stream's target does.
#include "FuzzWalkableText.h"
#include "platform/radio/IcyResponse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
    void checkTexts (const IcyResponse& response)
    {
        FuzzWalkableText::check (response.getLocation());
        FuzzWalkableText::check (response.getMetadata());
        for (const auto& line : response.getIcyHeaderLines())
            FuzzWalkableText::check (line);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Cut differently from one input to the next, so that a line or a block split between reads is met.
    const auto piece = (size_t) 1 + size % 97;
    size_t position = 0;

    IcyResponse response ([&] (std::uint8_t* buffer, int wanted)
                          {
                              const auto count = std::min ({ (size_t) wanted, piece, size - position });
                              std::memcpy (buffer, data + position, count);
                              position += count;
                              return (int) count;
                          });

    const auto answer = response.readHead();
    checkTexts (response);

    if (answer != IcyResponse::Answer::audio)
        return 0;

    std::uint8_t audio[4096];
    size_t audioBytes = 0;

    for (int got; (got = response.readAudio (audio, (int) sizeof (audio))) > 0;)
    {
        audioBytes += (size_t) got;
        if (got > (int) sizeof (audio) || audioBytes > size)
            __builtin_trap();
        checkTexts (response);
    }

    checkTexts (response);
    return 0;
}
