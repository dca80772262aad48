#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** One second-order section as five values normalised by a0: b0, b1, b2, a1, a2.
    Plain values, so a set can be copied through a hand-off and written into a filter's own
    coefficient object on the audio thread without allocating. */
struct BiquadCoefficients
{
    std::array<float, 5> values { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    /** From one of the framework's designs (b0, b1, b2, a0, a1, a2). */
    template <typename Value>
    static BiquadCoefficients fromDesign (const std::array<Value, 6>& design) noexcept
    {
        const auto a0 = design[3];
        const auto scale = a0 != Value (0) ? Value (1) / a0 : Value (0);
        return { { (float) (design[0] * scale), (float) (design[1] * scale), (float) (design[2] * scale),
                   (float) (design[4] * scale), (float) (design[5] * scale) } };
    }

    static BiquadCoefficients passThrough() noexcept { return {}; }

    /** A coefficient object of the second order that passes the signal unchanged. */
    static juce::dsp::IIR::Coefficients<float>::Ptr makePassThroughObject()
    {
        return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }

    /** Writes the values in place; the object must already be of the second order. */
    void writeTo (juce::dsp::IIR::Coefficients<float>& target) const noexcept
    {
        jassert (target.coefficients.size() == (int) values.size());
        auto* raw = target.getRawCoefficients();

        for (size_t i = 0; i < values.size(); ++i)
            raw[i] = values[i];
    }

    bool isFinite() const noexcept
    {
        for (auto v : values)
            if (! std::isfinite (v))
                return false;

        return true;
    }

    /** True when both poles lie strictly inside the unit circle. */
    bool isStable() const noexcept
    {
        const auto a1 = (double) values[3], a2 = (double) values[4];
        return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
    }
};
