/*
 * Turns a mono feed into a stereo spring-reverb signal and adds it to an audio block.
 * Reverb::process sets the ramp targets, then works in chunks: it mixes the deck and the sends
 * down to mono, renders both springs, shapes them, filters the result and adds it. TankPair holds
 * the springs, each a feedback loop of a saturated input, a chain of all-pass stages and a
 * modulated delay line. It takes pieces short enough that reading the loop before writing it gives
 * the same samples as going one by one. Both classes need prepare first; the order of noise draws
 * and float operations is part of the result.
 */
#pragma once

#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SpringReverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

/** The spring reverb's arithmetic as it was before its tanks and output stage ran a piece at a
    time in vector registers, kept unchanged as the reference every sample is compared against.
    The settings are read from a live SpringReverb, so both are driven by one set of controls. */
namespace ReferenceSpring
{
namespace detail
{
    constexpr double twoPi = 6.283185307179586;
    // Once both crash envelopes are below this, the crash counts as over and its noise and filters
    // stand still.
    constexpr float crashThreshold = 0.000001f;

    // Step s for the low-pass y += (x - y) * s. At 48000 Hz a 105 Hz corner gives about 0.01365,
    // and a higher corner moves the step towards 1.
    inline float onePoleStep (double frequency, double sampleRate)
    {
        return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
    }

    /** tanh as the reverb saturated before fastTanh, or fastTanh itself. */
    inline float saturate (float x, bool exact) noexcept { return exact ? std::tanh (x) : fastTanh (x); }

    inline FloatLanes saturate (FloatLanes x, bool exact) noexcept
    {
        if (! exact)
            return fastTanh (x);

        // Each of the four lanes goes through the scalar std::tanh, so this path gives the same
        // bits as the scalar overload.
        return FloatLanes { std::tanh (x[0]), std::tanh (x[1]), std::tanh (x[2]), std::tanh (x[3]) };
    }

    /** The same xorshift noise as a single spring's. */
    inline float nextNoise (std::uint32_t& state) noexcept
    {
        // The state must not be 0, because xorshift maps 0 to itself and the noise would stick at
        // -1. The low 24 bits are scaled to -1..1: 0 gives -1 and 0xFFFFFF gives 16777215 /
        // 8388607.5 - 1 = 1.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state & 0xFFFFFFu) / 8388607.5f - 1.0f;
    }
}

using namespace detail;

/** The two springs as two lanes of one loop, each stage of the chains a vector sum over a piece. */
class TankPair
{
public:
    static constexpr int numLanes = 2;

    /** Sizes each lane's delay line for its delay and clears every state. */
    void prepare (double sampleRate, const std::array<double, numLanes>& delaySeconds, int numStages,
                  const std::array<std::uint32_t, numLanes>& modulationSeeds);

    /** Starts the crash envelopes at full height with the given amplitude. */
    void strike (float amplitude) noexcept;

    /** One input sample into both springs; their outputs go to out[0] and out[1]. */
    void processSample (float x, const SpringTank::Controls& controls, float* out) noexcept;

    /** numSamples inputs, each with its own controls, into both springs; lane 0 goes to left,
        lane 1 to right. The same arithmetic as processSample, sample for sample. */
    void processBlock (const float* input, const SpringTank::Controls* controls, int numSamples,
                       float* left, float* right) noexcept;

    int getNumStages() const noexcept { return numStages; }

    /** Saturates the input with std::tanh, as before fastTanh. */
    bool exactTanh = false;

private:
    using Lanes = std::array<float, numLanes>;

    // The piece buffers have this fixed size, so processing allocates nothing; prepare keeps
    // longestPiece within it.
    static constexpr int maxPieceLength = SpringTank::maxAllpassDelay;

    float crashSample() noexcept;
    float drivenInput (float x, const SpringTank::Controls& controls) noexcept;
    void processPiece (const float* input, const SpringTank::Controls* controls, int length,
                       float* left, float* right) noexcept;
    void runAllpassChains (int length) noexcept;
    float readModulatedDelay (int lane, int samplesAhead) noexcept;
    void writeLoop (const SpringTank::Controls& controls, int sample) noexcept;

    // [stage][position][lane] of the all-pass chains: every stage has the same length, so one
    // position serves them all, and a piece of positions of one stage lies in one run.
    std::vector<float> allpassInputs, allpassOutputs;
    int numStages = 64;
    int allpassLength = 1;
    int allpassPosition = 0;
    int longestPiece = 1;   // shorter than the stage and than the shortest loop delay

