#include "engine/dsp/SirenVoice.h"
#include "engine/dsp/ReferenceSirenVoice.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** Renders `numSamples` in chunks of at most 256, as the siren engine asks for them. */
    std::vector<float> render (SirenVoice& voice, int numSamples)
    {
        std::vector<float> out ((size_t) numSamples, 0.0f);
        for (int start = 0; start < numSamples; start += 256)
            voice.render (out.data() + start, std::min (256, numSamples - start));
        return out;
    }

    double rmsOf (const std::vector<float>& signal, int start, int count)
    {
        return SignalMeter::rms (signal.data() + start, count);
    }

    struct PreparedVoice
    {
        explicit PreparedVoice (int route)
        {
            voice.voRoute = route;
            voice.prepare (rate);
            voice.active = true;
        }

        SirenVoice voice;
    };
}

TEST (SirenVoice, RouteZeroHoldsTheBasePitch)
{
    PreparedVoice v (0);
    const auto out = render (v.voice, 48000);

    EXPECT_EQ (v.voice.getDisplayFrequency(), 250.0f);
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.data() + 4800, 43200, rate), 250.0, 2.5);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float s) { return std::isfinite (s); }));
}

TEST (SirenVoice, FrequencyStaysWithinTheCircuitsLimits)
{
    struct Case { float pitch; bool wail; float expected; };
    for (const auto& c : { Case { 5.0f, false, 20.0f }, Case { 20000.0f, false, 7500.0f },
                           Case { 6000.0f, true, 7500.0f }, Case { 0.0f, false, 20.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), false, 250.0f },
                           Case { std::numeric_limits<float>::infinity(), false, 250.0f },
                           Case { -std::numeric_limits<float>::infinity(), false, 250.0f } })
    {
        PreparedVoice v (0);
        v.voice.voPitch = c.pitch;
        v.voice.wailFast = c.wail;
        render (v.voice, 48000);
        EXPECT_EQ (v.voice.getDisplayFrequency(), c.expected) << "pitch " << c.pitch;
    }
}

TEST (SirenVoice, RiseAndDiveMoveAnOctaveAndGlideBack)
{
    struct Case { bool rise; float target; };
    for (const auto& c : { Case { true, 500.0f }, Case { false, 125.0f } })
    {
        PreparedVoice v (0);
        (c.rise ? v.voice.rise : v.voice.dive) = true;
        render (v.voice, 3 * 48000);
        EXPECT_NEAR (v.voice.getDisplayFrequency(), c.target, c.target * 0.001);

        // Released, it returns with a 180 ms time constant: e^-1 of the octave is left after 180 ms.
        (c.rise ? v.voice.rise : v.voice.dive) = false;
        render (v.voice, (int) (0.18 * rate));
        const auto expected = 250.0 * std::pow (2.0, (c.rise ? 1.0 : -1.0) * std::exp (-1.0));
        EXPECT_NEAR (v.voice.getDisplayFrequency(), expected, expected * 0.002);
    }
}

TEST (SirenVoice, ChopModeGatesTheToneButNeverSilencesIt)
{
    PreparedVoice v (1);
    v.voice.voDepth = 0.1f;
    v.voice.voRate = 1.0f;
    v.voice.voPW = 0.5f;
    const auto out = render (v.voice, 48000);

    // The LFO holds the first half second open and the second closed.
    const auto on = rmsOf (out, 4800, 14400);
    const auto off = rmsOf (out, 28800, 14400);
    EXPECT_GT (on, 0.05);
    EXPECT_NEAR (off / on, 0.05, 0.002);
    EXPECT_EQ (v.voice.getDisplayFrequency(), 250.0f);
}

