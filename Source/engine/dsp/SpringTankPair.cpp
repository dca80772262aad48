#include "engine/dsp/SpringTankPair.h"
#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace
{
    /** Four floats of a run, or only the first two when `half` (the run's last sample). */
    template <bool half>
    __m128 loadColumn (const float* p) noexcept
    {
        if constexpr (half)
            return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
        else
            return _mm_loadu_ps (p);
    }

    template <bool half>
    void storeColumn (float* p, __m128 value) noexcept
    {
        if constexpr (half)
            _mm_storel_pi (reinterpret_cast<__m64*> (p), value);
        else
            _mm_storeu_ps (p, value);
    }

    /** Runs fullColumns groups of four values (and a last pair when halfColumn) through every
        stage. Each column's signal, gain and its stage's past input stay in registers from the
        first stage to the last, and the columns' chains overlap. */
    template <int fullColumns, bool halfColumn>
    void runAllpassColumns (float* __restrict signal, const float* __restrict gains, float* __restrict firstInputs,
                            float* __restrict outputs, int stride, int numStages) noexcept
    {
        constexpr int columns = fullColumns + (halfColumn ? 1 : 0);
        __m128 v[columns], g[columns], pastInput[columns];

        for (int c = 0; c < columns; ++c)
        {
            const auto isHalf = halfColumn && c == fullColumns;
            v[c] = isHalf ? loadColumn<true> (signal + 4 * c) : loadColumn<false> (signal + 4 * c);
            g[c] = isHalf ? loadColumn<true> (gains + 4 * c) : loadColumn<false> (gains + 4 * c);
            pastInput[c] = isHalf ? loadColumn<true> (firstInputs + 4 * c) : loadColumn<false> (firstInputs + 4 * c);

            if (isHalf)
                storeColumn<true> (firstInputs + 4 * c, v[c]);
            else
                storeColumn<false> (firstInputs + 4 * c, v[c]);
        }

        for (int stage = 0; stage < numStages; ++stage, outputs += stride)
        {
            for (int c = 0; c < columns; ++c)
            {
                const auto isHalf = halfColumn && c == fullColumns;
                const auto pastOutput = isHalf ? loadColumn<true> (outputs + 4 * c) : loadColumn<false> (outputs + 4 * c);
                // The part from the stage's past is summed first, off the path from stage to stage.
                const auto out = _mm_add_ps (_mm_mul_ps (g[c], v[c]), _mm_sub_ps (pastInput[c], _mm_mul_ps (g[c], pastOutput)));

                if (isHalf)
                    storeColumn<true> (outputs + 4 * c, out);
                else
                    storeColumn<false> (outputs + 4 * c, out);

                pastInput[c] = pastOutput;
                v[c] = out;
            }
        }

        for (int c = 0; c < columns; ++c)
        {
            if (halfColumn && c == fullColumns)
                storeColumn<true> (signal + 4 * c, v[c]);
            else
                storeColumn<false> (signal + 4 * c, v[c]);
        }
    }

    using ColumnRunner = void (*) (float*, const float*, float*, float*, int, int) noexcept;

    // By the number of lane pairs (samples) in a group, 1 to 10.
    constexpr ColumnRunner columnRunners[]
    {
        runAllpassColumns<0, true>, runAllpassColumns<1, false>, runAllpassColumns<1, true>,
        runAllpassColumns<2, false>, runAllpassColumns<2, true>, runAllpassColumns<3, false>,
        runAllpassColumns<3, true>, runAllpassColumns<4, false>, runAllpassColumns<4, true>,
        runAllpassColumns<5, false>
    };
}

void SpringTankPair::prepare (double sampleRate, const std::array<double, numLanes>& delaySeconds, int stagesToUse,
                              const std::array<std::uint32_t, numLanes>& modulationSeeds)
{
    for (int lane = 0; lane < numLanes; ++lane)
        loops[(size_t) lane].prepare (sampleRate, delaySeconds[(size_t) lane], modulationSeeds[(size_t) lane]);

    drive.prepare (sampleRate);

    numStages = SpringTank::stagesFor (stagesToUse);
    allpassLength = SpringTank::allpassDelayFor (sampleRate);
    allpassPosition = 0;
    allpassOutputs.assign ((size_t) (allpassLength * numStages * numLanes), 0.0f);
    chainInputs.assign ((size_t) (allpassLength * numLanes), 0.0f);

    // The modulation moves the delay by at most its depth; a sample more for the interpolation's
    // second point and one for rounding keep every read of a piece behind its writes.
    const auto shortestDelay = std::floor (juce::jmin (loops[0].getBaseDelay(), loops[1].getBaseDelay())
                                           - loops[0].getModulationDepth());
    longestPiece = juce::jlimit (1, juce::jmin (allpassLength, maxPieceLength), (int) shortestDelay - 3);
}

void SpringTankPair::strike (float amplitude) noexcept
{
    drive.strike (amplitude);
}

