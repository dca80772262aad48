/*
 * Runs a stereo signal through a cascade of second-order sections, the parametric bands first and
 * the graphic bands after them. A setter stores its value, designs the band's section anew,
 * publishes it through the handoff and updates the band's active flag. The next enabled block
 * takes waiting designs before it filters, then runs just the sections whose flags are set. Both
 * groups share one slot numbering, which ties a queued design to its section. Designs depend on
 * the sample rate, so prepare makes them all again and applies them at once.
 */
#include "engine/dsp/EQProcessor.h"
#include "engine/dsp/SilenceRun.h"

#include <cmath>

namespace
{
    // Bounds on what designBand passes to the filter design; the stored band values are not
    // changed by them.
    constexpr float minimumDesignGainDb = -100.0f;
    constexpr float maximumDesignGainDb = 48.0f;
    constexpr float minimumDesignQ = 0.05f;
    constexpr float maximumDesignQ = 40.0f;
    constexpr float lowestDesignFrequency = 20.0f;

    struct BandDefault { int type; float freq; float q; };

    constexpr std::array<BandDefault, EQProcessor::numBands> bandDefaults { {
        { EQProcessor::lowShelf, 40.0f, 0.707f },
        { EQProcessor::peak, 70.0f, 0.9f },
        { EQProcessor::peak, 120.0f, 0.707f },
        { EQProcessor::peak, 180.0f, 0.707f },
        { EQProcessor::peak, 700.0f, 0.707f },
        { EQProcessor::peak, 2000.0f, 0.707f },
        { EQProcessor::peak, 6000.0f, 0.707f },
        { EQProcessor::highShelf, 12000.0f, 0.707f } } };

    // Replaces NaN alone. An infinity passes through and is caught by the jlimit around each call:
    // a gain of +infinity becomes 48 dB.
    float finiteOr (float value, float fallback) noexcept
    {
        return std::isnan (value) ? fallback : value;
    }

    // Cuts count like boosts, and the threshold itself is audible. A NaN gain fails the
    // comparison, so its band stays inactive.
    bool isAudible (float gainDb) noexcept
    {
        return std::abs (gainDb) >= EQProcessor::activeThresholdDb;
    }

    bool isBandIndex (int index) noexcept        { return index >= 0 && index < EQProcessor::numBands; }
    bool isGraphicIndex (int index) noexcept     { return index >= 0 && index < EQProcessor::numGraphicBands; }
}

EQProcessor::EQProcessor()
{
    // Bands start enabled but flat, so a change of gain is enough to bring one in.
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = { bandDefaults[i].type, bandDefaults[i].freq, 0.0f, bandDefaults[i].q, true };

    for (auto& flag : bandActive)
        flag.store (false);

    for (auto& flag : graphicBandActive)
        flag.store (false);

    // Pass-through coefficients give every section a defined response before prepare has run.
    for (int slot = 0; slot < numSlots; ++slot)
    {
        section (slot).coefficients = BiquadCoefficients::passThrough().values;
        section (slot).reset();
    }
}

//==================================================================================================
void EQProcessor::setBandGain (int bandIndex, float gainDb)
{
    if (! isBandIndex (bandIndex))
        return;

    // Stored as given, without limits; designBand limits its own copy, and getting the band active
    // depends on this raw value.
    band[(size_t) bandIndex].gain = gainDb;
    computeBandCoefficients (bandIndex);
}

void EQProcessor::setBandFrequency (int bandIndex, float hz)
{
    if (! isBandIndex (bandIndex))
        return;

    band[(size_t) bandIndex].freq = hz;
    computeBandCoefficients (bandIndex);
}

void EQProcessor::setBandQ (int bandIndex, float q)
{
    if (! isBandIndex (bandIndex))
        return;

    band[(size_t) bandIndex].q = q;
    computeBandCoefficients (bandIndex);
}

void EQProcessor::setBandEnabled (int bandIndex, bool shouldBeEnabled)
{
    if (! isBandIndex (bandIndex))
        return;

    auto& b = band[(size_t) bandIndex];
    b.enabled = shouldBeEnabled;
    // No new design is needed: computeBandCoefficients queues one even while the band is disabled,
    // so the coefficients already follow its settings.
    bandActive[(size_t) bandIndex].exchange (b.enabled && isAudible (b.gain));
}

void EQProcessor::setGraphicGain (int bandIndex, float gainDb)
{
    if (! isGraphicIndex (bandIndex))
        return;

    graphicGainDb[(size_t) bandIndex] = gainDb;
    computeGraphicBandCoefficients (bandIndex);
}

