/*
 * Convolves each input channel with a bank of kernels by uniformly partitioned overlap-save,
 * without adding delay. makeKernelSet turns kernels into partition spectra and setKernels swaps
 * them in. process then transforms the current frame again for each piece of input, multiplies it
 * by partition 0 of a kernel and adds a tail, which holds the products of older frames with the
 * later partitions. Tails change only when a partition completes or kernels are swapped, so most
 * of a long kernel's work is done once per partition. prepare comes first, because its sizes
 * decide which kernel sets are accepted.
 */
#include "engine/dsp/PartitionedConvolver.h"
#include "engine/dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <xmmintrin.h>

namespace
{
    // FFTW's planner works on global state, so creating and destroying plans has to be serialised;
    // executing a plan needs no lock. This is RealFft's mutex, so that a lock held there excludes
    // the planning done here.
    std::mutex& plannerMutex() { return RealFft::plannerMutex(); }

    // Owns a zeroed array from FFTW's allocator, which aligns it for SIMD and requires fftwf_free
    // rather than delete.
    struct RealArray
    {
        explicit RealArray (int size) : data (fftwf_alloc_real ((size_t) size)) { std::fill (data, data + size, 0.0f); }
        ~RealArray() { fftwf_free (data); }
        float* data;
        JUCE_DECLARE_NON_COPYABLE (RealArray)
    };

    struct ComplexArray
    {
        explicit ComplexArray (int size) : data (fftwf_alloc_complex ((size_t) size)) { std::memset (data, 0, sizeof (fftwf_complex) * (size_t) size); }
        ~ComplexArray() { fftwf_free (data); }
        fftwf_complex* data;
        JUCE_DECLARE_NON_COPYABLE (ComplexArray)
    };

    // Both bounds are powers of two, so clamping a power of two still gives one. A block longer
    // than the largest partition is cut into pieces by process.
    constexpr int smallestPartition = 32;

    /** Adds four bins of x times h to the sums, as (xr hr - xi hi) and (xr hi + xi hr). */
    inline void accumulateProduct (const float* xr, const float* xi, const float* hr, const float* hi,
                                   __m128& sumReal, __m128& sumImag) noexcept
    {
        // Unaligned loads are needed: spectra lie numBins apart, which is an odd number, so most
        // of them do not start on a 16-byte boundary.
        const auto xr4 = _mm_loadu_ps (xr), xi4 = _mm_loadu_ps (xi);
        const auto hr4 = _mm_loadu_ps (hr), hi4 = _mm_loadu_ps (hi);
        sumReal = _mm_add_ps (sumReal, _mm_sub_ps (_mm_mul_ps (xr4, hr4), _mm_mul_ps (xi4, hi4)));
        sumImag = _mm_add_ps (sumImag, _mm_add_ps (_mm_mul_ps (xr4, hi4), _mm_mul_ps (xi4, hr4)));
    }
    constexpr int largestPartition = 8192;
}

/** A forward and an inverse transform of one size, each planned on the arrays it always runs on. */
struct PartitionedConvolver::Plans
{
    explicit Plans (int size)
        : timeIn (size), spectrum (size / 2 + 1), timeOut (size)
    {
        // Held for both plans. FFTW_ESTIMATE picks a plan without measuring, so it leaves the
        // zeroed arrays as they are.
        const std::lock_guard<std::mutex> lock (plannerMutex());
        forward = fftwf_plan_dft_r2c_1d (size, timeIn.data, spectrum.data, FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_1d (size, spectrum.data, timeOut.data, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        // The body runs before the members are destroyed, so the arrays still exist while the
        // plans made on them go.
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (backward);
    }

    RealArray timeIn;
    ComplexArray spectrum;
    RealArray timeOut;
    fftwf_plan forward = nullptr, backward = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Plans)
};

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

//==================================================================================================
void PartitionedConvolver::prepare (int filters, int length, int channelCount, int maximumBlockSize, int fadeSamples)
{
    numFilters = juce::jmax (1, filters);
    numChannels = juce::jmax (1, channelCount);
    kernelLength = juce::jmax (1, length);
    // A maximum block of 480 gives partitions of 512, a transform of 1024 and 513 bins. A kernel
    // of 1200 samples then takes (1200 + 511) / 512 = 3 partitions, the last one partly filled.
    partitionSize = juce::jlimit (smallestPartition, largestPartition, juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize)));
    fftSize = 2 * partitionSize;
    numBins = partitionSize + 1;
    numPartitions = (kernelLength + partitionSize - 1) / partitionSize;
    fadeLength = juce::jmax (0, fadeSamples);

    plans = std::make_unique<Plans> (fftSize);
    currentReal.assign ((size_t) numBins, 0.0f);
    currentImag.assign ((size_t) numBins, 0.0f);
    fadeScratch.assign ((size_t) partitionSize, 0.0f);

    // One slot fewer than there are partitions, since partition 0 works on the frame still being
    // filled. A kernel of a single partition needs no history at all.
    const auto historySize = (size_t) (juce::jmax (0, numPartitions - 1) * numBins);
    const auto tailSize = (size_t) (numFilters * numBins);
    channels.resize ((size_t) numChannels);

    for (auto& channel : channels)
    {
        channel.frame.assign ((size_t) fftSize, 0.0f);
        channel.historyReal.assign (historySize, 0.0f);
        channel.historyImag.assign (historySize, 0.0f);

        for (auto* tail : { &channel.tailReal, &channel.tailImag, &channel.fadingTailReal, &channel.fadingTailImag })
            tail->assign (tailSize, 0.0f);
    }

    // Kernels laid out for the old sizes must not meet the new buffers, so both sets are dropped
    // and process gives silence until setKernels installs a fitting one.
    active = {};
    fading = {};
    reset();
}

