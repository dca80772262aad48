#pragma once

#include <cmath>

/** sin (2π phase) for a phase that grows by a fixed step each sample, by turning a unit vector
    instead of calling sin: four multiplications a sample. Started again from the true phase at
    every block, so its rounding never builds up over more than one block. */
class SineRotor
{
public:
    /** The phase now (in turns) and its step per sample. */
    void start (double phase, double step) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        sine = std::sin (twoPi * phase);
        cosine = std::cos (twoPi * phase);
        stepSine = std::sin (twoPi * step);
        stepCosine = std::cos (twoPi * step);
    }

    /** Moves on one step and gives sin (2π phase) there. */
    double next() noexcept
    {
        const auto s = sine * stepCosine + cosine * stepSine;
        cosine = cosine * stepCosine - sine * stepSine;
        sine = s;
        return s;
    }

private:
    double sine = 0.0, cosine = 1.0, stepSine = 0.0, stepCosine = 1.0;
};
