#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace ParameterWord
{
    /** A parameter word as the sound can use it. One that is not a finite number (a damaged
        session) counts as its default; a finite one is kept within +-1e6, far beyond any control's
        reach, so that no product further on can overflow into infinity or NaN. */
    inline float usable (float word, float fallback) noexcept
    {
        return std::isfinite (word) ? juce::jlimit (-1.0e6f, 1.0e6f, word) : fallback;
    }

    /** Clamps a setting to lower..upper; a NaN takes the lower bound, so a broken word cannot
        poison a filter or a feedback loop. */
    inline float clamped (float lower, float upper, float value) noexcept
    {
        if (! (value >= lower)) return lower;
        return value > upper ? upper : value;
    }

    /** A sample that is not a finite number becomes silence, so it cannot poison a delay line
        or a gain state. */
    inline float finiteOrSilent (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
    }
}