// Allocates and takes the planner lock, so it belongs off the audio thread. It reads the sizes
// that prepare writes, so the two must not overlap. Each of the numFilters pointers needs
// kernelLength readable samples.
PartitionedConvolver::KernelSet PartitionedConvolver::makeKernelSet (const float* const* kernels) const
{
    KernelSet set;

    if (fftSize == 0)
        return set;

    set.numFilters = numFilters;
    set.numPartitions = numPartitions;
    set.numBins = numBins;
    set.real.assign ((size_t) (numFilters * numPartitions * numBins), 0.0f);
    set.imag.assign (set.real.size(), 0.0f);

    // A plan of its own, so that this never shares arrays with the audio thread's transforms.
    RealArray time (fftSize);
    ComplexArray spectrum (numBins);
    fftwf_plan plan;

    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        plan = fftwf_plan_dft_r2c_1d (fftSize, time.data, spectrum.data, FFTW_ESTIMATE);
    }

    // The inverse transform is not normalised; the kernels carry its scale.
    const auto scale = 1.0f / (float) fftSize;

    for (int filter = 0; filter < numFilters; ++filter)
    {
        for (int part = 0; part < numPartitions; ++part)
        {
            // Clears what the previous partition left. The second half has to stay zero so that
            // circular wrap-around falls only into the first half of each output frame. With 1200
            // samples in partitions of 512, part 2 copies 176 samples from 1024 on and the other
            // 848 stay zero.
            std::fill (time.data, time.data + fftSize, 0.0f);
            const auto first = part * partitionSize;
            const auto count = juce::jmin (partitionSize, kernelLength - first);
            std::copy (kernels[filter] + first, kernels[filter] + first + count, time.data);
            fftwf_execute (plan);

            // Spectra are ordered by filter, then partition, then bin: with 3 partitions of 513
            // bins, filter 1, part 2 starts at (3 + 2) * 513 = 2565. inverse and sumFilterTail
            // index the same way.
            const auto base = (size_t) ((filter * numPartitions + part) * numBins);

            for (int bin = 0; bin < numBins; ++bin)
            {
                set.real[base + (size_t) bin] = spectrum.data[bin][0] * scale;
                set.imag[base + (size_t) bin] = spectrum.data[bin][1] * scale;
            }
        }
    }

    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (plan);
    }

    return set;
}

// The loops take their bounds from the convolver and not from the set, so a set of another layout
// would be read at the wrong places or past its end.
bool PartitionedConvolver::fits (const KernelSet& set) const noexcept
{
    return ! set.isEmpty() && set.numFilters == numFilters && set.numPartitions == numPartitions
        && set.numBins == numBins;
}

