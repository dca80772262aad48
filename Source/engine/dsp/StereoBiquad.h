#pragma once

#include <array>
#include <cstddef>

/** One second-order section for two channels that share their coefficients, in transposed direct
    form II and in the framework's own order of operations, so that it gives the framework filter's
    values to the bit.

    The state is plain, so that a caller can run a cascade sample by sample over both channels: each
    section on its own is bound by the latency of its feedback, and interleaved sections and
    channels hide each other's. */
struct StereoBiquad
{
    std::array<float, 5> coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };   // b0 b1 b2 a1 a2
    std::array<std::array<float, 2>, 2> state {};                          // per channel

    void setCoefficients (float b0, float b1, float b2, float a1, float a2) noexcept
    {
        coefficients = { b0, b1, b2, a1, a2 };
    }

    float process (int channel, float input) noexcept
    {
        auto& s = state[(std::size_t) channel];
        const auto output = (input * coefficients[0]) + s[0];
        s[0] = (input * coefficients[1]) - (output * coefficients[3]) + s[1];
        s[1] = (input * coefficients[2]) - (output * coefficients[4]);
        return output;
    }

    /** What the framework's block processing does to its state after each block: values that
        would decay into denormals become 0. */
    void snapStateToZero (int channel) noexcept
    {
        for (auto& value : state[(std::size_t) channel])
            if (! (value < -1.0e-8f || value > 1.0e-8f))
                value = 0.0f;
    }

    void reset() noexcept { state = {}; }
};
