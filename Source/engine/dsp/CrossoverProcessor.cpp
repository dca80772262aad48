/*
 * Splits audio into four bands, weights each one and sums them again, with control threads setting
 * values and the audio thread doing the filtering. Setters store atomics; a new split frequency
 * also redesigns the filters, which travel through two hand-offs that process empties at the start
 * of a block. process cuts the block into chunks of at most maximumBlockSize, and processChunk
 * sends each to the linear-phase, split or bypass path. The paths share the smoothed gains and two
 * flags that tell the next path whether gains, FIR state and delay can be carried on or must start
 * afresh. prepare has to run first, since process leaves audio untouched until then.
 */
#include "engine/dsp/CrossoverProcessor.h"

#include <cmath>

namespace
{
    constexpr std::array<float, CrossoverProcessor::numSplits> defaultSplits { 90.0f, 200.0f, 4500.0f };
    // Two sections of this Q in a row are 6 dB down at the split, and such a low-pass and
    // high-pass add up to one second-order all-pass of the same Q. The low-pass, high-pass and
    // all-pass designs therefore have to share it.
    constexpr float butterworthQ = 0.70710677f;
    constexpr float lowestSplit = 20.0f;
    constexpr float highestSplit = 20000.0f;
    constexpr float highestBandGainDb = 24.0f;   // far above the panel's +6 dB; keeps the output finite
    // About -60 dB. Below this smoothed gain a band's meter falls away instead of following the
    // output.
    constexpr float silentGain = 0.001f;
    // Applied once per chunk, so the fall in seconds depends on the chunk length: ten chunks bring
    // a level of 1 down to about 0.2.
    constexpr float meterFall = 0.85f;

    bool isBand (int band) noexcept { return band >= 0 && band < CrossoverProcessor::numBands; }

    void runSection (juce::dsp::IIR::Filter<float>& filter, float* samples, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // The largest absolute sample over the channels. Both ends of the range count, so a block
    // running from -0.8 to 0.5 has a peak of 0.8.
    float blockPeak (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        float peak = 0.0f;

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (ch), (int) block.getNumSamples());
            peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
        }

        return peak;
    }
}

//==================================================================================================
void CrossoverProcessor::ChannelFilters::runCascade (int set, float* samples, int numSamples) noexcept
{
    // Set s owns sections 2s and 2s + 1, so highPass1 (3) runs sections 6 and 7. Only the sets
    // before allPass1 may come here: allPass1 is 6 and would index 12, past the end of the array.
    runSection (cascades[(size_t) (2 * set)], samples, numSamples);
    runSection (cascades[(size_t) (2 * set + 1)], samples, numSamples);
}

void CrossoverProcessor::ChannelFilters::apply (int set, const BiquadCoefficients& coefficients) noexcept
{
    if (set == allPass1)
    {
        coefficients.writeTo (*subAllPass1.coefficients);
    }
    else if (set == allPass2)
    {
        // One design feeds two filters, because SUB and BASS both skip split 2 but carry different
        // signals and so need separate states.
        coefficients.writeTo (*subAllPass2.coefficients);
        coefficients.writeTo (*bassAllPass2.coefficients);
    }
    else
    {
        coefficients.writeTo (*cascades[(size_t) (2 * set)].coefficients);
        coefficients.writeTo (*cascades[(size_t) (2 * set + 1)].coefficients);
    }
}

template <typename Fn>
void CrossoverProcessor::ChannelFilters::forEachFilter (Fn&& fn)
{
    for (auto& f : cascades)
        fn (f);

    fn (subAllPass1);
    fn (subAllPass2);
    fn (bassAllPass2);
}

//==================================================================================================
CrossoverProcessor::CrossoverProcessor()
{
    for (size_t i = 0; i < splitFrequency.size(); ++i)
        splitFrequency[i].store (defaultSplits[i]);

    for (int band = 0; band < numBands; ++band)
    {
        bandGainDb[(size_t) band].store (0.0f);
        bandKill[(size_t) band].store (false);
        bandSolo[(size_t) band].store (false);
        bandLevel[(size_t) band].store (0.0f);
    }

    // Every filter owns a second-order coefficient object from the start, so that the audio thread
    // only writes values into it and a filter never resizes its state while running.
    for (auto& filters : channelFilters)
        filters.forEachFilter ([] (Filter& f)
        {
            f.coefficients = BiquadCoefficients::makePassThroughObject();
            // JUCE's filter sizes its state to the order of its coefficients in reset, so the
            // coefficients have to be assigned first.
            f.reset();
        });
}

