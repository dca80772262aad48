#pragma once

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

private:
    std::array<float, size + 1> values {};
};