void SpringTankPair::runAllpassChains (int length) noexcept
{
    static_assert (numLanes == 2, "a column holds two samples of both lanes");
    const auto stride = allpassLength * numLanes;
    auto* outputs = allpassOutputs.data() + allpassPosition * numLanes;
    auto* firstInputs = chainInputs.data() + allpassPosition * numLanes;
    auto* v = chainSignal.data();
    const auto* g = chainGain.data();

    // Groups of up to ten samples keep every value in the sixteen registers; a longer piece
    // (high rates) goes in groups of eight first.
    for (auto remaining = length; remaining > 0;)
    {
        const auto group = remaining > 10 ? 8 : remaining;
        columnRunners[group - 1] (v, g, firstInputs, outputs, stride, numStages);
        remaining -= group;
        v += group * numLanes;
        g += group * numLanes;
        firstInputs += group * numLanes;
        outputs += group * numLanes;
    }

    allpassPosition += length;

    if (allpassPosition >= allpassLength)
        allpassPosition = 0;
}

void SpringTankPair::driveRun (const float* input, const SpringTank::Controls* controls, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = drive.highPassed (input[i]);
        normalisers[(size_t) i] = drive.normaliserFor (controls[i].drive);
        saturatorInputs[(size_t) i] = x * controls[i].drive;
    }

    // Four saturators at a time; each lane gives the scalar result.
    for (int i = 0; i < numSamples; i += 4)
    {
        FloatLanes x;
        std::memcpy (&x, saturatorInputs.data() + i, sizeof (x));
        const auto y = fastTanh (x);
        std::memcpy (saturated.data() + i, &y, sizeof (y));
    }

    for (int i = 0; i < numSamples; ++i)
        drivenInputs[(size_t) i] = saturated[(size_t) i] / normalisers[(size_t) i] + drive.crashSample();
}

void SpringTankPair::writeLoop (const SpringTank::Controls& controls, int sample) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
        loops[(size_t) lane].write (chainSignal[(size_t) (sample * numLanes + lane)], controls.dampingCoefficient);
}

void SpringTankPair::processPiece (const float* driven, const SpringTank::Controls* controls, int length,
                                   float* left, float* right) noexcept
{
    if (length == 1)
    {
        // One sample in the plain order, which also holds for a loop delay of a sample or two.
        for (int lane = 0; lane < numLanes; ++lane)
        {
            chainSignal[(size_t) lane] = driven[0] + loops[(size_t) lane].getFeedback();
            chainGain[(size_t) lane] = controls[0].allpassGain;
        }

        runAllpassChains (1);
        writeLoop (controls[0], 0);

        for (int lane = 0; lane < numLanes; ++lane)
            (lane == 0 ? left : right)[0] = loops[(size_t) lane].read (0, controls[0].feedbackGain);

        return;
    }

    for (int i = 0; i < length; ++i)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            auto& loop = loops[(size_t) lane];
            chainSignal[(size_t) (i * numLanes + lane)] = driven[i] + loop.getFeedback();
            chainGain[(size_t) (i * numLanes + lane)] = controls[i].allpassGain;

            // What the loop returns after this sample is written; it feeds the next sample.
            (lane == 0 ? left : right)[i] = loop.read (i + 1, controls[i].feedbackGain);
        }
    }

    runAllpassChains (length);

    for (int i = 0; i < length; ++i)
        writeLoop (controls[i], i);
}

void SpringTankPair::processBlock (const float* input, const SpringTank::Controls* controls, int numSamples,
                                   float* left, float* right) noexcept
{
    if (! loops[0].isPrepared())
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    for (int runStart = 0; runStart < numSamples; runStart += drivenRun)
    {
        const auto run = juce::jmin (drivenRun, numSamples - runStart);
        driveRun (input + runStart, controls + runStart, run);

        for (int inRun = 0; inRun < run;)
        {
            // A piece never runs over the end of the stages' ring, so each stage's part is one run.
            const auto length = juce::jmin (run - inRun, longestPiece, allpassLength - allpassPosition);
            const auto start = runStart + inRun;
            processPiece (drivenInputs.data() + inRun, controls + start, length, left + start, right + start);
            inRun += length;
        }
    }
}

bool SpringTankPair::confirmDecayed() noexcept
{
    if (! (drive.hasDecayed() && loops[0].hasDecayed() && loops[1].hasDecayed()))
        return false;

    if (std::all_of (allpassOutputs.begin(), allpassOutputs.end(), SpringTank::isInaudible)
        && std::all_of (chainInputs.begin(), chainInputs.end(), SpringTank::isInaudible))
        return true;

    for (auto& loop : loops)
        loop.forgetSilence();

    return false;
}

void SpringTankPair::settle() noexcept
{
    std::fill (allpassOutputs.begin(), allpassOutputs.end(), 0.0f);
    std::fill (chainInputs.begin(), chainInputs.end(), 0.0f);
    drive.settle();

    for (auto& loop : loops)
        loop.settle();
}

void SpringTankPair::rest (int numSamples) noexcept
{
    if (! loops[0].isPrepared())
        return;

    for (auto& loop : loops)
        loop.rest (numSamples);

    allpassPosition = (allpassPosition + numSamples) % allpassLength;
}

void SpringTankPair::processSample (float x, const SpringTank::Controls& controls, float* out) noexcept
{
    processBlock (&x, &controls, 1, out, out + 1);
}
