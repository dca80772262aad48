#pragma once

#include "engine/dsp/SilenceRun.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Runs a bank of FIR filters of one length over the same signal, by uniformly partitioned
    convolution in the frequency domain with no latency of its own.

    Each piece of input is transformed once per channel and that one spectrum feeds every filter
    of the bank, which then needs one inverse transform each. The partition is the block size
    rounded up to a power of two, so a device block costs one forward transform per channel.

    Kernel spectra are made on a control thread (makeKernelSet) and installed on the audio
    thread by swapping buffers (setKernels), which never allocates. A change of kernels while the
    bank runs fades from the old filters' output to the new one's over the fade length.

    Once its input has been silent for longer than the kernels and the frame reach back, every
    frame, spectrum and tail the bank holds is zero and a silent block would come out silent: the
    bank then rests, writing silence and moving only its partition counters. */
class PartitionedConvolver
{
public:
    /** The transformed partitions of a bank's kernels, for one set of sizes. */
    struct KernelSet
    {
        std::vector<float> real, imag;  // [filter][partition][bin], scaled for the inverse transform
        int numFilters = 0, numPartitions = 0, numBins = 0;

        bool isEmpty() const noexcept { return real.empty(); }
    };

    PartitionedConvolver();
    ~PartitionedConvolver();

    /** Control thread, while no audio runs. Clears the history and the kernels. */
    void prepare (int numFilters, int kernelLength, int numChannels, int maximumBlockSize, int fadeSamples);

    /** Control thread: transforms the kernels (kernelLength taps each, one pointer per filter) for
        the current sizes. */
    KernelSet makeKernelSet (const float* const* kernels) const;

    /** Audio thread: takes the set's buffers and leaves the displaced ones in it, to be freed by
        its owner. A set made for other sizes is ignored. */
    void setKernels (KernelSet& set) noexcept;

    /** Audio thread: forgets the input history and any fade in progress. */
    void reset() noexcept;

    /** Audio thread: outputs[filter][channel] receives numSamples of input[channel] through the
        filter. Any numSamples up to the prepared maximum block size. */
    void process (const float* const* input, float* const* const* outputs, int numSamples) noexcept;

    int getPartitionSize() const noexcept { return partitionSize; }

    /** Whether the last block was skipped as silence over an all-zero state. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. */
    void setRestAllowed (bool shouldRest) noexcept { restAllowed = shouldRest; }

private:
    struct Plans;
    struct Channel
    {
        std::vector<float> frame;                     // previous partition, then the current one
        std::vector<float> historyReal, historyImag;  // spectra of the last complete frames, a ring
        std::vector<float> tailReal, tailImag;        // per filter: older partitions' part of the output
        std::vector<float> fadingTailReal, fadingTailImag;
    };

    void processPiece (const float* const* input, float* const* const* outputs, int offset, int numSamples) noexcept;
    void transformFrame (const Channel& channel) noexcept;
    const float* inverse (const KernelSet& kernels, const std::vector<float>& tailReal,
                          const std::vector<float>& tailImag, int filter) noexcept;
    void completePartition (Channel& channel) noexcept;
    void sumOlderPartitions (const Channel& channel, const KernelSet& kernels,
                             std::vector<float>& tailReal, std::vector<float>& tailImag) const noexcept;
    void sumFilterTail (const Channel& channel, const float* kernelReal, const float* kernelImag,
                        float* tailReal, float* tailImag) const noexcept;
    bool fits (const KernelSet& set) const noexcept;
    std::int64_t framesUntilSilent() const noexcept;
    void restThrough (float* const* const* outputs, int numSamples) noexcept;

    int numFilters = 0, numChannels = 0, kernelLength = 0;
    int partitionSize = 0, fftSize = 0, numBins = 0, numPartitions = 0;
    int position = 0;        // samples of the current partition already taken
    int newestHistory = 0;   // ring index of the newest complete frame's spectrum
    bool hasHistory = false;
    int fadeLength = 0, fadeRemaining = 0;
    SilenceRun inputSilence;
    bool restAllowed = true, resting = false;

    KernelSet active, fading;
    std::vector<Channel> channels;
    std::unique_ptr<Plans> plans;

    // Scratch, sized in prepare: the spectrum of the current frame, split into its two parts.
    std::vector<float> currentReal, currentImag;
    std::vector<float> fadeScratch;  // the fading filters' output of one piece

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolver)
};
