#pragma once

#include <mutex>

struct fftwf_plan_s;

/** A forward transform of real input, of one size, on FFTW: planned once, on the arrays it always
    runs on, so that performing it takes no lock and allocates nothing.

    The spectrum is not normalised: bin k holds sum x[n] e^(-2 pi i k n / size), for k up to
    size / 2. */
class RealFft
{
public:
    /** Plans the transform; on the message thread (planning takes the planner's lock). */
    explicit RealFft (int size);
    ~RealFft();

    int getSize() const noexcept        { return size; }

    /** The size input samples that perform transforms. */
    float* input() noexcept             { return timeData; }

    void perform() noexcept;

    float real (int bin) const noexcept { return spectrumData[bin][0]; }
    float imag (int bin) const noexcept { return spectrumData[bin][1]; }

    /** FFTW's planner is not re-entrant: every plan of the program is made and destroyed holding
        this. Executing a plan needs no lock. */
    static std::mutex& plannerMutex();

private:
    const int size;
    float* timeData = nullptr;
    float (*spectrumData)[2] = nullptr;
    fftwf_plan_s* plan = nullptr;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
};