CrossoverProcessor::~CrossoverProcessor() = default;

//==================================================================================================
void CrossoverProcessor::setSplitFrequency (int index, float hz)
{
    // The NaN test is needed because jlimit passes a NaN on: both of its comparisons are false.
    if (index >= 0 && index < numSplits && ! std::isnan (hz))
        splitFrequency[(size_t) index].exchange (juce::jlimit (lowestSplit, highestSplit, hz));

    // Runs for a rejected index too, and then publishes the stored splits again.
    designIirFilters();

    // Skipping this before prepare loses nothing, as prepare builds the kernels from whichever
    // splits are stored by then.
    if (prepared.load())
        buildFirKernels();
}

float CrossoverProcessor::getSplitFrequency (int index) const noexcept
{
    return index >= 0 && index < numSplits ? splitFrequency[(size_t) index].load() : 0.0f;
}

// Stores the value unlimited. readTargets caps it and decides what counts as silent, so getters of
// the raw atomic may see values beyond the range that is applied.
void CrossoverProcessor::setBandGainDb (int band, float gainDb) noexcept
{
    if (isBand (band))
        bandGainDb[(size_t) band].exchange (gainDb);
}

void CrossoverProcessor::setKill (int band, bool shouldKill) noexcept
{
    if (isBand (band))
        bandKill[(size_t) band].exchange (shouldKill);
}

void CrossoverProcessor::setSolo (int band, bool shouldSolo) noexcept
{
    if (isBand (band))
        bandSolo[(size_t) band].exchange (shouldSolo);
}

float CrossoverProcessor::getBandLevel (int band) const noexcept
{
    return isBand (band) ? bandLevel[(size_t) band].load() : 0.0f;
}

// Only the design is held down, not the stored split: at 32 kHz a 20000 Hz split is designed at
// 15680 Hz, while getSplitFrequency still returns 20000.
float CrossoverProcessor::designFrequency (int split) const noexcept
{
    // At low sample rates a 20 kHz split would lie above the Nyquist frequency.
    return juce::jmin (splitFrequency[(size_t) split].load(), (float) sampleRate * 0.49f);
}

void CrossoverProcessor::designIirFilters()
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    IirSets sets;

    for (int split = 0; split < numSplits; ++split)
    {
        const auto f = designFrequency (split);
        // The slots follow the order of SetIndex: split 2 writes 4 and 5, which are lowPass2 and
        // highPass2. Reordering that enum would break this arithmetic.
        sets[(size_t) (2 * split)] = BiquadCoefficients::fromDesign (Design::makeLowPass (sampleRate, f, butterworthQ));
        sets[(size_t) (2 * split + 1)] = BiquadCoefficients::fromDesign (Design::makeHighPass (sampleRate, f, butterworthQ));
    }

    // The low-pass and high-pass of one split sum to this all-pass; the lower bands pass through the
    // all-passes of the splits above them so that all four bands sum flat.
    sets[allPass1] = BiquadCoefficients::fromDesign (Design::makeAllPass (sampleRate, designFrequency (1), butterworthQ));
    sets[allPass2] = BiquadCoefficients::fromDesign (Design::makeAllPass (sampleRate, designFrequency (2), butterworthQ));

    // All eight sets travel as one value, so the all-passes change in the same block as the
    // low-passes and high-passes they have to match.
    iirHandoff.publish (sets);
}

