#pragma once

#include "engine/dsp/FloatLanes.h"

#include <array>
#include <cstddef>

/** A smooth function of a value in 0..1, sampled at 4096 steps and read back with straight-line
    interpolation, for per-sample work whose exact form costs a tan or an exp. Values outside
    0..1 (and NaN) read the nearer end. */
class UnitTable
{
public:
    static constexpr int size = 4096;

    template <typename Function>
    void fill (Function&& function) noexcept
    {
        for (int i = 0; i <= size; ++i)
            values[(std::size_t) i] = function ((float) i / (float) size);
    }

    float operator() (float x) const noexcept
    {
        const auto position = (x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f) * (float) size;
        const auto index = (int) position < size ? (int) position : size - 1;
        const auto fraction = position - (float) index;
        return values[(std::size_t) index] + fraction * (values[(std::size_t) index + 1] - values[(std::size_t) index]);
    }

    /** Four readings at once, lanes 0 and 1 from `lower`, 2 and 3 from `upper`; each lane
        exactly the single reading. */
    static FloatLanes read (const UnitTable& lower, const UnitTable& upper, FloatLanes x) noexcept
    {
        // The limits as the single reading takes them: NaN reads 0, and the last step holds 1.
        const FloatLanes zero {};
        const FloatLanes position = minLanes (maxLanes (x, zero), zero + 1.0f) * (float) size;
        const auto index = __builtin_convertvector (minLanes (position, zero + (float) (size - 1)), WholeLanes);
        const FloatLanes fraction = position - __builtin_convertvector (index, FloatLanes);
        const auto* l = lower.values.data();
        const auto* u = upper.values.data();
        const FloatLanes below { l[index[0]], l[index[1]], u[index[2]], u[index[3]] };
        const FloatLanes above { l[index[0] + 1], l[index[1] + 1], u[index[2] + 1], u[index[3] + 1] };
        return below + fraction * (above - below);
    }

private:
    std::array<float, size + 1> values {};
};
