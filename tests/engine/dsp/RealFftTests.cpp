/*
 * Feeds the same windowed noise and two sines to RealFft and to the framework's transform at 64,
 * 1024 and 4096 points, then compares real parts and power bin by bin. Power errors are judged
 * against the loudest bin.
 */
#include "engine/dsp/RealFft.h"

#include "support/NoiseSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (RealFft, GivesTheFrameworkTransformsSpectrumOfWindowedSignals)
{
    // The feedback killer's analysis ran on the framework's transform; its bins must not move.
    for (const int order : { 6, 10, 12 })
    {
        SCOPED_TRACE (order);
        const auto size = 1 << order;
        const auto noise = makeNoise (1, size, 0.3f, order);
        RealFft fft (size);
        juce::dsp::FFT reference (order);
        // The framework transforms in place and needs twice the size, leaving real and imaginary
        // parts interleaved.
        std::vector<float> frame ((size_t) size * 2, 0.0f);

        for (int i = 0; i < size; ++i)
        {
            const auto window = 0.5f - 0.5f * std::cos (6.2831853f * (float) i / (float) (size - 1));
            const auto x = window * (noise.getSample (0, i) + 0.8f * std::sin (0.37f * (float) i)
                                     + 0.2f * std::sin (2.9f * (float) i));
            fft.input()[i] = x;
            frame[(size_t) i] = x;
        }

        fft.perform();
        reference.performRealOnlyForwardTransform (frame.data(), true);

        double worst = 0.0, largest = 0.0;

        // A real signal's spectrum is complete from bin 0 to half the size, both included: 33 bins
        // for 64 points.
        for (int bin = 0; bin <= size / 2; ++bin)
        {
            const auto re = (double) frame[(size_t) (2 * bin)], im = (double) frame[(size_t) (2 * bin + 1)];
            const auto power = re * re + im * im;
            const auto newPower = (double) fft.real (bin) * fft.real (bin) + (double) fft.imag (bin) * fft.imag (bin);
            worst = std::max (worst, std::abs (newPower - power));
            largest = std::max (largest, power);
            EXPECT_NEAR (fft.real (bin), re, 1.0e-5 * std::sqrt (largest) + 1.0e-6) << bin;
        }

        // Shows that the signal reached the spectrum, so the ratio below has a meaningful divisor.
        EXPECT_GT (largest, 100.0);
        EXPECT_LT (worst / largest, 1.0e-5) << "power against the loudest bin";
    }
}
