#include "ReferenceEchoEngine.h"

#include "engine/dsp/EchoEngine.h"
#include "support/NoiseSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    struct Case
    {
        const char* name;
        double rate;
        std::vector<int> blockLengths;
        bool mic;
        int outputChannels;
    };

    /** The same settings and the same moves, block by block, on either echo. */
    template <typename Echo>
    void configure (Echo& echo, double rate)
    {
        echo.setDelayTimeMs (375.0f);
        echo.setFeedback (0.7f);
        echo.setDamping (0.4f);
        echo.wowDepth = 2.0f;
        echo.flutterDepth = 0.5f;
        echo.saturation = 3.0f;
        echo.setSampleAndHold (true);
        echo.setSampleAndHoldRate (15.0f);
        echo.setSampleAndHoldDepth (40.0f);
        echo.setHighPassFrequency (150.0f);
        echo.setHighPassEnabled (true);
        echo.setRandomSeed (7);
        echo.prepare ({ rate, 512, 2 });
    }

    /** Moves the controls at fixed points of the render, as the message thread would between
        blocks: the delay swings through times inside and outside a piece, the feedback glides
        up into runaway and back, the jumps go off and on, hold engages and releases. */
    template <typename Echo>
    void moveControls (Echo& echo, int start, int previousStart)
    {
        auto reached = [&] (int at) { return previousStart < at && at <= start; };
        const float delays[] = { 375.0f, 120.0f, 1.0f, 2.5f, 40.0f, 600.0f };

        for (int step = 0; step < 6; ++step)
            if (reached (2000 + step * 5000))
                echo.setDelayTimeMs (delays[step]);

        if (reached (3000))  echo.setFeedbackWithGlide (1.1f, 0.2f);
        if (reached (9000))  echo.setSampleAndHold (false);
        if (reached (12000)) echo.setFeedback (0.5f);
        if (reached (15000)) echo.setHold (true);
        if (reached (19000)) echo.setHold (false);
        if (reached (21000)) echo.setSampleAndHold (true);
        if (reached (24000)) echo.setMix (0.6f);
        if (reached (26000)) echo.setFeedbackWithGlide (0.9f, 0.01f);
    }

    struct Render
    {
        juce::AudioBuffer<float> wet;
        std::vector<float> levels;
        std::vector<int> heldDelays;
    };

    template <typename Echo>
    Render render (const Case& c, juce::AudioBuffer<float>& input, void (*setUp) (Echo&) = nullptr)
    {
        Echo echo;

        if (setUp != nullptr)
            setUp (echo);

        configure (echo, c.rate);
        const auto length = input.getNumSamples();
        Render out { juce::AudioBuffer<float> (c.outputChannels, length), {}, {} };
        out.wet.clear();

        for (int start = 0, previous = -1, b = 0; start < length; ++b)
        {
            const auto n = juce::jmin (c.blockLengths[(size_t) b % c.blockLengths.size()], length - start);
            moveControls (echo, start, previous);

            if (c.mic)
            {
                float* in[] = { input.getWritePointer (0, start), input.getWritePointer (1, start) };
                float* wet[] = { out.wet.getWritePointer (0, start), out.wet.getWritePointer (c.outputChannels - 1, start) };
                const juce::AudioBuffer<float> source (in, 2, n);
                juce::AudioBuffer<float> destination (wet, c.outputChannels, n);
                echo.processInto (source, destination, n, 0.8f);
            }
            else
            {
                echo.addInput (juce::dsp::AudioBlock<const float> (input).getSubBlock ((size_t) start, (size_t) n), 1.0f, true);
                echo.process (juce::dsp::AudioBlock<float> (out.wet).getSubBlock ((size_t) start, (size_t) n));
            }

            out.levels.push_back (echo.outputLevel.load());
            out.heldDelays.push_back (echo.delaySamplesCurrent.load());
            previous = start;
            start += n;
        }

        return out;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        auto largest = 0.0f;

        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }

    /** Index of the first sample where the two differ bit for bit, or -1. */
    int firstDifference (const float* a, const float* b, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                return i;

        return -1;
    }
}

TEST (EchoEngine, GivesTheEarlierArithmeticsValuesToTheBit)
{
    const Case cases[] = {
        { "64-frame blocks", 48000.0, { 64 }, false, 2 },
        { "128-frame blocks at 44.1 kHz", 44100.0, { 128 }, false, 2 },
        { "odd blocks, mono out", 48000.0, { 37, 1, 130, 511, 3 }, false, 1 },
        { "mic echo, 64-frame blocks", 48000.0, { 64 }, true, 2 },
        { "mic echo, 128-frame blocks at 44.1 kHz", 44100.0, { 128 }, true, 2 },
        { "mic echo, odd blocks, mono out", 48000.0, { 37, 1, 130, 511, 3 }, true, 1 },
    };

    // Loud enough for the saturation, the runaway curve and the wet ceiling to take part: a
    // burst of full-scale 40 Hz square while the feedback runs away.
    auto input = makeNoise (2, 32000, 0.9f, 11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 6000; i < 11000; ++i)
            input.setSample (ch, i, (i / 600) % 2 == 0 ? 4.0f : -4.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = render<ReferenceEcho::ReferenceEchoEngine> (c, input);
        const auto actual = render<EchoEngine> (c, input);
        // The main echo's wet ceiling starts at 1.2; the mic's repeats come back under it.
        ASSERT_GT (expected.wet.getMagnitude (0, expected.wet.getNumSamples()), c.mic ? 1.0f : 1.2f);

        for (int ch = 0; ch < c.outputChannels; ++ch)
            EXPECT_EQ (firstDifference (expected.wet.getReadPointer (ch), actual.wet.getReadPointer (ch),
                                        expected.wet.getNumSamples()), -1) << "channel " << ch;

        EXPECT_EQ (firstDifference (expected.levels.data(), actual.levels.data(), (int) expected.levels.size()), -1);
        EXPECT_EQ (expected.heldDelays, actual.heldDelays);
    }
}

TEST (EchoEngine, StaysWithinRoundingOfTheWowAndFlutterTakenFromSinEverySample)
{
    // The rotor is within 1e-13 ms of sin here and measured no difference in the output at all: a
    // rounding of the delay flipped by it moves a read by 1e-8 samples. The bound leaves room for
    // that to grow through the feedback; a wow phase off by a hundredth of a turn gives 1.0.
    constexpr float bound = 1.0e-6f;
    const Case cases[] = {
        { "main echo", 48000.0, { 64 }, false, 2 },
        { "mic echo", 48000.0, { 37, 1, 130, 511, 3 }, true, 2 },
    };

    auto input = makeNoise (2, 3 * 48000, 0.9f, 13);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 6000; i < 11000; ++i)
            input.setSample (ch, i, (i / 600) % 2 == 0 ? 4.0f : -4.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = render<ReferenceEcho::ReferenceEchoEngine> (
            c, input, [] (ReferenceEcho::ReferenceEchoEngine& echo) { echo.exactSine = true; });
        const auto actual = render<EchoEngine> (c, input);
        ASSERT_GT (expected.wet.getMagnitude (0, expected.wet.getNumSamples()), 1.0f);

        for (int ch = 0; ch < c.outputChannels; ++ch)
        {
            const auto difference = largestDifference (expected.wet, actual.wet, ch);
            EXPECT_LT (difference, bound) << "channel " << ch;
        }
    }
}
