#pragma once

#include "engine/dsp/BiquadCoefficients.h"
#include "engine/dsp/CoefficientHandoff.h"
#include "engine/dsp/PartitionedConvolver.h"
#include "engine/dsp/SilenceRun.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** Splits the mix into four bands, SUB, BASS, MID and HIGH, at three split frequencies, applies a
    gain, a kill and a solo to each band and sums them again.

    Standard mode uses fourth-order Linkwitz-Riley filters. With no kill, no solo and every gain
    within ±0.05 dB it leaves the block untouched; otherwise the bands are summed so that, at unity
    gains, the whole is an all-pass (flat). Linear-phase mode uses three 1023-tap FIR low-passes and
    delays the whole mix by 511 samples, always. Over silence that has filled both its FIR bank and
    its delay, linear-phase mode rests: the block stays as it is and only the gains, the meters and
    the positions move on.

    Setters run on control threads and only store words; coefficient sets and FIR kernels reach the
    audio thread through hand-offs it never waits for. */
class CrossoverProcessor
{
public:
    static constexpr int numBands = 4;
    static constexpr int numSplits = 3;
    static constexpr int firLength = 1023;
    static constexpr int firDelay = (firLength - 1) / 2;
    static constexpr float killThresholdDb = -23.5f;
    static constexpr float bypassThresholdDb = 0.05f;

    enum Band { sub = 0, bass, mid, high };

    using FirKernel = std::array<float, (size_t) firLength>;

    CrossoverProcessor();
    ~CrossoverProcessor();

    /** How long a change of the FIR kernels crossfades from the old filters to the new. */
    static constexpr double kernelFadeSeconds = 0.05;

    //==============================================================================================
    /** Split 0..2, limited to 20..20000 Hz; redesigns the filters (and FIR kernels once prepared).
        Another index, or a NaN, stores nothing. */
    void setSplitFrequency (int index, float hz);

    /** Split 0..2 in Hz; 0 for another index. */
    float getSplitFrequency (int index) const noexcept;

    /** Band 0..3; other bands are ignored. Gains at or below -23.5 dB silence the band. */
    void setBandGainDb (int band, float gainDb) noexcept;
    void setKill (int band, bool shouldKill) noexcept;
    void setSolo (int band, bool shouldSolo) noexcept;

    /** Peak level of band 0..3 over the last block, for the meters. */
    float getBandLevel (int band) const noexcept;

    /** Designs the IIR sections at the current splits and queues them for the audio thread. */
    void designIirFilters();

    /** Builds the three FIR kernels at the current splits and queues them for the audio thread. */
    void buildFirKernels();

    /** Console reset: the IIR filter states are cleared at the next block. */
    void resetFilterStates() noexcept;

    /** A linear-phase low-pass (Blackman-Harris windowed sinc) with unity gain at 0 Hz. */
    static FirKernel makeFirLowPassKernel (float cutoffHz, double sampleRate) noexcept;

    //==============================================================================================
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Processes a block of one or two channels in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    /** Whether the last block was passed over as silence, its filters and delay holding only zeros. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. Not while process runs. */
    void setRestAllowed (bool shouldRest) noexcept;

    //==============================================================================================
    std::array<std::atomic<float>, numSplits> splitFrequency;   ///< Hz; written only by setSplitFrequency
    std::array<std::atomic<float>, numBands> bandGainDb;
    std::array<std::atomic<bool>, numBands> bandKill;
    std::array<std::atomic<bool>, numBands> bandSolo;
    std::array<std::atomic<float>, numBands> bandLevel;
    std::atomic<bool> enabled { true };
    std::atomic<bool> firMode { true };     ///< linear-phase mode

private:
    using Filter = juce::dsp::IIR::Filter<float>;

    enum SetIndex { lowPass0, highPass0, lowPass1, highPass1, lowPass2, highPass2, allPass1, allPass2, numSets };
    using IirSets = std::array<BiquadCoefficients, numSets>;

    struct ChannelFilters
    {
        std::array<Filter, 2 * allPass1> cascades;  // two sections for each low-pass and high-pass set
        Filter subAllPass1, subAllPass2, bassAllPass2;

        void runCascade (int set, float* samples, int numSamples) noexcept;
        void apply (int set, const BiquadCoefficients& coefficients) noexcept;
        template <typename Fn> void forEachFilter (Fn&& fn);
    };

    struct Targets
    {
        std::array<float, numBands> gain {};
        bool needsSplit = false;
    };

    Targets readTargets() const noexcept;
    float designFrequency (int split) const noexcept;
    void applyPendingCoefficients() noexcept;
    void takePendingKernels() noexcept;
    void clearIirStates() noexcept;

    void processChunk (juce::dsp::AudioBlock<float> block) noexcept;
    void processBypass (juce::dsp::AudioBlock<float> block) noexcept;
    void processSplit (juce::dsp::AudioBlock<float> block, const Targets& targets) noexcept;
    void processLinearPhase (juce::dsp::AudioBlock<float> block, const Targets& targets) noexcept;
    void startGainsFrom (const Targets& targets) noexcept;
    void splitChannel (ChannelFilters& filters, const float* input, int numSamples) noexcept;
    void glideGains (const Targets& targets, int numSamples) noexcept;
    void updateBandLevels (const juce::dsp::AudioBlock<float>& block) noexcept;
    void updateBandLevels (float peak) noexcept;

    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
    std::atomic<bool> prepared { false };
    float gainSmoothing = 0.0f;          // per sample, 2 ms
    float bypassGainDecay = 0.0f;        // per block, 50 ms per sample
    std::array<float, numBands> smoothedGain { 1.0f, 1.0f, 1.0f, 1.0f };
    bool gainsFollowTargets = false;     // false after a bypassed block: the next ramp starts at the targets
    bool linearPhaseRunning = false;

    std::array<ChannelFilters, 2> channelFilters;
    CoefficientHandoff<IirSets> iirHandoff;
    std::atomic<bool> clearStatesRequested { false };
    juce::AudioBuffer<float> bandBuffer;

    PartitionedConvolver firBank;   // the three low-passes, sharing one transform of the input
    CoefficientHandoff<PartitionedConvolver::KernelSet> kernelHandoff;
    std::array<juce::AudioBuffer<float>, numSplits> firBands;
    juce::AudioBuffer<float> delayRing;
    int delayMask = 0;
    int delayWritePosition = 0;
    SilenceRun delaySilence;
    bool restAllowed = true, resting = false;

    JUCE_DECLARE_NON_COPYABLE (CrossoverProcessor)
};