// Swaps instead of copying, so the caller gets displaced kernels back in `set` and decides where
// their memory is freed: the former active set without a fade, the former fading set with one. A
// set that does not fit is left untouched and the old kernels keep playing.
void PartitionedConvolver::setKernels (KernelSet& set) noexcept
{
    if (! fits (set))
        return;

    // Until a partition has completed since the last reset, or while no kernels are active, the
    // new set takes over at once.
    const auto fade = hasHistory && ! active.isEmpty() && fadeLength > 0;

    if (fade)
    {
        std::swap (fading, active);

        for (auto& channel : channels)
        {
            // A tail is only valid with the kernels it was summed under, so it moves along with
            // them. The old kernels can then finish this partition without a new sum; the active
            // tails are recomputed below.
            std::swap (channel.fadingTailReal, channel.tailReal);
            std::swap (channel.fadingTailImag, channel.tailImag);
        }
    }

    std::swap (active, set);
    fadeRemaining = fade ? fadeLength : 0;

    // The part of the current partition's output that comes from older input, under the new kernels.
    for (auto& channel : channels)
        sumOlderPartitions (channel, active, channel.tailReal, channel.tailImag);
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& channel : channels)
        for (auto* values : { &channel.frame, &channel.historyReal, &channel.historyImag, &channel.tailReal,
                              &channel.tailImag, &channel.fadingTailReal, &channel.fadingTailImag })
            std::fill (values->begin(), values->end(), 0.0f);

    position = 0;
    newestHistory = 0;
    hasHistory = false;
    fadeRemaining = 0;
    // Cleared buffers are what this much silence would have left, so a silent block right after a
    // reset may already rest.
    inputSilence.markSilentFor (framesUntilSilent());
}

// With 3 partitions of 512 this is 2048 samples: the current partition and the three before it.
std::int64_t PartitionedConvolver::framesUntilSilent() const noexcept
{
    // The frame holds the current partition and the one before; the oldest history spectrum is
    // of the frame that ended numPartitions - 1 partitions ago, so it reaches one further back.
    return (std::int64_t) (numPartitions + 1) * partitionSize;
}

//==================================================================================================
void PartitionedConvolver::process (const float* const* input, float* const* const* outputs, int numSamples) noexcept
{
    // The input is not recorded here and the position stands still, so the first kernels start
    // from cleared state.
    if (active.isEmpty())
    {
        for (int filter = 0; filter < numFilters; ++filter)
            for (int channel = 0; channel < numChannels; ++channel)
                std::fill (outputs[filter][channel], outputs[filter][channel] + numSamples, 0.0f);

        return;
    }

    const auto silent = inputSilence.add (input, numChannels, numSamples);
    // The counted run includes this block, hence the added numSamples: the silence before the
    // block must by itself have flushed the frame, the history and the tails.
    resting = restAllowed && silent && inputSilence.covers (framesUntilSilent() + numSamples);

    if (resting)
    {
        restThrough (outputs, numSamples);
        return;
    }

    // A piece never crosses the end of a partition.
    for (int done = 0; done < numSamples;)
    {
        // With partitions of 512 and position 384, a block of 256 becomes two pieces of 128, and
        // the tails are renewed between them.
        const auto count = juce::jmin (numSamples - done, partitionSize - position);
        processPiece (input, outputs, done, count);
        done += count;
    }
}

void PartitionedConvolver::restThrough (float* const* const* outputs, int numSamples) noexcept
{
    for (int filter = 0; filter < numFilters; ++filter)
        for (int channel = 0; channel < numChannels; ++channel)
            std::fill (outputs[filter][channel], outputs[filter][channel] + numSamples, 0.0f);

    // The counters move as the pieces would have moved them; the history ring only holds zeros,
    // so which slot is the newest matters only to the signal that comes next.
    const auto completed = (position + numSamples) / partitionSize;
    const auto historySlots = numPartitions - 1;
    // From position 384, a block of 1280 reaches 1664: 3 partitions of 512 complete and the
    // position becomes 128. With 2 history slots, a newest slot of 0 moves to 1.
    position = (position + numSamples) % partitionSize;

    if (completed > 0)
    {
        newestHistory = historySlots > 0 ? (int) ((newestHistory + completed) % historySlots) : 0;
        hasHistory = true;
    }

    fadeRemaining = juce::jmax (0, fadeRemaining - numSamples);
}