    // One piece on its way through the chains, lanes side by side.
    std::array<float, maxPieceLength * numLanes> chainSignal {}, chainGain {};

    // NaN compares unequal to every drive, so the first sample computes the normaliser. The pair
    // depends on the drive alone, so prepare can leave it in place.
    float driveOfNormaliser = std::numeric_limits<float>::quiet_NaN();
    float driveNormaliser = 1.0f;

    // One circular delay line per spring. The lengths differ when the delays do, so each lane has
    // its own write position.
    std::array<std::vector<float>, numLanes> lines;
    std::array<int, numLanes> writePositions {};
    // Loop state per lane. feedbackSample carries the scaled loop output from one sample to the
    // next, across piece and block borders too.
    Lanes baseDelay {}, modulation {}, dampingLow {}, previousDampingLow {}, loopHighPass {}, feedbackSample {};
    float modulationDepth = 0.0f;

    float inputHighPassStep = 0.0f, loopHighPassPole = 0.0f, modulationStep = 0.0f;
    float crashHighStep = 0.0f, crashLowStep = 0.0f, shortEnvelopeDecay = 0.0f, longEnvelopeDecay = 0.0f;
    float bandPassB0 = 0.0f, bandPassB2 = 0.0f, bandPassA1 = 0.0f, bandPassA2 = 0.0f;

    float inputLow = 0.0f;
    float bandPassState1 = 0.0f, bandPassState2 = 0.0f;
    float crashHigh = 0.0f, crashLow = 0.0f;
    float shortEnvelope = 0.0f, longEnvelope = 0.0f, crashAmplitude = 0.0f;
    // Non-zero starting values, since the noise generator cannot leave 0; prepare replaces them
    // with the caller's seeds.
    std::array<std::uint32_t, numLanes> modulationNoise { 1, 1 };
    std::uint32_t crashNoise = SpringTank::crashSeed;
};

// Allocates, so it must not run alongside processing. The seeds must not be 0, and different seeds
// make the two springs waver independently.
inline void TankPair::prepare (double sampleRate, const std::array<double, numLanes>& delaySeconds, int stagesToUse,
                              const std::array<std::uint32_t, numLanes>& modulationSeeds)
{
    const auto depthSeconds = 0.0003;
    modulationDepth = (float) (sampleRate * depthSeconds);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        baseDelay[(size_t) lane] = (float) (sampleRate * delaySeconds[(size_t) lane]);
        // The line is longer than the longest modulated delay, so the clamp in readModulatedDelay
        // does not cut the modulation there. At 48000 Hz and 0.056 s the delay peaks at 2688 +
        // 14.4 samples, while the line has ceil (57.6 + 2688) + 8 = 2754.
        const auto lineLength = (int) std::ceil (4.0 * sampleRate * depthSeconds + sampleRate * delaySeconds[(size_t) lane]) + 8;
        lines[(size_t) lane].assign ((size_t) juce::jmax (4, lineLength), 0.0f);
        writePositions[(size_t) lane] = 0;
        modulationNoise[(size_t) lane] = modulationSeeds[(size_t) lane];
    }

    numStages = juce::jlimit (1, SpringTank::maxStages, stagesToUse);
    // The stage delay follows the rate so that the dispersion stays at about the same frequencies:
    // 44100 Hz gives 7.875, rounded to 8, and 48000 Hz gives 8.57, rounded to 9, within the
    // allowed maximum.
    allpassLength = juce::jlimit (1, SpringTank::maxAllpassDelay, (int) std::lround (sampleRate / 5600.0));
    allpassPosition = 0;
    allpassInputs.assign ((size_t) (allpassLength * numStages * numLanes), 0.0f);
    allpassOutputs.assign ((size_t) (allpassLength * numStages * numLanes), 0.0f);

    // The modulation moves the delay by at most its depth; a sample more for the interpolation's
    // second point and one for rounding keep every read of a piece behind its writes.
    const auto shortestDelay = std::floor (juce::jmin (baseDelay[0], baseDelay[1]) - modulationDepth);
    // At 48000 Hz with both delays at 2688 the shortest is floor (2688 - 14.4) = 2673, so the
    // stage length of 9 sets the piece unless the maximum is lower. A loop delay of only a few
    // samples brings this down to 1, which selects the sample-by-sample path in processPiece.
    longestPiece = juce::jlimit (1, juce::jmin (allpassLength, maxPieceLength), (int) shortestDelay - 3);

