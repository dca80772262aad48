#pragma once

#include <cmath>

/** Where sound enters the program (a file's decoded samples, a stream's, an input device's), a
    sample that is not a finite number, or lies beyond ±bound, becomes silence. Such a value comes
    only from a damaged or crafted file or a misbehaving device; let through, a few gain stages
    turn it into Inf, and one NaN poisons every filter and echo it reaches until the console is
    restarted.

    Values between ±1 and ±bound are kept as they are, not clipped: a float file may peak above
    full scale, and the trim, the volume and the limiter bring it down as they do any loud track.
    No real recording comes near ±64 (+36 dB over full scale), so whatever lies beyond it is
    taken for damage; a bound far higher would let a crafted file drive every stage that is not
    limited (the cue above all) with values of any size. */
namespace SaneSamples
{
    inline constexpr float bound = 64.0f;

    /** The sample, or 0 for NaN, ±Inf and anything beyond ±bound (a NaN fails every comparison,
        so one test covers all three). */
    inline float clean (float sample) noexcept
    {
        return std::abs (sample) <= bound ? sample : 0.0f;
    }

    /** A wider sample narrowed to the deck's floats: a double too large for a float is caught
        before the narrowing could make it Inf. */
    inline float clean (double sample) noexcept
    {
        return std::abs (sample) <= (double) bound ? (float) sample : 0.0f;
    }

    /** Cleans a run of samples in place: a compare and a mask for each sample, no branch, so it
        costs next to nothing on a decoder's or a device's thread. */
    inline void clean (float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            samples[i] = clean (samples[i]);
    }
}