void PartitionedConvolver::processPiece (const float* const* input, float* const* const* outputs,
                                         int offset, int count) noexcept
{
    const auto completes = position + count == partitionSize;
    const auto historySlots = numPartitions - 1;
    // Worked out once, so that all channels write the same slot; newestHistory itself moves only
    // after the last of them. The test avoids a modulo by zero when there is no history.
    const auto nextHistory = historySlots > 0 ? (newestHistory + 1) % historySlots : 0;
    const auto fadeDone = fadeLength - fadeRemaining;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[(size_t) c];
        // The input goes into the second half of the frame before this channel's outputs are
        // written, so an output may share memory with the same channel's input.
        std::copy (input[c] + offset, input[c] + offset + count, channel.frame.data() + partitionSize + position);
        transformFrame (channel);

        for (int filter = 0; filter < numFilters; ++filter)
        {
            auto* out = outputs[filter][c] + offset;

            if (fadeRemaining > 0)
            {
                const auto* old = inverse (fading, channel.fadingTailReal, channel.fadingTailImag, filter) + partitionSize + position;
                // Both calls to inverse return the same buffer, so the old output has to be saved
                // before the new one is computed.
                std::copy (old, old + count, fadeScratch.data());
                const auto* now = inverse (active, channel.tailReal, channel.tailImag, filter) + partitionSize + position;

                for (int i = 0; i < count; ++i)
                {
                    // With a fade of 480 and 352 samples remaining, fadeDone is 128 and the first
                    // weight is 129 / 480, about 0.27. The weight reaches 1 on the fade's last
                    // sample, and the minimum holds it there if the piece runs on.
                    const auto g = juce::jmin (1.0f, (float) (fadeDone + i + 1) / (float) fadeLength);
                    out[i] = fadeScratch[(size_t) i] + g * (now[i] - fadeScratch[(size_t) i]);
                }
            }
            else
            {
                const auto* now = inverse (active, channel.tailReal, channel.tailImag, filter) + partitionSize + position;
                std::copy (now, now + count, out);
            }
        }

        if (completes)
        {
            if (historySlots > 0)
            {
                // This piece filled the frame, so the current spectrum is that of the whole frame.
                // It must be stored now, because the next channel's transform overwrites it.
                const auto base = (size_t) (nextHistory * numBins);
                std::copy (currentReal.begin(), currentReal.end(), channel.historyReal.begin() + (ptrdiff_t) base);
                std::copy (currentImag.begin(), currentImag.end(), channel.historyImag.begin() + (ptrdiff_t) base);
            }

            // The next partition's frame starts with this one's input.
            std::copy (channel.frame.begin() + partitionSize, channel.frame.end(), channel.frame.begin());
            std::fill (channel.frame.begin() + partitionSize, channel.frame.end(), 0.0f);
        }
    }

    // Counted down only after all channels have used the same fade position, and before the tails
    // are renewed, so that a fade ending here costs no further sum.
    if (fadeRemaining > 0)
        fadeRemaining = juce::jmax (0, fadeRemaining - count);

    position += count;

    if (! completes)
        return;

    position = 0;
    // Has to point at the slot just filled before the sums below, which start from it and walk
    // back in time.
    newestHistory = nextHistory;
    hasHistory = true;

    for (auto& channel : channels)
    {
        sumOlderPartitions (channel, active, channel.tailReal, channel.tailImag);

        if (fadeRemaining > 0)
            sumOlderPartitions (channel, fading, channel.fadingTailReal, channel.fadingTailImag);
    }
}

// Keeps the spectrum in arrays apart from the plan's, because inverse builds its products in the
// plan's array and FFTW's complex-to-real transform may destroy its input. Every filter of the
// channel needs the spectrum intact, so all calls to inverse for a channel come before the next
// transformFrame.
void PartitionedConvolver::transformFrame (const Channel& channel) noexcept
{
    std::copy (channel.frame.begin(), channel.frame.end(), plans->timeIn.data);
    fftwf_execute (plans->forward);

    const auto* spectrum = plans->spectrum.data;
    auto* re = currentReal.data();
    auto* im = currentImag.data();

    for (int bin = 0; bin < numBins; ++bin)
    {
        re[bin] = spectrum[bin][0];
        im[bin] = spectrum[bin][1];
    }
}