    inputHighPassStep = onePoleStep (105.0, sampleRate);
    loopHighPassPole = (float) std::exp (-twoPi * 8.0 / sampleRate);
    modulationStep = onePoleStep (2.0, sampleRate);
    crashHighStep = onePoleStep (2400.0, sampleRate);
    crashLowStep = onePoleStep (180.0, sampleRate);
    shortEnvelopeDecay = (float) std::exp (-1.0 / (0.02 * sampleRate));
    longEnvelopeDecay = (float) std::exp (-1.0 / (0.07 * sampleRate));

    // Band-pass biquad at 240 Hz with a Q of 1.1, from alpha = sin (omega) / (2 * Q). Its middle
    // numerator coefficient is 0, which is why there is no B1 and crashSample has no term for it.
    const auto omega = twoPi * 240.0 / sampleRate;
    const auto alpha = std::sin (omega) / 2.2;
    bandPassB0 = (float) (alpha / (1.0 + alpha));
    bandPassB2 = -bandPassB0;
    bandPassA1 = (float) (-2.0 * std::cos (omega) / (1.0 + alpha));
    bandPassA2 = (float) ((1.0 - alpha) / (1.0 + alpha));

    inputLow = 0.0f;
    modulation = dampingLow = previousDampingLow = loopHighPass = feedbackSample = Lanes {};
    bandPassState1 = bandPassState2 = crashHigh = crashLow = 0.0f;
    shortEnvelope = longEnvelope = crashAmplitude = 0.0f;
    crashNoise = SpringTank::crashSeed;
}

// Only the envelopes and the amplitude change. A strike during a running crash therefore replaces
// its height instead of adding to it, while the noise and filters carry on from where they are.
inline void TankPair::strike (float amplitude) noexcept
{
    shortEnvelope = 1.0f;
    longEnvelope = 1.0f;
    crashAmplitude = amplitude;
}

// Gives the next sample of the crash and moves its noise, filters and envelopes on, so it has to
// run exactly once per input sample.
inline float TankPair::crashSample() noexcept
{
    // After a strike the 70 ms envelope is the last to fall below the threshold, after about 13.8
    // time constants or 0.97 s. From then on no noise is drawn, so the next strike continues the
    // sequence where this one stopped.
    if (shortEnvelope < crashThreshold && longEnvelope < crashThreshold)
        return 0.0f;

    // Both noises come from one generator. Swapping the two draws would hand each filter the
    // other's values and change every crash.
    const auto bandNoise = nextNoise (crashNoise);
    const auto hissNoise = nextNoise (crashNoise);

    // Transposed direct form II: the output uses the first state before the two states are
    // updated, and the first update needs the old second state.
    const auto bandPassed = bandPassB0 * bandNoise + bandPassState1;
    bandPassState1 = -bandPassA1 * bandPassed + bandPassState2;
    bandPassState2 = bandPassB2 * bandNoise - bandPassA2 * bandPassed;

    // The second low-pass follows the first, so their difference keeps the hiss roughly between
    // 180 and 2400 Hz.
    crashHigh += (hissNoise - crashHigh) * crashHighStep;
    crashLow += (crashHigh - crashLow) * crashLowStep;

    const auto c = ((crashHigh - crashLow) * shortEnvelope * 0.6f
                    + longEnvelope * bandPassed * 3.0f * 0.8f) * crashAmplitude;

    // The envelopes decay after they are used, so the first sample after a strike has the full
    // height of 1.
    longEnvelope *= longEnvelopeDecay;
    shortEnvelope *= shortEnvelopeDecay;
    return c;
}

