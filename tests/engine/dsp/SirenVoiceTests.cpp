/*
 * Renders siren voices offline at 48 kHz and judges them by their samples and by the frequency
 * they report. The early tests share a helper that prepares and activates a voice, then change its
 * controls and render long enough for the change to settle before asserting. The last two run a
 * reference voice beside the real one with identical settings and block lengths: one allows a
 * small error in the drive stage, the other demands equal bits. Both also require the reference to
 * be audible, since two silent voices would agree about everything.
 */
#include "engine/dsp/SirenVoice.h"
#include "engine/dsp/ReferenceSirenVoice.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
        // Callers pass a start offset to keep onsets and gate edges out of the measured window.
        return SignalMeter::rms (signal.data() + start, count);
    }

    struct PreparedVoice
    {
        explicit PreparedVoice (int route)
        {
            // The route is in place before prepare, while the tests set the other controls
            // afterwards on a prepared voice, so they need some rendering before their effect can
            // be measured.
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
    // The first 4800 samples (100 ms) are left out as onset. The remaining 0.9 s holds about 225
    // cycles of 250 Hz, and the tolerance is 1 %.
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.data() + 4800, 43200, rate), 250.0, 2.5);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float s) { return std::isfinite (s); }));
}

TEST (SirenVoice, FrequencyStaysWithinTheCircuitsLimits)
{
    struct Case { float pitch; bool wail; float expected; };
    // Finite pitches are clamped to 20 to 7500 Hz. The 6000 Hz case lies inside that range and
    // reaches 7500 only through the wail, so the ceiling must hold for the modulated frequency and
    // not just for the control. NaN and both infinities fall back to 250 Hz instead of the nearest
    // limit: minus infinity gives 250, not 20.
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
        // Three seconds are enough for the glide to come within 0.1 % of the octave, so the
        // release below starts from practically the full offset.
        render (v.voice, 3 * 48000);
        EXPECT_NEAR (v.voice.getDisplayFrequency(), c.target, c.target * 0.001);

        // Released, it returns with a 180 ms time constant: e^-1 of the octave is left after 180 ms.
        (c.rise ? v.voice.rise : v.voice.dive) = false;
        render (v.voice, (int) (0.18 * rate));
        // The decay runs in octaves, not in hertz, hence the exponential inside the exponent. With
        // e^-1 = 0.368 a released rise stands at 250 × 2^0.368 = 322.6 Hz and a released dive at
        // 250 × 2^-0.368 = 193.7 Hz. A decay linear in hertz would leave the rise near 342 Hz, far
        // outside the 0.2 % tolerance.
        const auto expected = 250.0 * std::pow (2.0, (c.rise ? 1.0 : -1.0) * std::exp (-1.0));
        EXPECT_NEAR (v.voice.getDisplayFrequency(), expected, expected * 0.002);
    }
}

TEST (SirenVoice, ChopModeGatesTheToneButNeverSilencesIt)
{
    PreparedVoice v (1);
    // A depth this small puts the square LFO route into chop mode, where the LFO switches the
    // level and leaves the pitch alone. At 1 Hz and a width of 0.5 each half of the cycle lasts
    // 24000 samples.
    v.voice.voDepth = 0.1f;
    v.voice.voRate = 1.0f;
    v.voice.voPW = 0.5f;
    const auto out = render (v.voice, 48000);

    // The LFO holds the first half second open and the second closed.
    const auto on = rmsOf (out, 4800, 14400);
    const auto off = rmsOf (out, 28800, 14400);
    EXPECT_GT (on, 0.05);
    // A closed gate leaves 5 % of the open level, about -26 dB.
    EXPECT_NEAR (off / on, 0.05, 0.002);
    EXPECT_EQ (v.voice.getDisplayFrequency(), 250.0f);
}

