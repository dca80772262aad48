#pragma once

#include "engine/dsp/FloatLanes.h"

#include <array>
#include <cmath>

/** sin (radiansPerTurn × phase) for a phase in 0..1, from a table with straight-line
    interpolation: within 1e-6 of the float sine of the float product. Built once, before
    any audio runs, so its users keep one as a static. */
class SineTable
{
public:
    static constexpr int size = 8192;

    explicit SineTable (double radiansPerTurn) noexcept
    {
        for (int i = 0; i <= size; ++i)
            values[(size_t) i] = (float) std::sin (radiansPerTurn * (double) i / size);
    }

    /** phase in 0..1; anything outside is held to it. */
    float operator() (float phase) const noexcept
    {
        const auto position = (phase > 0.0f ? (phase < 1.0f ? phase : 1.0f) : 0.0f) * (float) size;
        const auto index = (int) position < size ? (int) position : size - 1;
        const auto fraction = position - (float) index;
        return values[(size_t) index] + fraction * (values[(size_t) index + 1] - values[(size_t) index]);
    }

    /** Four readings at once, each lane exactly the single reading. */
    FloatLanes operator() (FloatLanes x) const noexcept
    {
        // The limits as the single reading takes them: NaN reads 0, and the last step holds 1.
        const FloatLanes zero {};
        const FloatLanes position = minLanes (maxLanes (x, zero), zero + 1.0f) * (float) size;
        const auto index = __builtin_convertvector (minLanes (position, zero + (float) (size - 1)), WholeLanes);
        const FloatLanes fraction = position - __builtin_convertvector (index, FloatLanes);
        const auto* v = values.data();
        const FloatLanes below { v[index[0]], v[index[1]], v[index[2]], v[index[3]] };
        const FloatLanes above { v[index[0] + 1], v[index[1] + 1], v[index[2] + 1], v[index[3] + 1] };
        return below + fraction * (above - below);
    }

private:
    std::array<float, size + 1> values {};
};
