/*
 * Plays an endless HTTP station out of memory. Each read serves one stage only, the head, a
 * metadata length byte or audio up to the next one, so reads often come back short of what was
 * wanted.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

/** An endless station answer, read at once: its head, then the stream looped, an empty metadata
    block after every `metaInt` audio bytes. */
class LoopedAnswer
{
public:
    LoopedAnswer (juce::MemoryBlock audioToLoop, int interval)
        : audio (std::move (audioToLoop)), metaInt (interval),
          head ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + std::to_string (interval) + "\r\n\r\n")
    {
    }

    /* Needs room for at least one byte, as the length byte is written without a look at the size. */
    int read (std::uint8_t* buffer, int wanted)
    {
        if (headSent < head.size())
        {
            const auto count = std::min ((size_t) wanted, head.size() - headSent);
            std::memcpy (buffer, head.data() + headSent, count);
            headSent += count;
            return (int) count;
        }

        if (untilMetadata == 0)
        {
            buffer[0] = 0;
            untilMetadata = metaInt;
            return 1;
        }

        const auto count = std::min ({ (size_t) wanted, audio.getSize() - position, untilMetadata });
        std::memcpy (buffer, static_cast<const char*> (audio.getData()) + position, count);
        /* Wraps to the start of the loop; empty audio would make this a division by zero. */
        position = (position + count) % audio.getSize();
        untilMetadata -= count;
        return (int) count;
    }

private:
    const juce::MemoryBlock audio;
    /* Must stay declared before untilMetadata, which is initialised from it. */
    const size_t metaInt;
    const std::string head;
    size_t headSent = 0, position = 0, untilMetadata = metaInt;
};