TEST (SirenVoice, CapacitorSweepCyclesWithAndWithoutTheLfo)
{
    struct Case { float lfoRate; };
    // At 0.05 Hz one LFO cycle would take 20 s, five times the render, so the three swings
    // required below must come from the capacitor circuit itself. At 1.23 Hz nearly five LFO
    // cycles fit into the 4 s.
    for (const auto& c : { Case { 1.23f }, Case { 0.05f } })
    {
        PreparedVoice v (2);
        v.voice.voRate = c.lfoRate;
        float lowest = 1.0e9f, highest = 0.0f;
        int swings = 0;
        bool rising = true;
        float previous = 0.0f;

        // Blocks of 64 samples give a frequency reading every 1.33 ms, fine enough to follow the
        // sweep's turning points.
        for (int chunk = 0; chunk < 4 * 48000 / 64; ++chunk)
        {
            std::vector<float> out (64, 0.0f);
            v.voice.render (out.data(), 64);
            const auto f = v.voice.getDisplayFrequency();
            lowest = std::min (lowest, f);
            highest = std::max (highest, f);
            // Counts the peaks: a swing is added when the frequency turns from rising to falling.
            // The 0.01 Hz margin in both directions keeps tiny ripples from counting, and starting
            // with previous at 0 means the first reading can't look like a fall.
            if (rising && f < previous - 0.01f) { rising = false; ++swings; }
            if (! rising && f > previous + 0.01f) rising = true;
            previous = f;
        }

        // The depth is in semitones above the base pitch: 17.5 of them lead from 250 Hz to about
        // 687 Hz. The sweep has to reach 95 % of that, about 653 Hz, and may pass it by no more
        // than 0.1 %.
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
    // The sweep has to be well up before the trigger, otherwise a reading near 250 Hz afterwards
    // would prove nothing.
    ASSERT_GT (v.voice.getDisplayFrequency(), 400.0f);

    v.voice.trigger = true;
    std::vector<float> one (1, 0.0f);
    v.voice.render (one.data(), 1);
    // The reading comes after one rendered sample, so the 1 Hz margin leaves room for the first
    // step of the new charge.
    EXPECT_NEAR (v.voice.getDisplayFrequency(), 250.0f, 1.0f);
    // The voice clears the flag itself once it has restarted, which makes a trigger a one-shot
    // that the caller needn't reset.
    EXPECT_FALSE (v.voice.trigger);
}

TEST (SirenVoice, SoundsOnlyWhileActiveOrAGestureIsHeld)
{
    PreparedVoice v (2);
    render (v.voice, 4800);
    v.voice.active = false;
    const auto released = render (v.voice, 4800);
    // Sample 4000 is 83 ms after the release, almost fourteen times the gate time.
    EXPECT_LT (SignalMeter::peak (released.data() + 4000, 800), 1.0e-4);  // the 6 ms gate has closed

    // The voice is still inactive here, so the held wail alone has to open the gate again.
    v.voice.wailSlow = true;
    const auto wailing = render (v.voice, 4800);
    EXPECT_GT (rmsOf (wailing, 2400, 2400), 0.05);
}

TEST (SirenVoice, RendersWithoutAllocating)
{
    PreparedVoice v (3);
    v.voice.wailFast = true;
    // The buffer is created ahead of the guard, and render is called directly because the helper
    // above allocates a vector. Being declared first, the buffer is also freed after the guard has
    // gone.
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
    // Neither a zero nor a negative count may touch the buffer, not even to clear it.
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

        // Generic so that one body sets up both voice types in the same order: route, drive and
        // rate ahead of prepare, the gate and gestures after it.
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
            // 24000 is a multiple of 64, so the equality is met exactly once, halfway. From there
            // the comparison covers the closing gate too, while the fast wail case keeps sounding
            // because its gesture is still held.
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
        // 2.0e-6 is about -114 dB relative to full scale.
        EXPECT_LT (worst, 2.0e-6f);
    }
}

namespace
{
    /** Every control of the voice, as one step of a played passage sets them. */
    struct VoiceSettings
    {
        // These values return before every block, so a case names just the controls in which it
        // differs.
        float pitch = 250.0f, depth = 17.5f, rate = 1.23f, charge = 100.0f, fall = 440.0f, width = 0.5f,
              tone = 4000.0f, drive = 0.5f, level = 0.8f, wailDepth = 24.0f;
        int route = 2;
        bool wailFast = false, wailSlow = false, rise = false, dive = false, active = true, trigger = false;
    };

    template <typename Voice>
    void applySettings (const VoiceSettings& s, Voice& v)
    {
        v.voPitch = s.pitch;
        v.voDepth = s.depth;
        v.voRate = s.rate;
        v.voCharge = s.charge;
        v.voFall = s.fall;
        v.voPW = s.width;
        v.voTone = s.tone;
        v.voDrive = s.drive;
        v.level = s.level;
        v.wailDepth = s.wailDepth;
        v.voRoute = s.route;
        v.wailFast = s.wailFast;
        v.wailSlow = s.wailSlow;
        v.rise = s.rise;
        v.dive = s.dive;
        v.active = s.active;
        // Only ever raised here, because the voice lowers the flag itself. Writing false would
        // cancel a trigger that no render has taken yet.
        if (s.trigger)
            v.trigger = true;
    }
}

