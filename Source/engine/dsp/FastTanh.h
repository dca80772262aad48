#pragma once

#include "engine/dsp/FloatLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** tanh for the audio thread's hot loops, within 2e-7 of std::tanh for every float and exact in
    its limits (0, ±1, NaN). Branch-free, so loops over it vectorise.

    Small arguments take the odd series, keeping the relative error small for quiet signals;
    the rest use (1 - e) / (1 + e) with e = exp (-2|x|) from a power of two and a short
    polynomial. Beyond |x| = 9 the float result is ±1 anyway. */
inline float fastTanh (float x) noexcept
{
    const auto a = std::min (std::fabs (x), 9.0f);

    // exp (-2a) = 2^z, with z split into a whole power n and a remainder r in [-0.5, 0.5].
    const auto z = -2.0f * 1.44269504088896341f * a;
    // z lies in -26..0; the bound only keeps a NaN out of the conversion, where it is undefined.
    const auto n = (int) (std::max (-30.0f, z) - 0.5f);
    const auto r = (z - (float) n) * 0.693147180559945309f;
    const auto power = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f
                     + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
    const auto bits = (std::int32_t) ((n + 127) << 23);
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    const auto e = power * scale;
    const auto large = (1.0f - e) / (1.0f + e);

    const auto a2 = a * a;
    const auto small = a * (1.0f + a2 * (-1.0f / 3.0f + a2 * (2.0f / 15.0f + a2 * (-17.0f / 315.0f))));

    return std::copysign (a < 0.1f ? small : large, x);
}

/** fastTanh on four values at once, step for step the same, so each lane gives exactly the
    scalar result. */
inline FloatLanes fastTanh (FloatLanes x) noexcept
{
    const auto signBit = WholeLanes {} + (std::int32_t) 0x80000000u;
    const auto xBits = (WholeLanes) x;
    const auto magnitude = (FloatLanes) (xBits & ~signBit);
    const FloatLanes a = minLanes (FloatLanes {} + 9.0f, magnitude);   // std::min (|x|, 9)

    const FloatLanes z = -2.0f * 1.44269504088896341f * a;
    const FloatLanes bounded = maxLanes (z, FloatLanes {} - 30.0f);   // std::max (-30, z)
    const auto n = __builtin_convertvector (bounded - 0.5f, WholeLanes);
    const FloatLanes r = (z - __builtin_convertvector (n, FloatLanes)) * 0.693147180559945309f;
    const FloatLanes power = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f
                           + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
    const auto scale = (FloatLanes) ((n + 127) << 23);
    const FloatLanes e = power * scale;
    const FloatLanes large = (1.0f - e) / (1.0f + e);

    const FloatLanes a2 = a * a;
    const FloatLanes small = a * (1.0f + a2 * (-1.0f / 3.0f + a2 * (2.0f / 15.0f + a2 * (-17.0f / 315.0f))));

    const FloatLanes chosen = a < 0.1f ? small : large;
    return (FloatLanes) (((WholeLanes) chosen & ~signBit) | (xBits & signBit));   // std::copysign
}

/** fastTanh on several registers at once, each lane exactly the scalar result. Every step is
    taken for all of them before the next: one register after another, each tanh is a long chain
    that fills the processor's queues on its own, and side by side the chains overlap. */
template <int count>
inline void fastTanh (FloatLanes (&x)[count]) noexcept
{
    const auto signBit = WholeLanes {} + (std::int32_t) 0x80000000u;
    WholeLanes xBits[count], n[count];
    FloatLanes a[count], z[count], r[count], power[count], odd[count], a2[count];

    for (int k = 0; k < count; ++k)
    {
        xBits[k] = (WholeLanes) x[k];
        a[k] = minLanes (FloatLanes {} + 9.0f, (FloatLanes) (xBits[k] & ~signBit));
    }

    for (int k = 0; k < count; ++k)
        z[k] = -2.0f * 1.44269504088896341f * a[k];

    for (int k = 0; k < count; ++k)
        n[k] = __builtin_convertvector (maxLanes (z[k], FloatLanes {} - 30.0f) - 0.5f, WholeLanes);

    for (int k = 0; k < count; ++k)
        r[k] = (z[k] - __builtin_convertvector (n[k], FloatLanes)) * 0.693147180559945309f;

    // The polynomials innermost term first, as the single form nests them.
    for (int k = 0; k < count; ++k)
    {
        power[k] = FloatLanes {} + 1.0f / 720.0f;
        a2[k] = a[k] * a[k];
        odd[k] = FloatLanes {} + -17.0f / 315.0f;
    }

    for (const auto term : { 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f })
        for (int k = 0; k < count; ++k)
            power[k] = term + r[k] * power[k];

    for (const auto term : { 2.0f / 15.0f, -1.0f / 3.0f, 1.0f })
        for (int k = 0; k < count; ++k)
            odd[k] = term + a2[k] * odd[k];

    for (int k = 0; k < count; ++k)
    {
        const FloatLanes e = power[k] * (FloatLanes) ((n[k] + 127) << 23);
        const FloatLanes large = (1.0f - e) / (1.0f + e);
        const FloatLanes small = a[k] * odd[k];
        const FloatLanes chosen = a[k] < 0.1f ? small : large;
        x[k] = (FloatLanes) (((WholeLanes) chosen & ~signBit) | (xBits[k] & signBit));
    }
}