// Runs chainSignal through every stage in place, with the gains in chainGain, and leaves the
// chain's output there for writeLoop. allpassPosition + length must not exceed allpassLength, or a
// run would spill into the next stage's part of the buffers.
inline void TankPair::runAllpassChains (int length) noexcept
{
    const auto runLength = length * numLanes;
    // Distance from one stage to the next. With 9 positions and 2 lanes it is 18, so stage 3,
    // position 4, lane 1 lies at 3 * 18 + 4 * 2 + 1 = 63.
    const auto stride = allpassLength * numLanes;
    auto* __restrict inputs = allpassInputs.data() + allpassPosition * numLanes;
    auto* __restrict outputs = allpassOutputs.data() + allpassPosition * numLanes;
    auto* __restrict v = chainSignal.data();
    const auto* __restrict g = chainGain.data();

    for (int stage = 0; stage < numStages; ++stage, inputs += stride, outputs += stride)
    {
        // No sample of the run depends on another here, so the loop becomes vector sums.
        for (int i = 0; i < runLength; ++i)
        {
            // The part from the stage's past is summed first, off the path from stage to stage.
            const auto out = g[i] * v[i] + (inputs[i] - g[i] * outputs[i]);
            // Until this write the slot holds the stage's input of allpassLength samples ago, and
            // outputs[i] its output of the same moment. The sum above must read both before they
            // are replaced.
            inputs[i] = v[i];
            outputs[i] = out;
            v[i] = out;
        }
    }

    // The position moves once for the whole chain, after the last stage, because all stages share
    // it. Pieces end at the ring's end at the latest, so a reset to 0 is enough for the wrap.
    allpassPosition += length;

    if (allpassPosition >= allpassLength)
        allpassPosition = 0;
}

// Reads one lane's delay line between two samples. Each call also advances that lane's noise and
// modulation, so there must be one call per lane and sample, in sample order.
inline float TankPair::readModulatedDelay (int lane, int samplesAhead) noexcept
{
    const auto& line = lines[(size_t) lane];
    const auto length = (int) line.size();
    auto& mod = modulation[(size_t) lane];
    // Noise within -1..1 smoothed by a 2 Hz low-pass stays within -1..1, so the delay moves by at
    // most modulationDepth either way.
    mod += (nextNoise (modulationNoise[(size_t) lane]) - mod) * modulationStep;

    // Read as it would be once the next samplesAhead samples are written: the delay is longer
    // than a piece, so none of them is reached.
    auto writePosition = writePositions[(size_t) lane] + samplesAhead;

    if (writePosition >= length)
        writePosition -= length;

    const auto delay = juce::jlimit (1.0f, (float) (length - 2), baseDelay[(size_t) lane] + mod * modulationDepth);
    auto readPosition = (float) writePosition - delay;

    // With a line of 2754, write position 10 and a delay of 2688, the difference is -2678 and the
    // wrap gives 76, so the result lies between samples 76 and 77.
    if (readPosition < 0.0f)
        readPosition += (float) length;

    // Adding the length to a tiny negative position can round up to the length itself. The clamp
    // then gives the last index with a fraction of 1, which yields sample 0, the right neighbour.
    const auto index = juce::jlimit (0, length - 1, (int) readPosition);
    const auto next = index + 1 >= length ? 0 : index + 1;
    const auto fraction = readPosition - (float) index;
    return line[(size_t) index] + (line[(size_t) next] - line[(size_t) index]) * fraction;
}

// Removes the lows below about 105 Hz, saturates and adds the crash after the saturation, so the
// drive does not squash it. It moves the filter and the crash on and must be called once per
// sample, in order.
inline float TankPair::drivenInput (float x, const SpringTank::Controls& controls) noexcept
{
    inputLow += (x - inputLow) * inputHighPassStep;
    x -= inputLow;

    // The normaliser brings an input of 1 back to about 1 at any drive. The drive must not be 0,
    // as tanh (0) would be the divisor; renderSprings supplies 1 to 20 for a dwell of 0..1. The
    // cache saves a tanh per sample while the drive rests.
    if (controls.drive != driveOfNormaliser)
    {
        driveOfNormaliser = controls.drive;
        driveNormaliser = std::tanh (controls.drive);
    }

    x = saturate (x * controls.drive, exactTanh) / driveNormaliser;
    return x + crashSample();
}

// Takes one sample of the chains' output, damps it and writes it to both lines. It must run after
// runAllpassChains and in sample order, since the filters and write positions advance with each
// call.
inline void TankPair::writeLoop (const SpringTank::Controls& controls, int sample) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto k = (size_t) lane;
        const auto v = chainSignal[(size_t) (sample * numLanes + lane)];
        dampingLow[k] += (v - dampingLow[k]) * controls.dampingCoefficient;
        // A DC blocker with its corner near 8 Hz: it passes on the change of the damped signal
        // plus a decaying memory, so a constant offset does not build up in the feedback loop.
        loopHighPass[k] = loopHighPass[k] * loopHighPassPole + (dampingLow[k] - previousDampingLow[k]);
        previousDampingLow[k] = dampingLow[k];

        auto& line = lines[k];
        line[(size_t) writePositions[k]] = loopHighPass[k];

        if (++writePositions[k] >= (int) line.size())
            writePositions[k] = 0;
    }
}