// Samples the impulse response of an ideal low-pass, shapes it with the window and scales it. The
// taps are symmetric about index 511, which gives the constant delay that processLinearPhase
// matches with its ring.
CrossoverProcessor::FirKernel CrossoverProcessor::makeFirLowPassKernel (float cutoffHz, double rate) noexcept
{
    FirKernel taps {};
    const auto a = 2.0 * (double) cutoffHz / rate;
    const auto pi = juce::MathConstants<double>::pi;
    const auto span = (double) (firLength - 1);
    double sum = 0.0;

    for (int i = 0; i < firLength; ++i)
    {
        const auto d = (double) (i - firDelay);
        // At the centre the quotient would be 0/0, so its limit a is used: 90 Hz at 48 kHz gives
        // 0.00375. The window is 1 there.
        const auto sinc = d == 0.0 ? a : std::sin (pi * a * d) / (pi * d);
        const auto window = 0.35875 - 0.48829 * std::cos (2.0 * pi * i / span)
                                    + 0.14128 * std::cos (4.0 * pi * i / span)
                                    - 0.01168 * std::cos (6.0 * pi * i / span);
        const auto tap = window * sinc;
        taps[(size_t) i] = (float) tap;
        sum += tap;
    }

    // Dividing by the sum gives each low-pass a gain of 1 at 0 Hz, so that differences such as L1
    // - L0 cancel there. A cutoff of 0 makes every tap 0, and the test then avoids 0/0.
    if (sum > 0.0)
        for (auto& tap : taps)
            tap = (float) (tap / sum);

    return taps;
}

// The set is made through firBank, so both callers here see to it that the bank is prepared first:
// prepare by its order of calls, setSplitFrequency by testing the flag. Kernel order matters as
// well, since processLinearPhase reads output 0 as the lowest low-pass.
void CrossoverProcessor::buildFirKernels()
{
    std::array<FirKernel, numSplits> taps;
    std::array<const float*, numSplits> kernels {};

    for (int split = 0; split < numSplits; ++split)
    {
        taps[(size_t) split] = makeFirLowPassKernel (designFrequency (split), sampleRate);
        kernels[(size_t) split] = taps[(size_t) split].data();
    }

    kernelHandoff.publish (firBank.makeKernelSet (kernels.data()));
}

void CrossoverProcessor::setRestAllowed (bool shouldRest) noexcept
{
    restAllowed = shouldRest;
    firBank.setRestAllowed (shouldRest);
}

void CrossoverProcessor::resetFilterStates() noexcept
{
    // Only raises a flag, because the audio thread uses the filter states. process lowers it with
    // an exchange, so several requests before one block lead to a single clear. The FIR bank and
    // the delay are not touched.
    clearStatesRequested.exchange (true);
}

//==================================================================================================
void CrossoverProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Makes process return early until the store at the end. process tests the flag only on entry,
    // so prepare must not overlap a call already under way.
    prepared.store (false);
    sampleRate = spec.sampleRate;
    // At least 1, because process advances by this amount and a step of 0 would never end its
    // loop.
    maximumBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);
    // A one-pole step: at 48 kHz it is about 0.0104, so after 96 samples (2 ms) some 37% of a gain
    // change is still to go.
    gainSmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.002)));
    bypassGainDecay = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.05)));

    // Gives the filters a defined response even if the tryTake below comes back without the new
    // design; process asks again at each block.
    for (auto& filters : channelFilters)
        for (int set = 0; set < numSets; ++set)
            filters.apply (set, BiquadCoefficients::passThrough());

    clearIirStates();
    // One channel per band, not per audio channel: each audio channel is split and mixed before
    // the next one reuses the buffer.
    bandBuffer.setSize (numBands, maximumBlockSize);
    designIirFilters();
    applyPendingCoefficients();

    // The bank is set up, then its kernels are built at the new rate and installed, so the first
    // block already finds them. The fade is 2400 samples at 48 kHz.
    firBank.prepare (numSplits, firLength, 2, maximumBlockSize, (int) std::round (kernelFadeSeconds * sampleRate));
    buildFirKernels();
    kernelHandoff.takeWaiting ([this] (int, PartitionedConvolver::KernelSet& kernels) { firBank.setKernels (kernels); });

    for (auto& buffer : firBands)
    {
        buffer.setSize (2, maximumBlockSize);
        buffer.clear();
    }

    // A power of two lets a mask wrap the positions. With blocks of 512 the sum is 1031, so the
    // ring gets 2048 samples and the mask is 2047.
    delayRing.setSize (2, juce::nextPowerOfTwo (maximumBlockSize + firDelay + 8));
    delayRing.clear();
    delayMask = delayRing.getNumSamples() - 1;
    delayWritePosition = 0;
    // With both flags down, the first chunk starts its gains at the targets, and the first
    // linear-phase chunk clears the bank and the delay and restarts the silence count.
    gainsFollowTargets = false;
    linearPhaseRunning = false;
    clearStatesRequested.exchange (false);
    prepared.store (true);
}

void CrossoverProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    process (context.getOutputBlock());
}

