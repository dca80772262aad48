/*
 * Sets up and runs one FFTW real-to-complex transform: the constructor allocates both arrays and
 * plans on them, perform executes that plan, and the destructor releases all three.
 */
#include "engine/dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>

RealFft::RealFft (int sizeToUse)
    : size (std::max (2, sizeToUse))
{
    timeData = fftwf_alloc_real ((size_t) size);
    auto* spectrum = fftwf_alloc_complex ((size_t) (size / 2 + 1));
    spectrumData = spectrum;
    std::fill (timeData, timeData + size, 0.0f);
    std::memset (spectrum, 0, sizeof (fftwf_complex) * (size_t) (size / 2 + 1));

    const std::lock_guard<std::mutex> lock (plannerMutex());
    plan = fftwf_plan_dft_r2c_1d (size, timeData, spectrum, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    {
        // The plan goes first, while its arrays still exist, and the scope ends the lock before
        // they are freed.
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (plan);
    }

    fftwf_free (timeData);
    fftwf_free (spectrumData);
}

void RealFft::perform() noexcept
{
    fftwf_execute (plan);
}

std::mutex& RealFft::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
