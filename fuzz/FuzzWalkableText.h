#pragma once

#include "platform/OutsideText.h"

#include <juce_core/juce_core.h>

#include <cstring>

/** Stops the run unless the text is strict UTF-8 whose length the framework agrees with, and whose
    walk ends exactly at its terminator: a malformed sequence let through fails here even where its
    damage lands in memory that the address checker does not watch. */
namespace FuzzWalkableText
{
    inline void check (const juce::String& text)
    {
        const auto* raw = text.toRawUTF8();
        const auto size = std::strlen (raw);

        if (! OutsideText::isStrictUtf8 (raw, size) || size != text.getNumBytesAsUTF8())
            __builtin_trap();

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (p.getAddress() >= raw + size)
                __builtin_trap();
    }
}