void CrossoverProcessor::process (juce::dsp::AudioBlock<float> block) noexcept
{
    // Cleared before the early returns, so that a disabled processor does not go on reporting an
    // earlier rest.
    resting = false;

    if (! enabled.load() || ! prepared.load())
        return;

    // Channels beyond the second are left as they came; there are filters, FIR outputs and delay
    // for two.
    const auto numChannels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    applyPendingCoefficients();
    takePendingKernels();

    if (clearStatesRequested.exchange (false))
        clearIirStates();

    auto channels = block.getSubsetChannelBlock (0, numChannels);

    // The work buffers hold maximumBlockSize samples, so a longer block is cut up: 1200 samples
    // with a maximum of 512 run as 512, 512 and 176.
    for (size_t start = 0; start < numSamples; start += (size_t) maximumBlockSize)
        processChunk (channels.getSubBlock (start, juce::jmin ((size_t) maximumBlockSize, numSamples - start)));
}

//==================================================================================================
void CrossoverProcessor::applyPendingCoefficients() noexcept
{
    // Overwrites coefficients but leaves the filter states alone, so the filters run on through a
    // change of split.
    iirHandoff.tryTake ([this] (int, const IirSets& sets)
    {
        for (auto& filters : channelFilters)
            for (int set = 0; set < numSets; ++set)
                filters.apply (set, sets[(size_t) set]);
    });
}

void CrossoverProcessor::takePendingKernels() noexcept
{
    // Installing swaps buffers: the displaced kernels stay in the hand-off and are freed by the
    // next publish, on the control thread.
    kernelHandoff.tryTake ([this] (int, PartitionedConvolver::KernelSet& kernels) { firBank.setKernels (kernels); });
}

void CrossoverProcessor::clearIirStates() noexcept
{
    for (auto& filters : channelFilters)
        filters.forEachFilter ([] (Filter& f) { f.reset(); });
}

// Loads each control once, so that one chunk works from a single set of values. The second loop
// has to wait for the first, since a solo on the last band silences the bands before it. Kill wins
// over solo: a band with both is silent, and if it is the only solo, so is the whole mix.
CrossoverProcessor::Targets CrossoverProcessor::readTargets() const noexcept
{
    std::array<float, numBands> gainDb {};
    std::array<bool, numBands> kill {}, solo {};
    bool anySolo = false, anyKill = false, anyGain = false;

    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        gainDb[k] = bandGainDb[k].load();
        kill[k] = bandKill[k].load();
        solo[k] = bandSolo[k].load();
        anySolo = anySolo || solo[k];
        anyKill = anyKill || kill[k];
        anyGain = anyGain || std::abs (gainDb[k]) > bypassThresholdDb;
    }

    Targets targets;
    // Only the standard mode heeds this. A lone gain of 0.04 dB is bypassed there but still
    // applied in linear-phase mode.
    targets.needsSplit = anySolo || anyKill || anyGain;

    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        // Written so that a NaN gain counts as silent.
        const auto audible = ! kill[k] && (! anySolo || solo[k]) && gainDb[k] > killThresholdDb;
        // The cap comes before the conversion: 30 dB is treated as 24 dB, a factor of about 15.8.
        // Exactly -23.5 dB already gives 0.
        targets.gain[k] = audible ? juce::Decibels::decibelsToGain (juce::jmin (gainDb[k], highestBandGainDb)) : 0.0f;
    }

    return targets;
}

void CrossoverProcessor::processChunk (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto targets = readTargets();
    resting = false;

    // Linear-phase mode comes first and takes neutral settings too, so its delay stays the same
    // when a kill or gain is engaged or released.
    if (firMode.load())
        processLinearPhase (block, targets);
    else if (targets.needsSplit)
        processSplit (block, targets);
    else
        processBypass (block);
}

void CrossoverProcessor::processBypass (juce::dsp::AudioBlock<float> block) noexcept
{
    // Tells the next linear-phase chunk to clear its stale filters and delay, and the next chunk
    // that applies gains to start at its targets.
    linearPhaseRunning = false;
    gainsFollowTargets = false;

    for (auto& g : smoothedGain)
        g += (0.0f - g) * bypassGainDecay;

    // The SUB low-pass keeps running on a copy so that its state follows the signal.
    const auto numSamples = (int) block.getNumSamples();
    auto* scratch = bandBuffer.getWritePointer (0);

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        juce::FloatVectorOperations::copy (scratch, block.getChannelPointer (ch), numSamples);
        channelFilters[ch].runCascade (lowPass0, scratch, numSamples);
    }

    for (auto& level : bandLevel)
        level.exchange (level.load() * meterFall);
}