// Both paths give each sample the feedback read after the previous sample. The single-sample path
// writes the line and then reads it; the longer one reads all its loop outputs in advance, which
// needs a delay longer than the piece.
inline void TankPair::processPiece (const float* input, const SpringTank::Controls* controls, int length,
                                   float* left, float* right) noexcept
{
    if (length == 1)
    {
        // One sample in the plain order, which also holds for a loop delay of a sample or two.
        const auto driven = drivenInput (input[0], controls[0]);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            chainSignal[(size_t) lane] = driven + feedbackSample[(size_t) lane];
            chainGain[(size_t) lane] = controls[0].allpassGain;
        }

        runAllpassChains (1);
        writeLoop (controls[0], 0);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto output = readModulatedDelay (lane, 0);
            feedbackSample[(size_t) lane] = output * controls[0].feedbackGain;
            (lane == 0 ? left : right)[0] = output;
        }

        return;
    }

    for (int i = 0; i < length; ++i)
    {
        const auto driven = drivenInput (input[i], controls[i]);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto k = (size_t) lane;
            chainSignal[(size_t) (i * numLanes + lane)] = driven + feedbackSample[k];
            chainGain[(size_t) (i * numLanes + lane)] = controls[i].allpassGain;

            // What the loop returns after this sample is written; it feeds the next sample.
            const auto output = readModulatedDelay (lane, i + 1);
            feedbackSample[k] = output * controls[i].feedbackGain;
            (lane == 0 ? left : right)[i] = output;
        }
    }

    // The whole piece must have read the lines before this point, because writeLoop below moves
    // the write positions that readModulatedDelay counts from.
    runAllpassChains (length);

    for (int i = 0; i < length; ++i)
        writeLoop (controls[i], i);
}

inline void TankPair::processBlock (const float* input, const SpringTank::Controls* controls, int numSamples,
                                   float* left, float* right) noexcept
{
    // Before prepare the lines have no samples to read, so the output is silence.
    if (lines[0].empty())
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    // With stages of 9 samples and a ring at position 0, 64 samples become seven pieces of 9 and
    // one of 1. The next block then starts at position 1 with a piece of 8.
    for (int start = 0; start < numSamples;)
    {
        // A piece never runs over the end of the stages' ring, so each stage's part is one run.
        const auto length = juce::jmin (numSamples - start, longestPiece, allpassLength - allpassPosition);
        processPiece (input + start, controls + start, length, left + start, right + start);
        start += length;
    }
}

inline void TankPair::processSample (float x, const SpringTank::Controls& controls, float* out) noexcept
{
    processBlock (&x, &controls, 1, out, out + 1);
}

/** The old output path of the reverb: input send, tanks, shaping a sample at a time with the
    framework's biquads, drive filter and the add to the block. */
class Reverb
{
public:
    // Only a reference is kept, so the followed SpringReverb must outlive this object.
    explicit Reverb (const SpringReverb& settingsToFollow) : settings (settingsToFollow) {}

    DeckFilter outputFilter;

    /** Every saturation by std::tanh, as before fastTanh; the tanks follow it at prepare. */
    bool exactTanh = false;