// Only the second half of the result is valid output; the first half holds wrapped-around samples,
// which is why callers start at partitionSize + position. The pointer is good until the next call.
const float* PartitionedConvolver::inverse (const KernelSet& kernels, const std::vector<float>& tailReal,
                                            const std::vector<float>& tailImag, int filter) noexcept
{
    const auto base = (size_t) (filter * numPartitions * numBins);
    const auto* hr = kernels.real.data() + base;
    const auto* hi = kernels.imag.data() + base;
    const auto* tr = tailReal.data() + filter * numBins;
    const auto* ti = tailImag.data() + filter * numBins;
    const auto* xr = currentReal.data();
    const auto* xi = currentImag.data();
    auto* spectrum = plans->spectrum.data;

    for (int bin = 0; bin < numBins; ++bin)
    {
        spectrum[bin][0] = tr[bin] + xr[bin] * hr[bin] - xi[bin] * hi[bin];
        spectrum[bin][1] = ti[bin] + xr[bin] * hi[bin] + xi[bin] * hr[bin];
    }

    fftwf_execute (plans->backward);
    return plans->timeOut.data;
}

void PartitionedConvolver::sumOlderPartitions (const Channel& channel, const KernelSet& kernels,
                                               std::vector<float>& tailReal, std::vector<float>& tailImag) const noexcept
{
    const auto historySlots = numPartitions - 1;

    // inverse adds the tail without asking whether there is one, so it has to be zero when no
    // later partition contributes.
    if (historySlots <= 0 || kernels.isEmpty())
    {
        std::fill (tailReal.begin(), tailReal.end(), 0.0f);
        std::fill (tailImag.begin(), tailImag.end(), 0.0f);
        return;
    }

    for (int filter = 0; filter < numFilters; ++filter)
    {
        const auto base = (size_t) (filter * numPartitions * numBins);
        sumFilterTail (channel, kernels.real.data() + base, kernels.imag.data() + base,
                       tailReal.data() + filter * numBins, tailImag.data() + filter * numBins);
    }
}

void PartitionedConvolver::sumFilterTail (const Channel& channel, const float* kernelReal, const float* kernelImag,
                                          float* tailReal, float* tailImag) const noexcept
{
    // Each group of bins gathers every partition's product in registers before it is stored once;
    // the partitions are added in the same order for every bin, so the sums are those of a plain
    // loop over partitions.
    const auto historySlots = numPartitions - 1;
    const auto* historyReal = channel.historyReal.data();
    const auto* historyImag = channel.historyImag.data();
    // Two groups at a time, so that each group's additions need not wait on the one before.
    const auto vectorBins = numBins - numBins % 8;

    for (int bin = 0; bin < vectorBins; bin += 8)
    {
        auto sumReal0 = _mm_setzero_ps(), sumImag0 = _mm_setzero_ps();
        auto sumReal1 = _mm_setzero_ps(), sumImag1 = _mm_setzero_ps();
        auto slot = newestHistory;

        // Partition k of the kernel meets the frame completed k partitions ago.
        for (int part = 1; part < numPartitions; ++part)
        {
            const auto* xr = historyReal + slot * numBins + bin;
            const auto* xi = historyImag + slot * numBins + bin;
            const auto* hr = kernelReal + part * numBins + bin;
            const auto* hi = kernelImag + part * numBins + bin;
            accumulateProduct (xr, xi, hr, hi, sumReal0, sumImag0);
            accumulateProduct (xr + 4, xi + 4, hr + 4, hi + 4, sumReal1, sumImag1);
            // Steps to the next older frame, from slot 0 round to the last. With 2 slots and the
            // newest in 0, parts 1 and 2 read slots 0 and 1.
            slot = slot > 0 ? slot - 1 : historySlots - 1;
        }

        _mm_storeu_ps (tailReal + bin, sumReal0);
        _mm_storeu_ps (tailImag + bin, sumImag0);
        _mm_storeu_ps (tailReal + bin + 4, sumReal1);
        _mm_storeu_ps (tailImag + bin + 4, sumImag1);
    }

    // numBins is a multiple of 8 plus one, so one bin is left for this loop: the Nyquist bin, such
    // as bin 512 of 513.
    for (int bin = vectorBins; bin < numBins; ++bin)
    {
        auto sumReal = 0.0f, sumImag = 0.0f;
        auto slot = newestHistory;

        for (int part = 1; part < numPartitions; ++part)
        {
            const auto frame = (size_t) (slot * numBins + bin);
            const auto kernel = (size_t) (part * numBins + bin);
            const auto xr = historyReal[frame], xi = historyImag[frame];
            const auto hr = kernelReal[kernel], hi = kernelImag[kernel];
            sumReal += xr * hr - xi * hi;
            sumImag += xr * hi + xi * hr;
            slot = slot > 0 ? slot - 1 : historySlots - 1;
        }

        tailReal[bin] = sumReal;
        tailImag[bin] = sumImag;
    }
}