void CrossoverProcessor::startGainsFrom (const Targets& targets) noexcept
{
    // While bypassed the stored gains decay toward 0; ramping up from there would fade the whole
    // mix in from silence whenever a kill or solo is engaged.
    if (! gainsFollowTargets)
        smoothedGain = targets.gain;

    // Stays set when the split and linear-phase paths follow each other, so gains glide on across
    // a change of mode.
    gainsFollowTargets = true;
}

// Leaves the bands of one channel in bandBuffer, valid until the next call. With L, H and A for
// the low-pass, high-pass and all-pass of a split, MID + HIGH is H0·H1·A2. Adding BASS, H0·L1·A2,
// gives H0·A1·A2, and adding SUB, L0·A1·A2, gives A0·A1·A2, which is flat. Dropping one all-pass
// would leave bands out of phase around the splits.
void CrossoverProcessor::splitChannel (ChannelFilters& filters, const float* input, int numSamples) noexcept
{
    auto* subBand = bandBuffer.getWritePointer (sub);
    auto* bassBand = bandBuffer.getWritePointer (bass);
    auto* midBand = bandBuffer.getWritePointer (mid);
    auto* highBand = bandBuffer.getWritePointer (high);

    // A tree of Linkwitz-Riley splits: everything above split 0 is split again at 1, everything
    // above 1 again at 2, and the lower bands pass the all-passes of the splits they skipped.
    juce::FloatVectorOperations::copy (subBand, input, numSamples);
    filters.runCascade (lowPass0, subBand, numSamples);
    runSection (filters.subAllPass1, subBand, numSamples);
    runSection (filters.subAllPass2, subBand, numSamples);

    juce::FloatVectorOperations::copy (bassBand, input, numSamples);
    filters.runCascade (highPass0, bassBand, numSamples);
    // Has to come before lowPass1 filters bassBand in place, as both branches start from the
    // output of highPass0.
    juce::FloatVectorOperations::copy (midBand, bassBand, numSamples);
    filters.runCascade (lowPass1, bassBand, numSamples);
    runSection (filters.bassAllPass2, bassBand, numSamples);

    filters.runCascade (highPass1, midBand, numSamples);
    juce::FloatVectorOperations::copy (highBand, midBand, numSamples);
    filters.runCascade (lowPass2, midBand, numSamples);
    filters.runCascade (highPass2, highBand, numSamples);
}

void CrossoverProcessor::processSplit (juce::dsp::AudioBlock<float> block, const Targets& targets) noexcept
{
    linearPhaseRunning = false;
    startGainsFrom (targets);

    const auto numSamples = (int) block.getNumSamples();
    const auto* subBand = bandBuffer.getReadPointer (sub);
    const auto* bassBand = bandBuffer.getReadPointer (bass);
    const auto* midBand = bandBuffer.getReadPointer (mid);
    const auto* highBand = bandBuffer.getReadPointer (high);
    auto gains = smoothedGain;

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        splitChannel (channelFilters[ch], samples, numSamples);
        // Each channel starts the ramp from the same stored gains, so left and right get identical
        // gains; the result is stored once, after the last channel.
        gains = smoothedGain;

        for (int i = 0; i < numSamples; ++i)
        {
            for (size_t k = 0; k < gains.size(); ++k)
                gains[k] += (targets.gain[k] - gains[k]) * gainSmoothing;

            samples[i] = gains[0] * subBand[i] + gains[1] * bassBand[i] + gains[2] * midBand[i] + gains[3] * highBand[i];
        }
    }

    smoothedGain = gains;
    // Follows the store above because the meters read smoothedGain, and follows the mixing because
    // the block now holds the output.
    updateBandLevels (block);
}