TEST (SirenVoice, CapacitorSweepCyclesWithAndWithoutTheLfo)
{
    struct Case { float lfoRate; };
    for (const auto& c : { Case { 1.23f }, Case { 0.05f } })
    {
        PreparedVoice v (2);
        v.voice.voRate = c.lfoRate;
        float lowest = 1.0e9f, highest = 0.0f;
        int swings = 0;
        bool rising = true;
        float previous = 0.0f;

        for (int chunk = 0; chunk < 4 * 48000 / 64; ++chunk)
        {
            std::vector<float> out (64, 0.0f);
            v.voice.render (out.data(), 64);
            const auto f = v.voice.getDisplayFrequency();
            lowest = std::min (lowest, f);
            highest = std::max (highest, f);
            if (rising && f < previous - 0.01f) { rising = false; ++swings; }
            if (! rising && f > previous + 0.01f) rising = true;
            previous = f;
        }

        const auto top = 250.0f * std::pow (2.0f, 17.5f / 12.0f);
        EXPECT_LT (lowest, 260.0f) << "rate " << c.lfoRate;
        EXPECT_GT (highest, top * 0.95f) << "rate " << c.lfoRate;
        EXPECT_LE (highest, top * 1.001f) << "rate " << c.lfoRate;
        EXPECT_GE (swings, 3) << "rate " << c.lfoRate;
    }
}

TEST (SirenVoice, TriggerRestartsTheSweepFromTheBottom)
{
    PreparedVoice v (2);
    render (v.voice, 24000);
    ASSERT_GT (v.voice.getDisplayFrequency(), 400.0f);

    v.voice.trigger = true;
    std::vector<float> one (1, 0.0f);
    v.voice.render (one.data(), 1);
    EXPECT_NEAR (v.voice.getDisplayFrequency(), 250.0f, 1.0f);
    EXPECT_FALSE (v.voice.trigger);
}

TEST (SirenVoice, SoundsOnlyWhileActiveOrAGestureIsHeld)
{
    PreparedVoice v (2);
    render (v.voice, 4800);
    v.voice.active = false;
    const auto released = render (v.voice, 4800);
    EXPECT_LT (SignalMeter::peak (released.data() + 4000, 800), 1.0e-4);  // the 6 ms gate has closed

    v.voice.wailSlow = true;
    const auto wailing = render (v.voice, 4800);
    EXPECT_GT (rmsOf (wailing, 2400, 2400), 0.05);
}

TEST (SirenVoice, RendersWithoutAllocating)
{
    PreparedVoice v (3);
    v.voice.wailFast = true;
    std::vector<float> out (256, 0.0f);
    AllocationGuard guard;
    for (int i = 0; i < 100; ++i)
        v.voice.render (out.data(), 256);
}

TEST (SirenVoice, IgnoresAMissingBufferOrEmptyCount)
{
    PreparedVoice v (2);
    v.voice.render (nullptr, 64);
    float sample = 0.5f;
    v.voice.render (&sample, 0);
    v.voice.render (&sample, -3);
    EXPECT_EQ (sample, 0.5f);
}

TEST (SirenVoice, DriveStageFollowsTheDoublePrecisionTanhItReplaces)
{
    // The reference is the voice as it was, with std::tanh in double in its drive stage.
    struct Case { const char* name; int route; float drive; float rate; bool rise, dive, wailFast; };
    const Case cases[] = {
        { "capacitor sweep, light drive", 2, 0.1f, 1.23f, false, false, false },
        { "square LFO, full drive", 1, 1.0f, 4.0f, false, false, false },
        { "both sweeps with a rise", 3, 0.6f, 2.0f, true, false, false },
        { "relaxation oscillator with a dive", 2, 0.8f, 0.05f, false, true, false },
        { "fixed pitch with a fast wail", 0, 0.5f, 1.0f, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SirenVoice voice;
        ReferenceSiren::ReferenceSirenVoice reference;

        auto setUp = [&c] (auto& v)
        {
            v.voRoute = c.route;
            v.voDrive = c.drive;
            v.voRate = c.rate;
            v.prepare (rate);
            v.active = true;
            v.rise = c.rise;
            v.dive = c.dive;
            v.wailFast = c.wailFast;
        };

        setUp (voice);
        setUp (reference);
        std::vector<float> out (48000, 0.0f), expected (48000, 0.0f);
        auto worst = 0.0f, loudest = 0.0f;

        for (int start = 0; start < (int) out.size(); start += 64)
        {
            if (start == 24000)
                for (auto* active : { &voice.active, &reference.active })
                    *active = false;

            voice.render (out.data() + start, 64);
            reference.render (expected.data() + start, 64);
        }

        for (size_t i = 0; i < out.size(); ++i)
        {
            worst = std::max (worst, std::abs (out[i] - expected[i]));
            loudest = std::max (loudest, std::abs (expected[i]));
        }

        EXPECT_GT (loudest, 0.1f);
        EXPECT_LT (worst, 2.0e-6f);
    }
}