TEST (SirenVoice, RendersTheSameSamplesAsTheOneLoopVoice)
{
    // The reference renders every sample in one loop, the voice's arithmetic before it ran in passes.
    struct Case
    {
        const char* name;
        std::vector<int> blockLengths;                     // used in turn
        // A plain function pointer, so the lambdas can't capture and depend on the position alone.
        // Changes land on the first block starting at or after a threshold: with lengths 64 and
        // 100, a change at 40000 takes effect at sample 40016.
        void (*playAt) (int sample, VoiceSettings& s);     // called before each block
    };

    const Case cases[] = {
        { "no sweep", { 64 }, [] (int, VoiceSettings& s) { s.route = 0; } },
        { "square LFO", { 64 }, [] (int, VoiceSettings& s) { s.route = 1; s.rate = 4.0f; } },
        { "capacitor", { 256 }, [] (int, VoiceSettings& s) { s.route = 2; } },
        { "both sweeps, odd blocks", { 1, 37, 300, 65, 130, 7 }, [] (int, VoiceSettings& s) { s.route = 3; s.rate = 2.5f; } },
        { "chop, then out of it as the depth glides", { 64, 100 },
          [] (int at, VoiceSettings& s) { s.route = 1; s.depth = at < 40000 ? 0.1f : 12.0f; s.rate = 3.0f; s.width = 0.3f; } },
        { "relaxation oscillator", { 64 }, [] (int, VoiceSettings& s) { s.route = 2; s.rate = 0.05f; s.charge = 20.0f; s.fall = 150.0f; } },
        { "fast wail held, then released", { 64 },
          [] (int at, VoiceSettings& s) { s.route = 0; s.wailFast = at < 30000; s.active = false; } },
        { "slow wail held, then released", { 128, 33 },
          [] (int at, VoiceSettings& s) { s.route = 3; s.wailSlow = at < 50000; s.active = at > 70000; } },
        { "rise, then dive, then neither", { 64 },
          [] (int at, VoiceSettings& s) { s.rise = at < 30000; s.dive = at >= 30000 && at < 60000; } },
        { "every control glides mid-block", { 50, 64, 201 },
          [] (int at, VoiceSettings& s)
          {
              // The second stage includes the first, so depth goes 17.5, 30, 5 while pitch changes
              // once. The wail below spans the first change and is let go before the second.
              const auto later = at >= 20000, last = at >= 60000;
              s.route = 3;
              s.pitch = later ? 410.0f : 250.0f;
              s.depth = last ? 5.0f : (later ? 30.0f : 17.5f);
              s.rate = later ? 0.7f : 1.9f;
              s.width = later ? 0.8f : 0.35f;
              s.tone = last ? 900.0f : (later ? 7000.0f : 4000.0f);
              s.drive = later ? 0.9f : 0.2f;
              s.level = later ? 0.4f : 0.8f;
              s.wailDepth = later ? 7.0f : 24.0f;
              s.wailFast = at >= 10000 && at < 45000;
          } },
        { "gate off and on, with a trigger", { 64, 19 },
          [] (int at, VoiceSettings& s) { s.active = at < 20000 || at >= 26000; s.trigger = at >= 50000 && at < 50064; } },
        { "a depth far beyond its range", { 64 }, [] (int, VoiceSettings& s) { s.depth = 1.0e6f; s.wailFast = true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SirenVoice voice;
        // The flag is passed here, where the samples must be identical; the drive test above uses
        // the default and a tolerance.
        ReferenceSiren::ReferenceSirenVoice reference (true);
        VoiceSettings settings;
        // Applied ahead of prepare so both voices start from the case's own opening values, not
        // from their defaults.
        c.playAt (0, settings);
        applySettings (settings, voice);
        applySettings (settings, reference);
        voice.prepare (rate);
        reference.prepare (rate);

        constexpr int length = 96000;
        std::vector<float> out (length, 0.0f), expected (length, 0.0f);
        size_t turn = 0;

        for (int start = 0; start < length;)
        {
            const auto count = std::min (c.blockLengths[turn++ % c.blockLengths.size()], length - start);
            settings = {};
            c.playAt (start, settings);
            applySettings (settings, voice);
            applySettings (settings, reference);
            voice.render (out.data() + start, count);
            reference.render (expected.data() + start, count);
            // Checked per block so that a diverging pitch is reported where it starts, before it
            // shows up as thousands of differing samples.
            ASSERT_EQ (voice.getDisplayFrequency(), reference.getDisplayFrequency()) << "block at " << start;
            start += count;
        }

        int differing = 0;
        for (int i = 0; i < length; ++i)
            if (std::memcmp (&out[(size_t) i], &expected[(size_t) i], sizeof (float)) != 0 && differing++ < 3)
                ADD_FAILURE() << "sample " << i << ": " << out[(size_t) i] << " against " << expected[(size_t) i];

        EXPECT_EQ (differing, 0);
        EXPECT_GT (SignalMeter::rms (expected.data(), length), 0.01);
    }
}