// Builds the bands from differences of three low-passes and the input delayed by the same 511
// samples. With SUB killed, gains 0, 1, 1, 1 reduce the sum to the delayed input minus
// lowPassed[0].
void CrossoverProcessor::processLinearPhase (juce::dsp::AudioBlock<float> block, const Targets& targets) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (! linearPhaseRunning)
    {
        // Whatever the filters and the delay hold is from the last time this path ran.
        firBank.reset();

        delayRing.clear();
        // The cleared ring really is all zeros, so its whole length may count as silence already
        // heard.
        delaySilence.markSilentFor (delayRing.getNumSamples());
        linearPhaseRunning = true;
    }

    std::array<const float*, numSplits> lowPassed {};

    // A mono block runs through both channels of the bank, the second on the same input.
    std::array<const float*, 2> input { block.getChannelPointer (0), block.getChannelPointer (numChannels > 1 ? 1 : 0) };
    std::array<std::array<float*, 2>, numSplits> bandChannels {};
    std::array<float* const*, numSplits> outputs {};

    for (size_t split = 0; split < (size_t) numSplits; ++split)
    {
        bandChannels[split] = { firBands[split].getWritePointer (0), firBands[split].getWritePointer (1) };
        outputs[split] = bandChannels[split].data();
    }

    // The silence test and the convolution both read the input, so they have to come before the
    // mixing loop overwrites the block in place.
    const auto silent = delaySilence.add (input.data(), (int) numChannels, (int) numSamples);
    firBank.process (input.data(), outputs.data(), (int) numSamples);

    startGainsFrom (targets);

    // With the delay and every band all zero each output sample is a sum of zeros: the block
    // stays as it came, and only what moves with time moves on.
    resting = restAllowed && silent && firBank.isResting()
           && delaySilence.covers (delayRing.getNumSamples() + (std::int64_t) numSamples);

    if (resting)
    {
        glideGains (targets, (int) numSamples);
        delayWritePosition = (delayWritePosition + (int) numSamples) & delayMask;
        // The same peak the full path would find in an output of zeros.
        updateBandLevels (0.0f);
        return;
    }

    auto gains = smoothedGain;
    auto position = delayWritePosition;

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        auto* ring = delayRing.getWritePointer ((int) ch);

        for (size_t split = 0; split < (size_t) numSplits; ++split)
            lowPassed[split] = firBands[split].getReadPointer ((int) ch);

        gains = smoothedGain;
        position = delayWritePosition;

        for (size_t i = 0; i < numSamples; ++i)
        {
            ring[position] = samples[i];
            // Read after the write, with the mask also wrapping negative positions: at position
            // 100 in a ring of 2048, -411 becomes 1637.
            const auto delayed = ring[(position - firDelay) & delayMask];
            position = (position + 1) & delayMask;

            for (size_t k = 0; k < gains.size(); ++k)
                gains[k] += (targets.gain[k] - gains[k]) * gainSmoothing;

            // The four bands L0, L1 - L0, L2 - L1 and D - L2, regrouped so that equal gains cancel
            // exactly and unity gains give the delayed input sample for sample.
            samples[i] = gains[3] * delayed
                       + (gains[0] - gains[1]) * lowPassed[0][i]
                       + (gains[1] - gains[2]) * lowPassed[1][i]
                       + (gains[2] - gains[3]) * lowPassed[2][i];
        }
    }

    // Both channels advance from the same start, so the position is stored once, after the loop.
    delayWritePosition = position;
    smoothedGain = gains;
    updateBandLevels (block);
}

// Takes the same per-sample steps as the mixing loop, so a rest leaves the gains where processing
// the silence would have left them.
void CrossoverProcessor::glideGains (const Targets& targets, int numSamples) noexcept
{
    // Each step depends on the gains alone, so a step that changes none of them is where they stay.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto before = smoothedGain;

        for (size_t k = 0; k < smoothedGain.size(); ++k)
            smoothedGain[k] += (targets.gain[k] - smoothedGain[k]) * gainSmoothing;

        if (smoothedGain == before)
            return;
    }
}

void CrossoverProcessor::updateBandLevels (const juce::dsp::AudioBlock<float>& block) noexcept
{
    updateBandLevels (blockPeak (block));
}

void CrossoverProcessor::updateBandLevels (float peak) noexcept
{
    // The peak is that of the summed output, so bands that are not silent show the same value. A
    // killed band keeps following it until its smoothed gain drops below 0.001, then loses 15% per
    // chunk.
    for (size_t k = 0; k < (size_t) numBands; ++k)
        bandLevel[k].exchange (smoothedGain[k] < silentGain ? bandLevel[k].load() * meterFall : peak);
}