    // Allocates and clears all state, so it must not overlap process. The prepared flag is set
    // last, and process leaves the block alone until then.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        prepared = false;
        sampleRate = spec.sampleRate;
        // The cached damping step depends on the sample rate as well, so NaN forces a new one on
        // the next sample.
        opennessOfDamping = std::numeric_limits<float>::quiet_NaN();
        // At least 1, because process advances by this amount and would not move on with 0.
        maximumBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);

        tankOutput.setSize (2, maximumBlockSize);
        tankOutput.clear();

        const auto colour = juce::dsp::IIR::Coefficients<float>::makePeakFilter (
            sampleRate, 1850.0f, 0.72f, juce::Decibels::decibelsToGain (8.0f));
        colourLeft.coefficients = colour;
        colourRight.coefficients = new juce::dsp::IIR::Coefficients<float> (*colour);
        colourLeft.reset();
        colourRight.reset();
        colourMix = 0.0f;

        // The spread is read only here, so a change takes effect at the next prepare. A spread of
        // 0.1 gives delays of 0.0504 s for the left spring and 0.0616 s for the right.
        const auto spread = (double) settings.getTankSpread();
        tanks.exactTanh = exactTanh;
        tanks.prepare (sampleRate, { 0.056 * (1.0 - spread), 0.056 * (1.0 + spread) }, 80,
                       { 0x9E3779B9u, 0x85EBCA6Bu });
        tankLowStep = (float) (1.0 - std::exp (-twoPi * 5200.0 / sampleRate));
        tankBassStep = (float) (1.0 - std::exp (-twoPi * 180.0 / sampleRate));
        tankLowLeft = tankBassLeft = tankLowRight = tankBassRight = 0.0f;

        for (auto* ramp : { &dwellRamp, &roomRamp, &opennessRamp, &dispersionRamp })
            ramp->reset (sampleRate, 0.02);

        // Current value and target are set together, so playback starts at the present settings
        // instead of gliding to them.
        dwellRamp.setCurrentAndTargetValue (clampUnit (settings.dwell.load()));
        roomRamp.setCurrentAndTargetValue (settings.getProcessingRoomSize());
        opennessRamp.setCurrentAndTargetValue (settings.getProcessingDamping());
        dispersionRamp.setCurrentAndTargetValue (settings.getProcessingDispersion());

        monoInput.setSize (1, maximumBlockSize);
        monoInput.clear();
        dubHighPass = bandHighPass = bandLowPass = 0.0f;

        wetRamp.reset (sampleRate, 0.015);
        wetRamp.setCurrentAndTargetValue (finiteOrZero (settings.wetLevel.load()));

        outputFilter.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
        prepared = true;
    }

    void crash (float strength)
    {
        // The strength maps to 0.6..2.4 times the crash level: 0.5 at level 1 gives 1.5. A NaN
        // strength counts as 0.
        const auto amplitude = (clampUnit (strength) * 1.8f + 0.6f) * settings.crashLevel.load();

        // An infinite or NaN amplitude would enter the feedback loops and stay there, so such a
        // strike is dropped.
        if (std::isfinite (amplitude))
            tanks.strike (amplitude);
    }

    /** The block with its sends already summed into `pending` (two channels, or empty). */
    void process (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>* pending)
    {
        juce::ScopedNoDenormals noDenormals;

        // While disabled the springs are not run, so a tail stops where it is and resumes when the
        // reverb is enabled again.
        if (! settings.enabled.load() || ! prepared || block.getNumChannels() == 0)
            return;

        dwellRamp.setTargetValue (clampUnit (settings.dwell.load()));
        roomRamp.setTargetValue (settings.getProcessingRoomSize());
        opennessRamp.setTargetValue (settings.getProcessingDamping());
        dispersionRamp.setTargetValue (settings.getProcessingDispersion());
        wetRamp.setTargetValue (finiteOrZero (settings.wetLevel.load()));

        const auto numOutputChannels = juce::jmin (2, block.getNumChannels());
        const auto numSamples = block.getNumSamples();

        for (int start = 0; start < numSamples; start += maximumBlockSize)
        {
            const auto chunk = juce::jmin (maximumBlockSize, numSamples - start);
            // The order matters: the input is taken from this part of the block before the wet
            // signal is added to it below, so the reverb does not hear its own output.
            fillMonoInput (block, pending, start, chunk);
            renderTanks (chunk, numOutputChannels);
            outputFilter.process (juce::dsp::AudioBlock<float> (tankOutput)
                                      .getSubsetChannelBlock (0, (size_t) numOutputChannels)
                                      .getSubBlock (0, (size_t) chunk));

            for (int channel = 0; channel < numOutputChannels; ++channel)
                block.addFrom (channel, start, tankOutput, channel, 0, chunk);
        }
    }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    static constexpr int controlRun = 64;

    // NaN fails the comparison and becomes 0, so the result is within 0..1 for any input.
    static float clampUnit (float value) noexcept { return value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f; }
    static float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

    // With both sends on, the larger level counts, not the sum: 0.3 and 0.5 give 0.5. Negative or
    // non-finite levels count as 0.
    float deckSendLevel() const noexcept
    {
        auto level = 0.0f;

        if (settings.send1.load())
            level = juce::jmax (finiteOrZero (settings.sendLevel1.load()), 0.0f);

        if (settings.send2.load())
            level = juce::jmax (finiteOrZero (settings.sendLevel2.load()), level);

        return level;
    }

    // Mixes the block's channels and the pending sends to mono and filters them, writing from
    // index 0 of monoInput. numSamples must not exceed maximumBlockSize. The filter states carry
    // over between chunks.
    void fillMonoInput (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>* pending,
                        int start, int numSamples) noexcept
    {
        const auto numChannels = block.getNumChannels();
        // Dividing by the channel count makes the deck's part an average: a level of 0.8 on a
        // stereo block takes 0.4 of each side.
        const auto level = deckSendLevel() / (float) juce::jmax (1, numChannels);
        const auto pendingLength = pending != nullptr ? pending->getNumSamples() : 0;
        const auto* pendingLeft = pending != nullptr ? pending->getReadPointer (0) : nullptr;
        const auto* pendingRight = pending != nullptr ? pending->getReadPointer (1) : nullptr;
        const auto bands = settings.getBandSettings();
        const auto isDub = settings.dub.load();

        const auto dubPole = (float) (1.0 - 565.488 / sampleRate);
        // The upper limit keeps the accumulator leaking when the cutoff is 0. A cutoff of 200 Hz
        // at 48000 Hz gives a pole of about 0.974.
        const auto highPassPole = (float) juce::jlimit (0.0, 0.9999, 1.0 - bands.highPassCutoff * 6.2832 / sampleRate);
        // A step of 1 passes the input unchanged; at 48000 Hz that is reached from a cutoff of
        // about 7639 Hz.
        const auto lowPassStep = (float) juce::jlimit (0.0, 1.0, bands.lowPassCutoff * 6.2832 / sampleRate);

        auto* mono = monoInput.getWritePointer (0);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto index = start + i;
            auto in = 0.0f;

            if (level != 0.0f)
            {
                auto sum = 0.0f;

                for (int channel = 0; channel < numChannels; ++channel)
                    sum += block.getReadPointer (channel)[index];

                in = level * sum;
            }

            // Sends shorter than the block contribute only as far as they reach, and reading stops
            // at their end.
            if (index < pendingLength)
                in += 0.5f * (pendingLeft[index] + pendingRight[index]);

            // Dub mode takes precedence over the band settings, including mute; the band filters
            // keep their state meanwhile.
            if (isDub)
            {
                // The output is the change of a leaky sum, so a constant input fades away: a step
                // to 1 gives 1 first, then dubPole, then dubPole squared.
                const auto accumulated = in + dubPole * dubHighPass;
                in = accumulated - dubHighPass;
                dubHighPass = accumulated;
            }
            else if (bands.muted)
            {
                in = 0.0f;
            }
            else
            {
                if (bands.highPassOn)
                {
                    const auto accumulated = in + highPassPole * bandHighPass;
                    in = accumulated - bandHighPass;
                    bandHighPass = accumulated;
                }

                if (bands.lowPassOn)
                {
                    bandLowPass += (in - bandLowPass) * lowPassStep;
                    in = bandLowPass;
                }
            }

            // Clearing the sample alone would not do: a NaN or infinity held in a filter state
            // would spoil each sample that follows, and the spring loops would keep it too.
            if (! std::isfinite (in))
            {
                in = 0.0f;
                dubHighPass = bandHighPass = bandLowPass = 0.0f;
            }

            mono[i] = in;
        }
    }

    void renderTanks (int numSamples, int numOutputChannels) noexcept
    {
        // Half the width, because the side signal below is the full difference. At width 1 the
        // tank channels 0.8 and 0.2 come out unchanged, 0.5 + 0.3 and 0.5 - 0.3; at width 0 both
        // become 0.5.
        const auto side = 0.5f * clampUnit (settings.getWidth());
        const auto colourTarget = settings.dub.load() ? 1.0f : 0.0f;
        const auto* mono = monoInput.getReadPointer (0);
        auto* left = tankOutput.getWritePointer (0);
        auto* right = tankOutput.getWritePointer (1);

        for (int start = 0; start < numSamples; start += controlRun)
        {
            const auto run = juce::jmin (controlRun, numSamples - start);
            renderSprings (mono + start, run);

            for (int j = 0; j < run; ++j)
                shapeTankOutput (start + j, j, side, colourTarget, numOutputChannels, left, right);
        }
    }

    // Takes at most controlRun samples, the size of its buffers. Each ramp advances once per
    // sample, so the springs get the smoothed controls at full rate.
    void renderSprings (const float* input, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto openNow = opennessRamp.getNextValue();
            auto& controls = springControls[(size_t) i];
            // A dwell of 0..1 becomes a drive of 1..20; 0.5 gives 10.5.
            controls.drive = 1.0f + 19.0f * dwellRamp.getNextValue();
            controls.feedbackGain = SpringReverb::feedbackGainForRoom (roomRamp.getNextValue());
            controls.allpassGain = 0.22f + 0.46f * dispersionRamp.getNextValue();

            // The exponential is costly and the openness rests once its ramp has settled, so the
            // step is computed only when the value moves. An openness of 0..1 puts the corner at
            // 2500..5000 Hz.
            if (openNow != opennessOfDamping)
            {
                opennessOfDamping = openNow;
                dampingOfOpenness = (float) (1.0 - std::exp (-twoPi * (2500.0 + 2500.0 * openNow) / sampleRate));
            }

            controls.dampingCoefficient = dampingOfOpenness;
        }

        tanks.processBlock (input, springControls.data(), numSamples, springOutputs[0].data(), springOutputs[1].data());
    }

    void shapeTankOutput (int i, int inRun, float side, float colourTarget, int numOutputChannels,
                          float* left, float* right) noexcept
    {
        const auto t0 = springOutputs[0][(size_t) inRun];
        const auto t1 = springOutputs[1][(size_t) inRun];

        // The 180 Hz low-pass follows the 5200 Hz one, and 0.35 of it is added back, so the lows
        // enter the saturation about 1.35 times as strong as the mids.
        tankLowLeft += (t0 - tankLowLeft) * tankLowStep;
        tankBassLeft += (tankLowLeft - tankBassLeft) * tankBassStep;
        tankLowRight += (t1 - tankLowRight) * tankLowStep;
        tankBassRight += (tankLowRight - tankBassRight) * tankBassStep;
        const auto shaped = saturate (FloatLanes { 1.4f * (tankLowLeft + 0.35f * tankBassLeft),
                                                   1.4f * (tankLowRight + 0.35f * tankBassRight), 0.0f, 0.0f },
                                      exactTanh);
        const auto tankLeft = 0.75f * shaped[0];
        const auto tankRight = 0.75f * shaped[1];

        const auto mid = (tankLeft + tankRight) * 0.5f;
        const auto sideNow = (tankLeft - tankRight) * side;
        auto l = mid + sideNow;
        auto r = mid - sideNow;

        // The colour fades in with a time constant of 250 samples and out with one of 12500, about
        // 5 and 260 ms at 48000 Hz. These steps are per sample and do not follow the rate.
        colourMix += (colourTarget - colourMix) * (colourTarget > colourMix ? 0.004f : 0.00008f);
        // The peak filters run even while colourMix is 0, so their state is up to date when dub
        // mode fades the colour in.
        const auto coloured = saturate (FloatLanes { colourLeft.processSample (l), colourRight.processSample (r), 0.0f, 0.0f },
                                        exactTanh);
        l += (coloured[0] - l) * colourMix;
        r += (coloured[1] - r) * colourMix;

        // Read once for both channels; a second call in the same sample would run the ramp at
        // double speed.
        const auto gain = wetRamp.getNextValue() * 0.6f;

        if (numOutputChannels > 1)
        {
            left[i] = gain * l;
            right[i] = gain * r;
        }
        else
        {
            // For a mono block the two sides are averaged into the left channel. The right channel
            // of tankOutput is not written, and process does not read it in that case.
            left[i] = (l + r) * 0.5f * gain;
        }
    }

    const SpringReverb& settings;
    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
    bool prepared = false;
    juce::AudioBuffer<float> monoInput, tankOutput;
    Ramp dwellRamp, roomRamp, opennessRamp, dispersionRamp, wetRamp;
    float dubHighPass = 0.0f, bandHighPass = 0.0f, bandLowPass = 0.0f;
    juce::dsp::IIR::Filter<float> colourLeft, colourRight;
    float colourMix = 0.0f;
    float opennessOfDamping = std::numeric_limits<float>::quiet_NaN();
    float dampingOfOpenness = 0.0f;
    float tankLowLeft = 0.0f, tankBassLeft = 0.0f, tankLowRight = 0.0f, tankBassRight = 0.0f;
    float tankLowStep = 0.0f, tankBassStep = 0.0f;
    TankPair tanks;
    std::array<SpringTank::Controls, controlRun> springControls {};
    std::array<std::array<float, controlRun>, TankPair::numLanes> springOutputs {};
};

} // namespace ReferenceSpring
