#pragma once

#include "engine/dsp/BiquadCoefficients.h"
#include "engine/dsp/CoefficientHandoff.h"
#include "engine/dsp/StereoBiquad.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The equaliser on the mix: eight parametric bands (low shelf, six peaks, high shelf) and a
    31-band graphic equaliser on the third-octave centres. Both sets run whenever their bands are
    active; `graphicMode` only tells the panel which set to show. Bands whose gain is within
    ±0.05 dB, and disabled parametric bands, are skipped, so a flat equaliser is bit-exact. A silent
    block through sections whose states are all zero would come out silent and leave them zero, so
    it is left as it is.

    Setters and coefficient computations run on the message thread; coefficients reach the audio
    thread through a spin-locked pending copy that the audio thread only ever tries once per block. */
class EQProcessor
{
public:
    static constexpr int numBands = 8;
    static constexpr int numGraphicBands = 31;

    /** Band types as stored in sessions; any value other than these two is a peak. */
    enum BandType { lowShelf = 0, peak = 1, highShelf = 2 };

    struct Band
    {
        int type = peak;
        float freq = 1000.0f;   ///< centre or corner frequency, Hz
        float gain = 0.0f;      ///< dB
        float q = 0.707f;
        bool enabled = true;
    };

    /** Centres of the graphic bands, Hz. */
    static constexpr std::array<float, numGraphicBands> graphicCentres {
        20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 100.0f, 125.0f, 160.0f, 200.0f, 250.0f, 315.0f,
        400.0f, 500.0f, 630.0f, 800.0f, 1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f, 3150.0f, 4000.0f,
        5000.0f, 6300.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f, 20000.0f };

    static constexpr float graphicQ = 4.3f;
    static constexpr float activeThresholdDb = 0.05f;

    EQProcessor();

    //==============================================================================================
    /** Store the field of band 0..7 and recompute it; other indexes are ignored. */
    void setBandGain (int bandIndex, float gainDb);
    void setBandFrequency (int bandIndex, float hz);
    void setBandQ (int bandIndex, float q);

    /** Bypasses or restores band 0..7 at once, with the coefficients already in place. */
    void setBandEnabled (int bandIndex, bool shouldBeEnabled);

    /** Stores the gain of graphic band 0..30 and recomputes it; other indexes are ignored. */
    void setGraphicGain (int bandIndex, float gainDb);

    /** Designs band 0..7 from its record, queues the coefficients for the audio thread and
        updates its active flag. Callers that write a record directly call this afterwards. */
    void computeBandCoefficients (int bandIndex);

    /** The same for graphic band 0..30. */
    void computeGraphicBandCoefficients (int bandIndex);

    /** Console reset: every gain to 0 dB, graphic mode off, filter states cleared at the next block. */
    void reset();

    /** The section a band record stands for at a sample rate. Frequencies are designed within
        20 Hz..0.45 x the rate. Out-of-range or non-finite input is limited so that the section is
        always finite and stable: gains to -100..+48 dB, Q to 0.05..40, and a corner so low that its
        pole would sit on the unit circle in single precision is raised until it does not. */
    static BiquadCoefficients designBand (int type, float freq, float gainDb, float q, double sampleRate) noexcept;

    //==============================================================================================
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Filters a block of one or two channels in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    /** Whether the last block was passed over as silence through all-zero states. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. Not while process runs. */
    void setRestAllowed (bool shouldRest) noexcept { restAllowed = shouldRest; }

    //==============================================================================================
    std::array<Band, numBands> band;                      ///< message thread only
    std::array<float, numGraphicBands> graphicGainDb {};  ///< message thread only
    bool graphicMode = false;                             ///< which set the panel shows
    std::atomic<bool> enabled { true };
    std::array<std::atomic<bool>, numBands> bandActive;
    std::array<std::atomic<bool>, numGraphicBands> graphicBandActive;

private:
    using StereoSection = StereoBiquad;

    static constexpr int numSlots = numBands + numGraphicBands;   // graphic bands follow the parametric ones

    void queue (int slot, const BiquadCoefficients& coefficients) noexcept;
    void applyPendingCoefficients (int slot, const BiquadCoefficients& coefficients) noexcept;
    StereoSection& section (int slot) noexcept;
    static bool statesAreZero (StereoSection* const* sections, int numSections, bool stereo) noexcept;
    static void processCascade (StereoSection* const* sections, int numSections, float* left, float* right,
                                int numSamples) noexcept;

    double sampleRate = 44100.0;
    std::array<StereoSection, numBands> parametric;
    std::array<StereoSection, numGraphicBands> graphic;
    CoefficientHandoff<BiquadCoefficients, numSlots> handoff;
    std::atomic<bool> clearStatesRequested { false };
    bool restAllowed = true, resting = false;

    JUCE_DECLARE_NON_COPYABLE (EQProcessor)
};