void EQProcessor::computeBandCoefficients (int bandIndex)
{
    if (! isBandIndex (bandIndex))
        return;

    const auto& b = band[(size_t) bandIndex];
    // The design goes out ahead of the flag; the other order would widen the gap in which a block
    // could run a newly active band on its old coefficients.
    queue (bandIndex, designBand (b.type, b.freq, b.gain, b.q, sampleRate));
    bandActive[(size_t) bandIndex].exchange (b.enabled && isAudible (b.gain));
}

void EQProcessor::computeGraphicBandCoefficients (int bandIndex)
{
    if (! isGraphicIndex (bandIndex))
        return;

    const auto gain = graphicGainDb[(size_t) bandIndex];
    // Graphic bands follow the parametric ones in the slot numbering, so graphic band 0 is slot
    // numBands. Centre and Q are fixed per design; the gain alone varies.
    queue (numBands + bandIndex, designBand (peak, graphicCentres[(size_t) bandIndex], gain, graphicQ, sampleRate));
    graphicBandActive[(size_t) bandIndex].exchange (isAudible (gain));
}

// Flattens the gains but keeps each band's frequency, Q and enabled flag. The filter states are
// not touched here, since a block may be running on them; process clears them when it sees the
// request.
void EQProcessor::reset()
{
    for (int i = 0; i < numBands; ++i)
    {
        band[(size_t) i].gain = 0.0f;
        computeBandCoefficients (i);
    }

    for (int i = 0; i < numGraphicBands; ++i)
    {
        graphicGainDb[(size_t) i] = 0.0f;
        computeGraphicBandCoefficients (i);
    }

    graphicMode = false;
    clearStatesRequested.exchange (true);
}

BiquadCoefficients EQProcessor::designBand (int type, float freq, float gainDb, float q, double rate) noexcept
{
    // Designed in double precision: the poles of low corners sit close to the unit circle.
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    // Sessions and presets reach here unchecked; a gain factor of 0 or a Q of 0 would give
    // infinite or NaN coefficients that spread through the whole mix, so the design inputs are
    // limited to values whose sections are finite and stable.
    const auto highest = (float) rate * 0.45f;
    // At 44100 Hz the highest corner is 19845 Hz, so a band set to 22000 Hz is designed at 19845,
    // below the Nyquist limit.
    const auto f = juce::jlimit (lowestDesignFrequency, highest, finiteOr (freq, 1000.0f));
    // decibelsToGain returns 0 at or below its floor. With the floor 1 dB under the clamp, the
    // lowest gain of -100 dB still gives 0.00001.
    const auto g = (double) juce::Decibels::decibelsToGain (juce::jlimit (minimumDesignGainDb, maximumDesignGainDb, finiteOr (gainDb, 0.0f)),
                                                            minimumDesignGainDb - 1.0f);
    const auto limitedQ = (double) juce::jlimit (minimumDesignQ, maximumDesignQ, finiteOr (q, 0.707f));

    const auto design = [&] (double frequency)
    {
        // Any type other than the two shelves is designed as a peak.
        switch (type)
        {
            case lowShelf:  return BiquadCoefficients::fromDesign (Design::makeLowShelf (rate, frequency, limitedQ, g));
            case highShelf: return BiquadCoefficients::fromDesign (Design::makeHighShelf (rate, frequency, limitedQ, g));
            default:        return BiquadCoefficients::fromDesign (Design::makePeakFilter (rate, frequency, limitedQ, g));
        }
    };

    // Deep shelves and narrow peaks with low corners put a pole so close to 1 that single-precision
    // coefficients land on the unit circle; such a corner is raised until the section is stable.
    auto designFrequency = (double) f;
    auto section = design (designFrequency);

    // Each try raises the corner by an eighth, 20 Hz to 22.5 to about 25.3, and holds it at the
    // highest corner. From 20 Hz to 19845 Hz takes 59 steps, so 64 tries cover the range at 44100
    // Hz.
    for (int attempt = 0; attempt < 64 && ! (section.isFinite() && section.isStable()); ++attempt)
    {
        designFrequency = juce::jmin (designFrequency * 1.125, (double) highest);
        section = design (designFrequency);
    }

    return section;
}

//==================================================================================================
void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Must come first, as the designs below read it.
    sampleRate = spec.sampleRate;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        section (slot).coefficients = BiquadCoefficients::passThrough().values;
        section (slot).reset();
    }

    for (int i = 0; i < numBands; ++i)
        computeBandCoefficients (i);

    for (int i = 0; i < numGraphicBands; ++i)
        computeGraphicBandCoefficients (i);

    // Applies the designs just queued, so the first block does not start on pass-through sections.
    handoff.takeWaiting ([this] (int slot, const BiquadCoefficients& c) { applyPendingCoefficients (slot, c); });
    // The states were cleared above, which already meets any earlier request.
    clearStatesRequested.exchange (false);
}

void EQProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    process (context.getOutputBlock());
}

void EQProcessor::process (juce::dsp::AudioBlock<float> block) noexcept
{
    // Cleared before the early returns, so a bypassed or flat block does not report the previous
    // block's rest.
    resting = false;

    if (! enabled.load() || block.getNumChannels() == 0)
        return;

    // Coefficients change here, ahead of the cascade, so a section keeps one set for the whole
    // block.
    handoff.tryTake ([this] (int slot, const BiquadCoefficients& c) { applyPendingCoefficients (slot, c); });

    // The exchange reads and clears the request in one step, so one made just afterwards is kept
    // for the next block. Inactive sections are cleared too, or they would bring old state back
    // when switched on.
    if (clearStatesRequested.exchange (false))
        for (int slot = 0; slot < numSlots; ++slot)
            section (slot).reset();

    std::array<StereoSection*, numSlots> active;
    auto numActive = 0;

    for (int i = 0; i < numBands; ++i)
        if (bandActive[(size_t) i].load())
            active[(size_t) numActive++] = &parametric[(size_t) i];

    for (int i = 0; i < numGraphicBands; ++i)
        if (graphicBandActive[(size_t) i].load())
            active[(size_t) numActive++] = &graphic[(size_t) i];

    if (numActive == 0)
        return;

    // Channels beyond the second are left as they are.
    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;
    const float* channels[] { left, right };

    // The states are looked at first: they are a few words, the block is many.
    resting = restAllowed && statesAreZero (active.data(), numActive, right != nullptr)
           && SilenceRun::isSilent (channels, 2, (int) block.getNumSamples());

    // With zero states, silence in gives silence out, so the cascade can be skipped without
    // changing the result.
    if (! resting)
        processCascade (active.data(), numActive, left, right, (int) block.getNumSamples());
}

// A mono block checks channel 0 alone, because processCascade would not run the other. The test is
// for exact zero, and a NaN counts as not zero.
bool EQProcessor::statesAreZero (StereoSection* const* sections, int numSections, bool stereo) noexcept
{
    // A section that is not run keeps its state on either path, so only the running ones count.
    for (int k = 0; k < numSections; ++k)
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            for (auto value : sections[k]->state[(size_t) ch])
                if (value != 0.0f)
                    return false;

    return true;
}

void EQProcessor::processCascade (StereoSection* const* sections, int numSections, float* left, float* right,
                                  int numSamples) noexcept
{
    // Sample by sample through every section: each section's own feedback is a long chain of
    // dependent steps, and the other sections and the other channel fill the time it waits.
    for (int i = 0; i < numSamples; ++i)
    {
        auto l = left[i];

        if (right != nullptr)
        {
            auto r = right[i];

            for (int k = 0; k < numSections; ++k)
            {
                l = sections[k]->process (0, l);
                r = sections[k]->process (1, r);
            }

            right[i] = r;
        }
        else
        {
            for (int k = 0; k < numSections; ++k)
                l = sections[k]->process (0, l);
        }

        left[i] = l;
    }

    // A decaying tail gets ever smaller without having to reach zero; snapping it lets
    // statesAreZero succeed and the processor rest.
    for (int k = 0; k < numSections; ++k)
    {
        sections[k]->snapStateToZero (0);

        if (right != nullptr)
            sections[k]->snapStateToZero (1);
    }
}

//==================================================================================================
void EQProcessor::queue (int slot, const BiquadCoefficients& coefficients) noexcept
{
    handoff.publish (coefficients, slot);
}

// Replaces the coefficients but keeps the state, so the signal carries on through a change of
// settings instead of restarting from zero.
void EQProcessor::applyPendingCoefficients (int slot, const BiquadCoefficients& coefficients) noexcept
{
    section (slot).coefficients = coefficients.values;
}

// Expects a slot from 0 to numSlots - 1 and does not check it; slot numBands + 2 is graphic band
// 2.
EQProcessor::StereoSection& EQProcessor::section (int slot) noexcept
{
    return slot < numBands ? parametric[(size_t) slot] : graphic[(size_t) (slot - numBands)];
}
