/*
 * Checks EchoEngine mainly by rendering short signals through it and measuring what comes back,
 * next to tests that read its parameter words directly. The helpers in the first namespace build a
 * motionless echo, push a buffer through addInput and then process in blocks of 512, and work out
 * the expected tone levels from the filter formulas. The mic path is driven through processInto,
 * which takes its source and writes its destination in one call. Later tests compare whole renders
 * with each other: different block splits, and an echo that may rest on silence beside one that
 * may not. An engine is prepared before it runs, and parameters may be set on either side of
 * prepare.
 */
#include "engine/dsp/EchoEngine.h"
#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

namespace
{
    // At this rate one millisecond is 48 samples, which is where the sample counts in the tests
    // come from: 375 ms is 18000 and 100 ms is 4800. The sine, level and filter-response helpers
    // use it too, so they fit only echoes prepared at this rate.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // The block size given here is the largest these tests send after it; shorter last blocks,
    // single samples and mono blocks are also run on an echo prepared this way.
    void prepare (EchoEngine& echo, double sampleRate = rate)
    {
        echo.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    }

    /** Nothing moves: no wow, flutter, feedback or jumps, so the delay is exact. */
    void makeStill (EchoEngine& echo, float delayMs = 375.0f)
    {
        echo.wowDepth = 0.0f;
        echo.flutterDepth = 0.0f;
        // A test that wants repeats has to call setFeedback after makeStill, because this zero
        // replaces whatever was set before.
        echo.setFeedback (0.0f);
        echo.setSampleAndHold (false);
        echo.setDelayTimeMs (delayMs);
        // A fixed seed makes the random jumps the same from run to run once a test switches sample
        // and hold on.
        echo.setRandomSeed (1);
    }

    /** Sends `input` block by block at `level` and returns the wet signal the echo adds to silence.
        `beforeBlock` may change parameters between blocks, as the message thread would. */
    juce::AudioBuffer<float> render (EchoEngine& echo, const juce::AudioBuffer<float>& input, float level,
                                     bool bandFilters, int length = -1,
                                     const std::function<void (int)>& beforeBlock = {})
    {
        // A negative length means as long as the input. A longer length renders the tail: a burst
        // of 4800 samples with a length of 240000 gives the burst's echoes and then whatever the
        // loop still holds.
        if (length < 0)
            length = input.getNumSamples();

        juce::AudioBuffer<float> out (2, length);
        // process adds to what the block already carries, so the buffer has to start at zero for
        // the result to be the wet signal alone.
        out.clear();
        for (int start = 0; start < length; start += blockSize)
        {
            // The last block is cut to fit. A length of 24000 gives 46 blocks of 512 and one of
            // 448.
            const auto n = juce::jmin (blockSize, length - start);
            // The callback gets the block's first sample, so a change can land only on a multiple
            // of 512. Callers that compare it with a fixed moment must choose such a multiple or
            // the change never happens.
            if (beforeBlock)
                beforeBlock (start);
            // After the input has run out no send is made at all and process alone carries the
            // echo on.
            if (start < input.getNumSamples())
            {
                // The send may be shorter than the block processed after it. With 4800 samples of
                // input, the tenth block starts at 4608 and sends 192 samples, while process still
                // runs 512.
                const auto sent = juce::jmin (n, input.getNumSamples() - start);
                echo.addInput (juce::dsp::AudioBlock<const float> (input).getSubBlock ((size_t) start, (size_t) sent),
                               level, bandFilters);
            }
            echo.process (juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, (size_t) n));
        }
        return out;
    }

    juce::AudioBuffer<float> sine (double frequency, float amplitude, int samples)
    {
        return TestWav::render ({ TestWav::Shape::sine, frequency, amplitude, 0 }, 2, samples, rate);
    }

    juce::AudioBuffer<float> noise (float amplitude, int samples, int seed)
    {
        return makeNoise (2, samples, amplitude, seed);
    }

    /** Response of the framework's second-order design at one frequency. */
    std::complex<double> designResponse (bool lowPass, double cutoff, double q, double frequency)
    {
        using Design = juce::dsp::IIR::ArrayCoefficients<double>;
        // The array holds the three numerator coefficients first and then the three denominator
        // ones, not normalised, so the quotient below must include c[3].
        const auto c = lowPass ? Design::makeLowPass (rate, cutoff, q) : Design::makeHighPass (rate, cutoff, q);
        // This is the delay of one sample as a complex number, z to the power of minus one. At
        // 12000 Hz, a quarter of the rate, it is -i.
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
        return (c[0] + c[1] * z + c[2] * z * z) / (c[3] + c[4] * z + c[5] * z * z);
    }

    /** The tape low-pass (at its default cutoff) followed by the tape high-pass. */
    std::complex<double> tapeResponse (double frequency)
    {
        // Both filters are given with fixed cutoffs, so the result holds only for an echo whose
        // tape low-pass was left alone. It stays complex because the hold tests add it to an
        // unfiltered part, where the phase counts.
        return designResponse (true, 4500.0, 0.6, frequency) * designResponse (false, 80.0, 0.5, frequency);
    }

    double tapeGain (double frequency)  { return std::abs (tapeResponse (frequency)); }

    double level (const juce::AudioBuffer<float>& audio, double frequency, int start, int count, int channel = 0)
    {
        return SignalMeter::toneLevel (audio, channel, frequency, rate, start, count);
    }

    /** Largest magnitude the wet ceiling can let through: 1.2 plus 0.15 times the soft clip's peak. */
    float wetCeiling()
    {
        float most = 0.0f;
        // The peak of softClip is found by trying inputs from 0 to 5 in steps of 0.001, so the
        // bound follows the curve itself. A peak of 1 would give 1.2 + 0.15 = 1.35; the last term
        // leaves room for rounding.
        for (float x = 0.0f; x <= 5.0f; x += 0.001f)
            most = juce::jmax (most, EchoEngine::softClip (x));
        return 1.2f + 0.15f * most + 1.0e-6f;
    }
}

//==================================================================================================
TEST (EchoEngine, DelaySamplesFollowTheTimeAndStayInsideTheRing)
{
    // viaSetter separates the two ways in. The setter limits the time to 1 to 2000 ms, so -10 ms
    // gives 48 samples and 5000 ms gives 96000. Writing delayMs directly skips that limit, and
    // then updateDelaySamples still has to keep the result at one sample or more.
    struct Case { const char* what; float ms; bool viaSetter; int samples; };
    const Case cases[] = {
        { "default",                 375.0f,  true,  18000 },
        { "longest",                 2000.0f, true,  96000 },
        { "above range is clamped",  5000.0f, true,  96000 },
        { "below range is clamped",  -10.0f,  true,  48 },
        { "word of zero",            0.0f,    false, 1 },
        { "negative word",           -3.0f,   false, 1 },
        { "NaN through the setter",  std::numeric_limits<float>::quiet_NaN(), true, 48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EchoEngine echo;
        prepare (echo);
        if (c.viaSetter)
        {
            echo.setDelayTimeMs (c.ms);
        }
        else
        {
            echo.delayMs = c.ms;
            echo.updateDelaySamples();
        }
        // No block has run since the change, so with jumps off the current delay has to follow the
        // target at once and not wait for the audio thread.
        EXPECT_EQ (echo.delaySamplesTarget.load(), c.samples);
        EXPECT_EQ (echo.delaySamplesCurrent.load(), c.samples);
    }
}

TEST (EchoEngine, AnUnfilteredSendReturnsExactlyOneDelayLaterThroughTheTapeFilters)
{
    for (const auto delayMs : { 375.0f, 2000.0f })
    {
        SCOPED_TRACE (delayMs);
        EchoEngine echo;
        makeStill (echo, delayMs);
        prepare (echo);

        // The delay in samples: 375 ms gives 18000 and 2000 ms gives 96000, the longest time the
        // setter allows.
        const auto delay = (int) (delayMs * 48.0f);
        // The tone outlasts the delay by 9600 samples, so that much echo is rendered. The level is
        // taken over its second half, 100 ms after the echo starts, when the filters have settled.
        const auto tone = sine (1000.0, 1.0f, delay + 9600);
        const auto out = render (echo, tone, 0.5f, false);

        EXPECT_EQ (SignalMeter::peak (out.getReadPointer (0), delay), 0.0) << "nothing before the delay";
        EXPECT_EQ (SignalMeter::peak (out.getReadPointer (1), delay), 0.0);

        // sin(0) is 0, so the first echo sample is the filters' answer to the second input sample.
        EXPECT_EQ (out.getSample (0, delay), 0.0f);
        EXPECT_NE (out.getSample (0, delay + 1), 0.0f);

        const auto measured = level (out, 1000.0, delay + 4800, 4800);
        const auto expected = 0.5 * tapeGain (1000.0);
        EXPECT_NEAR (SignalMeter::decibels (measured, expected), 0.0, 0.05);
        // The computed response is itself held against a plain number here: the tape filters
        // should take between 0.1 and 0.3 dB from a 1 kHz tone sent at 0.5.
        EXPECT_NEAR (SignalMeter::decibels (measured, 0.5), -0.2, 0.1);
        EXPECT_NEAR (level (out, 1000.0, delay + 4800, 4800, 1), measured, 1.0e-6) << "both sides alike";
    }
}

TEST (EchoEngine, BandFlagsChooseTheSendFilters)
{
    // The flags select at most one high-pass and one low-pass. Low and mid together need just a
    // low-pass at the upper split, mid alone needs both filters, and low with top stays unfiltered
    // because such a pair in series cannot take out only the middle. With no band at all, a
    // high-pass at 20 kHz stands for silence.
    struct Case { bool low, mid, top; bool hpOn; float hpHz; bool lpOn; float lpHz; };
    // Splits of 150 and 3000 Hz show that the band logic uses the splits, not fixed numbers.
    const Case cases[] = {
        { true,  false, false, false, 0.0f,     true,  150.0f },
        { true,  true,  false, false, 0.0f,     true,  3000.0f },
        { true,  true,  true,  false, 0.0f,     false, 0.0f },
        { true,  false, true,  false, 0.0f,     false, 0.0f },
        { false, true,  true,  true,  150.0f,   false, 0.0f },
        { false, true,  false, true,  150.0f,   true,  3000.0f },
        { false, false, true,  true,  3000.0f,  false, 0.0f },
        { false, false, false, true,  20000.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low ? "L" : "-") + (c.mid ? "M" : "-") + (c.top ? "T" : "-"));
        EchoEngine echo;
        echo.lowSplitHz = 150.0f;
        echo.highSplitHz = 3000.0f;
        echo.bandLow = c.low;
        echo.bandMid = c.mid;
        echo.bandTop = c.top;
        // The flags are written as plain words, so the filter words checked below are worked out
        // by this call and not by the assignments above.
        echo.updateBandFilters();

        EXPECT_EQ (echo.hpOn.load(), c.hpOn);
        EXPECT_EQ (echo.lpOn.load(), c.lpOn);
        // A frequency is compared only when its filter is on; the zeros in the table belong to
        // filters that are off and are not expected values.
        if (c.hpOn) EXPECT_EQ (echo.hpFreq.load(), c.hpHz);
        if (c.lpOn) EXPECT_EQ (echo.lpFreq.load(), c.lpHz);
    }
}

TEST (EchoEngine, BandRoutingShapesTheFilteredSend)
{
    // minDb and maxDb bound the gain of the band filters alone, since the tape filters are divided
    // out. The very low minimums leave a cut free to be deeper than the maximum asks for.
    struct Case { const char* what; bool low, mid, top; double frequency; double minDb, maxDb; };
    const Case cases[] = {
        { "MID+TOP cuts the bass",       false, true,  true,  50.0,    -99.0, -20.0 },
        { "MID+TOP passes 1 kHz",        false, true,  true,  1000.0,  -0.5,  0.5 },
        { "nothing cuts 1 kHz deeply",   false, false, false, 1000.0,  -200.0, -60.0 },
        { "LOW passes the bass",         true,  false, false, 50.0,    -1.0,  0.5 },
        { "LOW cuts 2 kHz",              true,  false, false, 2000.0,  -99.0, -30.0 },
        { "TOP cuts 1 kHz",              false, false, true,  1000.0,  -99.0, -20.0 },
        { "TOP passes 12 kHz",           false, false, true,  12000.0, -1.0,  1.0 },
        { "LOW+TOP is unfiltered",       true,  false, true,  50.0,    -0.01, 0.01 },
        { "MID alone cuts 12 kHz",       false, true,  false, 12000.0, -99.0, -10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tone = sine (c.frequency, 0.5f, 24000);

        // The same tone through an echo without band filters serves as the yardstick. Both renders
        // pass the tape filters, so the ratio of their levels leaves just the band filters; at 12
        // kHz the tape low-pass would otherwise hide a gain near 0 dB.
        EchoEngine reference;
        makeStill (reference, 10.0f);
        prepare (reference);
        const auto unfiltered = render (reference, tone, 1.0f, false);

        EchoEngine echo;
        makeStill (echo, 10.0f);
        echo.bandLow = c.low;
        echo.bandMid = c.mid;
        echo.bandTop = c.top;
        echo.updateBandFilters();
        prepare (echo);
        const auto filtered = render (echo, tone, 1.0f, true);

        // Measuring starts at sample 12000, long after the 480-sample delay and the start of the
        // filters.
        const auto gainDb = SignalMeter::decibels (level (filtered, c.frequency, 12000, 12000),
                                                   level (unfiltered, c.frequency, 12000, 12000));
        EXPECT_GE (gainDb, c.minDb);
        EXPECT_LE (gainDb, c.maxDb);
    }
}

TEST (EchoEngine, FilterChangesReachTheRunningEcho)
{
    // Cutoffs changed after prepare, by a setter, by the band logic or by a character copy, must
    // reshape the sound at the next block.
    const auto tone = sine (1000.0, 0.5f, 24000);
    // bandFilters says whether the change concerns the send filters or the tape filter in the
    // loop. The copied character needs it on, because the high-pass it brings works on the
    // filtered send.
    struct Case { const char* what; std::function<void (EchoEngine&)> change; double maxDb; bool bandFilters; };
    // The tape case sets two cutoffs before the next block, and the later one must win. At its own
    // cutoff a second-order low-pass has a gain equal to its q, here 0.6 or about -4.4 dB, against
    // roughly -0.2 dB before, so the drop clears the 2 dB limit.
    const Case cases[] = {
        { "tape low-pass", [] (EchoEngine& e) { e.setTapeLowPass (20000.0f); e.setTapeLowPass (1000.0f); }, -2.0, false },
        { "band logic",    [] (EchoEngine& e) { e.bandMid = false; e.bandTop = false; e.updateBandFilters(); }, -60.0, true },
        { "copied character",
          [] (EchoEngine& e)
          {
              // The source ends with this function, before the next render, so the copied values
              // have to stand on their own. A second-order high-pass at 8000 Hz takes about 36 dB
              // from 1 kHz, beyond the 30 dB asked for.
              EchoEngine source;
              source.setHighPassFrequency (8000.0f);
              source.setHighPassEnabled (true);
              e.copyCharacterFrom (source);
          }, -30.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EchoEngine echo;
        makeStill (echo, 10.0f);
        prepare (echo);
        const auto before = render (echo, tone, 1.0f, c.bandFilters);
        c.change (echo);
        // This render goes on with the same echo, so its first 480 samples still hold the tone
        // from before the change. The measured half begins far behind them, and with no feedback
        // nothing older comes round again.
        const auto after = render (echo, tone, 1.0f, c.bandFilters);

        const auto gainDb = SignalMeter::decibels (level (after, 1000.0, 12000, 12000),
                                                   level (before, 1000.0, 12000, 12000));
        EXPECT_LE (gainDb, c.maxDb);
    }
}

TEST (EchoEngine, CopyCharacterTakesTheToneButKeepsItsOwnTime)
{
    EchoEngine source;
    // These words are assigned directly, which lets values outside their ranges through. The copy
    // has to bring them into range.
    source.mix = 3.0f;
    source.output = -1.0f;
    source.damp = 0.4f;
    source.hpFreq = 9000.0f;
    source.hpOn = true;
    source.wowRate = 9.0f;
    source.wowDepth = 1.5f;
    source.flutterRate = 20.0f;
    source.flutterDepth = 0.3f;
    source.saturation = 7.0f;
    source.setDelayTimeMs (900.0f);
    source.setFeedback (0.9f);
    source.setTapeLowPass (2000.0f);

    EchoEngine echo;
    prepare (echo);
    echo.setDelayTimeMs (500.0f);
    echo.copyCharacterFrom (source);

    // Values out of range arrive at the nearest limit: mix 3 becomes 1, output -1 becomes 0, the
    // high-pass 9000 becomes 8000 and saturation 7 becomes 4. Those within range, such as the
    // damping of 0.4, arrive unchanged.
    EXPECT_EQ (echo.mix.load(), 1.0f);
    EXPECT_EQ (echo.output.load(), 0.0f);
    EXPECT_EQ (echo.damp.load(), 0.4f);
    EXPECT_EQ (echo.hpFreq.load(), 8000.0f);
    EXPECT_TRUE (echo.hpOn.load());
    EXPECT_EQ (echo.wowRate.load(), 3.0f);
    EXPECT_EQ (echo.wowDepth.load(), 1.5f);
    EXPECT_EQ (echo.flutterRate.load(), 15.0f);
    EXPECT_EQ (echo.flutterDepth.load(), 0.3f);
    EXPECT_EQ (echo.saturation.load(), 4.0f);

    // The delay time, the feedback and the tape low-pass stay the receiver's own. The source was
    // given 900 ms, 0.9 and 2000 Hz so that a copy of any of them would show.
    EXPECT_EQ (echo.delayMs.load(), 500.0f);
    EXPECT_EQ (echo.feedback.load(), 0.31f);
    EXPECT_EQ (echo.tapeLPFreq.load(), 4500.0f);
}

TEST (EchoEngine, ResetToDefaultsRestoresTheFactoryStateButNotWowAndFlutter)
{
    EchoEngine echo;
    prepare (echo);
    // Each word is moved away from its default first, since a reset that missed one could not be
    // noticed otherwise.
    echo.setDelayTimeMs (1200.0f);
    echo.setFeedback (1.1f);
    echo.setMix (0.2f);
    echo.setDamping (0.7f);
    echo.output = 0.3f;
    echo.send1 = true;
    echo.bandLow = true;
    echo.bandTop = false;
    echo.setHold (true);
    echo.setSampleAndHold (true);
    echo.enabled = false;
    echo.saturation = 3.0f;
    echo.setTapeLowPass (9000.0f);
    echo.wowRate = 2.5f;
    echo.flutterDepth = 0.4f;

    echo.resetToDefaults();

    EXPECT_EQ (echo.delayMs.load(), 375.0f);
    EXPECT_EQ (echo.delaySamplesTarget.load(), 18000);
    EXPECT_EQ (echo.delaySamplesCurrent.load(), 18000);
    EXPECT_EQ (echo.feedback.load(), 0.31f);
    EXPECT_EQ (echo.mix.load(), 1.0f);
    EXPECT_EQ (echo.damp.load(), 0.0f);
    EXPECT_EQ (echo.output.load(), 1.0f);
    EXPECT_FALSE (echo.send1.load());
    EXPECT_FALSE (echo.bandLow.load());
    EXPECT_TRUE (echo.bandMid.load());
    EXPECT_TRUE (echo.bandTop.load());
    // Low off with mid and top on calls for a high-pass at the lower split and no low-pass, so the
    // reset has to bring the filter words back in line with the band flags, here at 200 Hz.
    EXPECT_TRUE (echo.hpOn.load());
    EXPECT_EQ (echo.hpFreq.load(), 200.0f);
    EXPECT_FALSE (echo.lpOn.load());
    EXPECT_FALSE (echo.hold.load());
    EXPECT_EQ (echo.feedbackGlideSeconds.load(), 2.2f) << "hold was on, so it glides back";
    EXPECT_FALSE (echo.sandHOn.load());
    EXPECT_TRUE (echo.enabled.load());
    EXPECT_EQ (echo.saturation.load(), 1.5f);
    EXPECT_EQ (echo.tapeLPFreq.load(), 4500.0f);
    EXPECT_EQ (echo.sandHRate.load(), 0.1f);
    EXPECT_EQ (echo.sandHDepth.load(), 0.0f);
    // The two words left out of the reset keep the values set above, not their defaults.
    EXPECT_EQ (echo.wowRate.load(), 2.5f);
    EXPECT_EQ (echo.flutterDepth.load(), 0.4f);
}

//==================================================================================================
TEST (EchoEngine, EngagingHoldFadesNewInputOutOverTenMilliseconds)
{
    // An impulse sent k samples after hold engages enters the ring at the fading hold gain,
    // 1 - (k + 1) / 480; from sample 479 on nothing enters at all.
    auto firstEchoPeak = [] (int offset)
    {
        EchoEngine echo;
        makeStill (echo, 200.0f);
        prepare (echo);
        // Hold is engaged before the first block, so the fade begins at sample 0 and the impulse's
        // position in the buffer is its distance from that moment.
        echo.setHold (true);

        juce::AudioBuffer<float> impulse (2, offset + 1);
        impulse.clear();
        impulse.setSample (0, offset, 0.5f);
        impulse.setSample (1, offset, 0.5f);
        // The delay is 200 ms or 9600 samples, so the echo of an impulse at offset k starts at
        // 9600 + k. The window of 1024 samples holds it for offsets up to 600 and ends long before
        // a second repeat could arrive.
        const auto out = render (echo, impulse, 1.0f, false, 9600 + 1024);
        return SignalMeter::peak (out.getReadPointer (0, 9600), 1024);
    };

    const auto first = firstEchoPeak (0);
    // The ratios below divide by this peak, so it must not be near zero.
    ASSERT_GT (first, 0.01);
    for (const auto offset : { 120, 240, 400 })
    {
        SCOPED_TRACE (offset);
        // Dividing by the first peak cancels the wet gain and the filters and leaves the ratio of
        // the two input gains. For offset 240 that is (239 / 480) / (479 / 480), or about 0.499.
        EXPECT_NEAR (firstEchoPeak (offset) / first, (1.0 - (offset + 1) / 480.0) / (1.0 - 1.0 / 480.0), 1.0e-3);
    }
    // At offset 479 the gain is 1 - 480 / 480, exactly zero, so the test can ask for true silence
    // and not merely a small value.
    EXPECT_EQ (firstEchoPeak (479), 0.0);
    EXPECT_EQ (firstEchoPeak (600), 0.0);
}

TEST (EchoEngine, HoldRampsTheFeedbackToOneAndReleaseGlidesItBack)
{
    // A burst exactly one delay long keeps the ring full of tone, so the tone's level one delay
    // after any moment, over its level at that moment, is the feedback then times the loop's tone.
    constexpr int delay = 4800;
    // 480 samples are ten full periods of the 1 kHz tone, short enough to read the gain at one
    // moment of a ramp.
    constexpr int window = 480;
    EchoEngine echo;
    makeStill (echo, 100.0f);
    // Without saturation the loop is linear, so the ratio of two levels is its gain whatever the
    // level.
    echo.saturation = 0.0f;
    prepare (echo);

    const auto burst = sine (1000.0, 0.05f, delay);
    const int length = 5 * (int) rate;
    // This is sample 5120. The burst ended at 4800, so the closing input gate takes nothing from
    // it, and the loop is caught before its first repeat has been written back with the feedback
    // of 0.
    const int holdAt = 10 * blockSize;      // just after the burst's first echo began
    // This is sample 71680, about 1.4 seconds after hold engaged.
    const int releaseAt = 140 * blockSize;  // long after the hold settled
    const auto out = render (echo, burst, 1.0f, false, length, [&] (int start)
    {
        if (start == holdAt)
            echo.setHold (true);
        if (start == releaseAt)
        {
            echo.feedback = 0.31f;  // the word alone, so the release glide stays in charge
            echo.setHold (false);
        }
    });

    auto at = [&] (int centre) { return level (out, 1000.0, centre - window / 2, window); };
    // What is written into the ring at one moment is read one delay later, so the later level
    // divided by the earlier gives the gain that applied when the tone was written.
    auto loopGainAt = [&] (int moment) { return at (moment + delay) / at (moment); };

    // While held, the loop keeps three quarters of the raw repeat and a quarter of the filtered one.
    const auto heldTone = std::abs (0.75 + 0.25 * tapeResponse (1000.0));
    // The ramp to 1 takes 50 ms or 2400 samples, so 3000 samples after engaging it is over. It
    // starts from 0, as makeStill set it, which is why the reading at 1200 samples is half.
    EXPECT_NEAR (loopGainAt (holdAt + 3000), heldTone, 0.01) << "feedback 1 after 50 ms";
    EXPECT_NEAR (loopGainAt (holdAt + 3000 + 8 * delay), heldTone, 0.01) << "and it stays there";
    EXPECT_NEAR (loopGainAt (holdAt + 1200) / heldTone, 0.5, 0.03) << "halfway at 25 ms";

    // Releasing glides back from 1 to 0.31 over 2.2 s; the wet gain leaves 0.85 at once.
    const auto releasedTone = tapeGain (1000.0);
    const auto glide = (int) (2.2 * rate);
    // The glide is linear over 105600 samples, so its midpoint is the mean of both ends, 0.655.
    // The wet gain changed before either reading and cancels out of the ratio.
    EXPECT_NEAR (loopGainAt (releaseAt + glide / 2) / releasedTone, (1.0 + 0.31) / 2.0, 0.03) << "halfway";
    EXPECT_NEAR (loopGainAt (releaseAt + glide + 2400) / releasedTone, 0.31, 0.02) << "after 2.2 s";
}

TEST (EchoEngine, ADisabledEchoLeavesTheBlockAloneAndClearsTheMicDestination)
{
    EchoEngine echo;
    prepare (echo);
    echo.enabled = false;

    const auto input = noise (0.7f, blockSize, 3);
    auto block = input;
    echo.addInput (juce::dsp::AudioBlock<const float> (input), 1.0f, true);
    echo.process (juce::dsp::AudioBlock<float> (block));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * blockSize), 0);

    // The destination is filled with noise first. processInto owns its destination, so when
    // disabled it has to write zeros; leaving old samples there would be heard.
    auto destination = noise (0.7f, blockSize, 4);
    echo.processInto (input, destination, blockSize, 0.8f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (SignalMeter::peak (destination.getReadPointer (ch), blockSize), 0.0);

    // Nothing was stored while disabled: switched on again, the echo stays silent.
    echo.enabled = true;
    // 20000 samples reach past the default delay of 18000, so input stored while the echo was off
    // would come out within this render.
    juce::AudioBuffer<float> silent (2, 20000);
    silent.clear();
    const auto out = render (echo, silent, 1.0f, false);
    EXPECT_EQ (SignalMeter::peak (out.getReadPointer (0), 20000), 0.0);
}

//==================================================================================================
TEST (EchoEngine, MicEchoDelaysItsSourceAndItsRepeatsDecayAtFullSaturation)
{
    // Dividing the clipped repeat by the clipped drive would raise the small-signal loop gain to
    // about 1.2 at saturation 4 and a feedback of 0.3, and these repeats would never die.
    constexpr int delay = 4800;
    EchoEngine echo;
    makeStill (echo, 100.0f);
    // This has to follow makeStill, which sets the feedback to 0.
    echo.setFeedback (0.3f);
    echo.saturation = 4.0f;
    prepare (echo);

    const int length = 3 * (int) rate;
    const auto burst = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.05f, 0 }, 1, delay, rate);
    juce::AudioBuffer<float> out (2, length), destination (2, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        juce::AudioBuffer<float> source (1, n);
        source.clear();
        // The burst is copied until its end: the block starting at 4608 takes the last 192 samples
        // and the rest of it stays silent.
        if (start < delay)
            source.copyFrom (0, 0, burst, 0, start, juce::jmin (n, delay - start));
        echo.processInto (source, destination, n, 0.8f);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, destination, ch, 0, n);
    }

    EXPECT_EQ (SignalMeter::peak (out.getReadPointer (0), delay), 0.0);
    // The first echo fills samples 4800 to 9600. The window takes its middle half, away from the
    // transients at both ends.
    const auto first = level (out, 1000.0, delay + 1200, 2400);
    // The expected level is the output gain 0.8 times the burst's 0.05 times the tape filters'
    // gain at 1 kHz, a little under 0.04.
    EXPECT_NEAR (SignalMeter::decibels (first, 0.8 * 0.05 * tapeGain (1000.0)), 0.0, 0.1)
        << "a one-channel source reaches the left side";
    EXPECT_NEAR (level (out, 1000.0, delay + 1200, 2400, 1), first, 1.0e-6) << "and the right side";

    // The small-signal loop gain is the feedback times the tone filters, as in the main loop.
    const auto second = level (out, 1000.0, 2 * delay + 1200, 2400);
    EXPECT_NEAR (second / first, 0.3 * tapeGain (1000.0), 0.01);
    // Three seconds are 30 delays. At a gain of at most 0.3 a lap, 28 laps shrink the repeat by
    // about 2e-15, so the last delay must be practically silent.
    EXPECT_LT (SignalMeter::peak (out.getReadPointer (0, length - delay), delay), 1.0e-9);
}

TEST (EchoEngine, MicEchoHoldsItsRepeatsAndReleasesThemWithTheGlide)
{
    // The mic echo keeps being fed while held (the mic stays live), so holding must shut the
    // input as well as raise the feedback: a second burst sung into a held loop is not heard.
    constexpr int delay = 4800;
    constexpr int window = 480;
    const int length = 5 * (int) rate;
    const int holdAt = 10 * blockSize;
    const int releaseAt = 300 * blockSize;
    const auto burst = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.05f, 0 }, 1, delay, rate);
    const auto intruder = TestWav::render ({ TestWav::Shape::sine, 2500.0, 0.05f, 0 }, 1, delay, rate);
    // The second burst goes in at sample 20480, when the hold has long settled, and is 2500 Hz so
    // that its level can be told from the held 1 kHz tone.
    const int intruderAt = 40 * blockSize;

    auto renderMic = [&] (bool useHold)
    {
        EchoEngine echo;
        makeStill (echo, 100.0f);
        echo.setFeedback (0.3f);
        echo.saturation = 0.0f;
        prepare (echo);

        juce::AudioBuffer<float> out (2, length), destination (2, blockSize), source (1, blockSize);
        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, length - start);
            if (useHold && start == holdAt)
                echo.setHold (true);
            if (useHold && start == releaseAt)
                echo.setHold (false);

            source.clear();
            // The bursts occupy samples 0 to 4799 and 20480 to 25279. They never overlap, so
            // setting samples is enough and nothing needs adding up.
            for (auto [signal, from] : { std::pair { &burst, 0 }, std::pair { &intruder, intruderAt } })
                for (int i = 0; i < n; ++i)
                    if (start + i >= from && start + i < from + delay)
                        source.setSample (0, i, signal->getSample (0, start + i - from));

            echo.processInto (source, destination, n, 0.8f);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, destination, ch, 0, n);
        }
        return out;
    };

    const auto held = renderMic (true);
    // The same render without hold is the control: it shows that the first burst would have died
    // away and the second would have been echoed, so the difference comes from hold.
    const auto free = renderMic (false);
    auto at = [&] (const juce::AudioBuffer<float>& out, double hz, int centre)
    {
        return level (out, hz, centre - window / 2, window);
    };

    const auto heldTone = std::abs (0.75 + 0.25 * tapeResponse (1000.0));
    const auto settled = holdAt + 3000;
    EXPECT_NEAR (at (held, 1000.0, settled + delay) / at (held, 1000.0, settled), heldTone, 0.01)
        << "feedback 1 after the 50 ms glide";
    // About 30 laps lie between the two readings. Each multiplies the tone by heldTone, which is
    // just under 1, so a small loss is expected and half the level is the limit.
    EXPECT_GT (at (held, 1000.0, releaseAt - 2 * window), 0.5 * at (held, 1000.0, settled))
        << "the loop is still there three seconds later";
    EXPECT_LT (at (free, 1000.0, releaseAt - 2 * window), 1.0e-6) << "without hold it has died away";

    // The reading is centred on the second burst's first echo, which would fill samples 25280 to
    // 30079.
    EXPECT_LT (at (held, 2500.0, intruderAt + delay + delay / 2), 1.0e-4) << "held: new input stays out";
    EXPECT_GT (at (free, 2500.0, intruderAt + delay + delay / 2), 0.01) << "free: it is echoed";

    // Released, the feedback glides back to 0.3 over 2.2 s instead of cutting the loop off.
    const auto glide = (int) (2.2 * rate);
    const auto releasedTone = tapeGain (1000.0);
    const auto midGlide = releaseAt + glide / 2;
    // Halfway through the glide from 1 to 0.3 the feedback is 0.65. Dividing by the tape filters'
    // gain leaves that alone, because the raw part of the held loop is gone after release.
    EXPECT_NEAR (at (held, 1000.0, midGlide + delay) / at (held, 1000.0, midGlide) / releasedTone,
                 (1.0 + 0.3) / 2.0, 0.03);
}

TEST (EchoEngine, SampleAndHoldJumpsWithinItsDepthAndReturnsWhenOff)
{
    EchoEngine echo;
    makeStill (echo, 500.0f);
    echo.setSampleAndHoldRate (20.0f);
    echo.setSampleAndHoldDepth (200.0f);
    echo.setSampleAndHold (true);
    prepare (echo);

    juce::AudioBuffer<float> silent (2, blockSize);
    std::set<int> seen;
    for (int block = 0; block < 200; ++block)
    {
        silent.clear();
        echo.process (juce::dsp::AudioBlock<float> (silent));
        const auto current = echo.delaySamplesCurrent.load();
        // The depth of 200 ms reaches both ways from 500 ms, so the delay stays within 300 to 700
        // ms, or 14400 to 33600 samples.
        EXPECT_GE (current, (int) (0.3 * rate));
        EXPECT_LE (current, (int) (0.7 * rate));
        seen.insert (current);
    }
    EXPECT_GT (seen.size(), 5u) << "it jumps";

    echo.setSampleAndHold (false);
    // Switching the jumps off puts the delay back to 500 ms within the setter; no block runs
    // before the reading.
    EXPECT_EQ (echo.delaySamplesCurrent.load(), 24000);

    // Depth 0: the delay stays at the set time.
    EchoEngine still;
    makeStill (still, 500.0f);
    still.setSampleAndHoldDepth (0.0f);
    still.setSampleAndHold (true);
    prepare (still);
    for (int block = 0; block < 20; ++block)
    {
        still.process (juce::dsp::AudioBlock<float> (silent));
        EXPECT_EQ (still.delaySamplesCurrent.load(), 24000);
    }
}

//==================================================================================================
TEST (EchoEngine, ExtremeSettingsWithLoudNoiseStayFiniteAndUnderTheCeiling)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Each set function runs before prepare, on two fresh echoes, so the extreme values are
    // already there when the filters are first designed and when the first block runs. Words
    // assigned directly skip the limits of the setters and need theirs on the way to use.
    struct Case { const char* what; std::function<void (EchoEngine&)> set; };
    const Case cases[] = {
        { "runaway feedback, hard saturation", [] (EchoEngine& e) { e.setFeedback (1.15f); e.saturation = 4.0f; } },
        { "runaway feedback, no saturation",   [] (EchoEngine& e) { e.setFeedback (1.15f); e.saturation = 0.0f; } },
        { "held at full feedback",             [] (EchoEngine& e) { e.setFeedback (1.15f); e.setHold (true); } },
        { "shortest delay, darkest tape",      [] (EchoEngine& e) { e.setDelayTimeMs (1.0f); e.setTapeLowPass (1000.0f); e.setDamping (1.0f); e.setFeedback (1.15f); } },
        { "fastest, deepest jumps",            [] (EchoEngine& e) { e.setSampleAndHold (true); e.setSampleAndHoldRate (20.0f); e.setSampleAndHoldDepth (500.0f); e.setFeedback (1.0f); } },
        { "wildest tape words",                [inf] (EchoEngine& e) { e.wowRate = 1.0e9f; e.wowDepth = 1.0e9f; e.flutterRate = -5.0f; e.flutterDepth = inf; e.saturation = 1.0e30f; } },
        { "NaN everywhere",
          [nan] (EchoEngine& e)
          {
              // Comparisons with NaN are false, so whether a limit catches one depends on how it
              // is written. These calls make every setter named here face one, and the direct
              // words below carry it past the setters.
              e.setDelayTimeMs (nan); e.setFeedback (nan); e.setFeedbackWithGlide (nan, nan); e.setMix (nan);
              e.setDamping (nan); e.setHighPassFrequency (nan); e.setTapeLowPass (nan);
              e.setSampleAndHoldRate (nan); e.setSampleAndHoldDepth (nan); e.setSampleAndHold (true);
              e.wowRate = nan; e.wowDepth = nan; e.saturation = nan; e.output = nan;
          } },
        { "infinities through the setters",
          [inf] (EchoEngine& e)
          {
              e.setDelayTimeMs (inf); e.setFeedback (inf); e.setFeedbackWithGlide (-inf, inf); e.setMix (inf);
              e.setDamping (inf); e.setHighPassFrequency (-inf); e.setHighPassEnabled (true); e.setTapeLowPass (inf);
              e.setSampleAndHoldRate (inf); e.setSampleAndHoldDepth (inf); e.setSampleAndHold (true);
          } },
        { "all bands off, full mix",           [] (EchoEngine& e) { e.bandMid = false; e.bandTop = false; e.updateBandFilters(); e.setFeedback (1.15f); } },
    };

    const auto ceiling = wetCeiling();
    // Noise at four times full scale drives the loop hard for two seconds, so the bounds are met
    // by the limiting and not by a quiet input.
    const auto loud = noise (4.0f, 2 * (int) rate, 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EchoEngine echo;
        echo.setRandomSeed (5);
        c.set (echo);
        prepare (echo);
        // The render starts from silence, so the ceiling is tested on the wet signal alone.
        const auto out = render (echo, loud, 1.0f, true);
        EXPECT_TRUE (SignalMeter::allFinite (out));
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (SignalMeter::peak (out.getReadPointer (ch), out.getNumSamples()), ceiling);
        EXPECT_TRUE (std::isfinite (echo.outputLevel.load()));

        EchoEngine mic;
        c.set (mic);
        prepare (mic);
        juce::AudioBuffer<float> destination (2, blockSize);
        bool finite = true;
        double highest = 0.0;
        // Only whole blocks are run: 96000 samples give 187 of them, and the last 256 samples are
        // left out.
        for (int start = 0; start + blockSize <= loud.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> source (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                source.copyFrom (ch, 0, loud, ch, start, blockSize);
            mic.processInto (source, destination, blockSize, 0.8f);
            finite = finite && SignalMeter::allFinite (destination);
            for (int ch = 0; ch < 2; ++ch)
                highest = juce::jmax (highest, SignalMeter::peak (destination.getReadPointer (ch), blockSize));
        }
        EXPECT_TRUE (finite);
        // The mic's bound is written out as 1.2 + 0.15, which takes the soft clip's peak as 1,
        // with the same margin for rounding.
        EXPECT_LE (highest, 1.35 + 1.0e-6);
    }
}

TEST (EchoEngine, RendersAtOtherRatesAndBlockShapes)
{
    for (const auto sampleRate : { 22050.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        EchoEngine echo;
        // Nyquist is 11025 Hz here, so this cutoff and the 20 kHz high-pass below cannot be
        // designed as given at that rate and have to be limited first.
        echo.setTapeLowPass (20000.0f);  // above Nyquist at 22.05 kHz
        echo.bandMid = false;
        echo.bandTop = false;
        echo.updateBandFilters();        // a 20 kHz high-pass
        prepare (echo, sampleRate);

        // The echo was prepared for two channels and blocks of 512 but gets one channel and 333
        // samples. 300 such blocks last over a second even at 96 kHz, well past the 375 ms delay,
        // so echoes do come out at each rate.
        juce::AudioBuffer<float> mono (1, 333);
        auto input = noise (0.5f, 333, 9);
        for (int block = 0; block < 300; ++block)
        {
            mono.clear();
            echo.addInput (juce::dsp::AudioBlock<const float> (input).getSingleChannelBlock (0), 1.0f, true);
            echo.process (juce::dsp::AudioBlock<float> (mono));
            ASSERT_TRUE (SignalMeter::allFinite (mono));
            ASSERT_LE (SignalMeter::peak (mono.getReadPointer (0), 333), wetCeiling());
        }
    }
}

//==================================================================================================
TEST (EchoEngine, AudioThreadWorkNeverAllocates)
{
    EchoEngine main, mic;
    prepare (main);
    prepare (mic);
    main.setSampleAndHold (true);
    const auto input = noise (0.5f, blockSize, 11);
    juce::AudioBuffer<float> block (2, blockSize), destination (2, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    block.clear();

    // The guard covers everything from here to the end of the test, so all buffers and both
    // prepare calls have to come before it.
    AllocationGuard guard;
    for (int i = 0; i < 5; ++i)
    {
        // Silence on freshly prepared echoes: the short way over it.
        main.addInput (juce::dsp::AudioBlock<const float> (silence), 0.8f, true);
        main.process (juce::dsp::AudioBlock<float> (block));
        mic.processInto (silence, destination, blockSize, 0.8f);
    }

    for (int i = 0; i < 50; ++i)
    {
        // Message-thread changes that redesign filters, between blocks.
        main.setTapeLowPass (1000.0f + 100.0f * (float) i);
        main.setHighPassFrequency (50.0f * (float) (i + 1));
        main.setHighPassEnabled (true);
        main.setDamping (0.5f);
        main.bandLow = (i % 2) == 0;
        main.updateBandFilters();
        // Hold is on for i from 6 to 9 in each ten, so both its engaging and its release run under
        // the guard.
        main.setHold (i % 10 > 5);

        mic.copyCharacterFrom (main);
        // Two sends go into the same block before one process call, one through the band filters
        // and one around them; they must add up without needing a buffer of their own.
        main.addInput (juce::dsp::AudioBlock<const float> (input), 0.8f, true);
        main.addInput (juce::dsp::AudioBlock<const float> (input), 0.5f, false);
        block.clear();
        main.process (juce::dsp::AudioBlock<float> (block));
        mic.processInto (input, destination, blockSize, 0.8f);
    }
}

TEST (EchoEngine, SettersRacingTheAudioThreadKeepItSound)
{
    EchoEngine echo;
    prepare (echo);
    std::atomic<bool> finished { false };
    // The audio thread only records its verdict here, and the expectation is checked on the main
    // thread after the join.
    std::atomic<bool> sound { true };

    std::thread audio ([&]
    {
        const auto input = noise (0.8f, blockSize, 13);
        juce::AudioBuffer<float> block (2, blockSize);
        for (int i = 0; i < 600; ++i)
        {
            echo.addInput (juce::dsp::AudioBlock<const float> (input), 1.0f, true);
            block.clear();
            echo.process (juce::dsp::AudioBlock<float> (block));
            if (! SignalMeter::allFinite (block))
                sound = false;
        }
        finished = true;
    });

    juce::Random random (17);
    // The setters keep running until the audio thread has done its 600 blocks, so the changes
    // overlap its work from start to end. Filters are redesigned, the delay moves and hold flips
    // while blocks are being rendered.
    while (! finished.load())
    {
        echo.setTapeLowPass (1000.0f + 19000.0f * random.nextFloat());
        echo.setHighPassFrequency (20.0f + 8000.0f * random.nextFloat());
        echo.setDelayTimeMs (2000.0f * random.nextFloat());
        echo.setFeedback (1.15f * random.nextFloat());
        echo.setDamping (random.nextFloat());
        echo.bandLow = random.nextBool();
        echo.bandMid = random.nextBool();
        echo.updateBandFilters();
        echo.setHold (random.nextBool());
    }
    audio.join();
    EXPECT_TRUE (sound.load());
}

//==================================================================================================
TEST (EchoEngine, BlocksOfAnyLengthGiveTheSampleBySampleOutput)
{
    // Blocks of one sample run every step in the order of a single sample; longer blocks run
    // each step over a whole piece, and fall back to that order wherever a read reaches a frame
    // written earlier in the piece (the 1 ms delays, with wow and flutter swinging the read).
    // The mic echo (processInto) takes the same steps, without the send ring's damping and jumps.
    struct Case { const char* name; float delayMs; float feedback; bool sampleAndHold; bool holdHalfway; float damping; };
    const Case cases[] = {
        { "long delay, saturating repeats", 375.0f, 0.9f, false, false, 0.4f },
        { "1 ms delay, reads inside the piece", 1.0f, 0.8f, false, false, 0.0f },
        { "runaway feedback takes the tanh limiter", 20.0f, 1.1f, false, false, 0.0f },
        { "sample and hold jumps", 60.0f, 0.6f, true, false, 0.7f },
        { "hold engaged halfway", 3.0f, 0.7f, false, true, 0.2f },
    };
    // The four lengths are repeated in turn. The last pattern adds up to 232, so its block edges
    // fall at ever different places relative to the delay and the jumps.
    const int blockPatterns[][4] = { { 64, 64, 64, 64 }, { 512, 512, 512, 512 }, { 37, 130, 1, 64 } };
    constexpr int length = 24000;
    auto input = noise (0.7f, length, 31);

    for (const auto mic : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE (mic ? "mic echo" : "echo");
        auto configure = [&c] (EchoEngine& echo)
        {
            echo.setDelayTimeMs (c.delayMs);
            echo.setFeedback (c.feedback);
            echo.setDamping (c.damping);
            echo.wowDepth = 2.0f;
            echo.flutterDepth = 0.5f;
            echo.saturation = 3.0f;
            echo.setSampleAndHold (c.sampleAndHold);
            echo.setSampleAndHoldRate (15.0f);
            echo.setSampleAndHoldDepth (40.0f);
            // Every render builds a new echo with the same seed, so the jumps fall at the same
            // samples whatever the block lengths.
            echo.setRandomSeed (5);
            prepare (echo);
        };

        auto renderInBlocks = [&] (const int* pattern)
        {
            EchoEngine echo;
            configure (echo);
            juce::AudioBuffer<float> out (2, length);
            out.clear();

            for (int start = 0, b = 0; start < length; ++b)
            {
                // A block never crosses the point where hold engages, so that all engage it there.
                constexpr int holdAt = length / 2;
                // With blocks of 64, the one starting at 11968 is cut to 32 samples so that the
                // next starts exactly at 12000. Without the cut the comparison in the hold line
                // would be missed.
                auto n = juce::jmin (pattern[b % 4], length - start);
                if (c.holdHalfway && start < holdAt)
                    n = juce::jmin (n, holdAt - start);
                if (c.holdHalfway && start == holdAt)
                    echo.setHold (true);
                if (mic)
                {
                    // The views need writable pointers to be built, which is why input is not
                    // const; source itself is const, so it goes in read only.
                    float* in[] = { input.getWritePointer (0, start), input.getWritePointer (1, start) };
                    float* wet[] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
                    const juce::AudioBuffer<float> source (in, 2, n);
                    juce::AudioBuffer<float> destination (wet, 2, n);
                    echo.processInto (source, destination, n, 0.8f);
                }
                else
                {
                    echo.addInput (juce::dsp::AudioBlock<const float> (input).getSubBlock ((size_t) start, (size_t) n), 1.0f, false);
                    echo.process (juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, (size_t) n));
                }

                start += n;
            }

            return out;
        };

        const int single[] = { 1, 1, 1, 1 };
        const auto reference = renderInBlocks (single);
        // Two silent renders would agree perfectly, so the reference has to carry a signal.
        ASSERT_GT (SignalMeter::peak (reference.getReadPointer (0), length), 0.05f);

        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE (pattern[0]);
            const auto out = renderInBlocks (pattern);
            auto worst = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));

            // Only the wow and flutter rotors differ: they restart from the true phase each block.
            EXPECT_LT (worst, 1.0e-5f);
        }
    }
}

//==================================================================================================
namespace
{
    /** Two echoes fed alike, one of them never taking the short way over silence, compared
        sample by sample as they go. */
    struct RestComparison
    {
        // A lower rate makes each second of ring fewer samples, which shortens the long silences
        // an echo needs before it rests.
        static constexpr double restRate = 22050.0;

        bool mic;
        int blockSize;
        EchoEngine resting, full;
        juce::AudioBuffer<float> silence, dry, outputs[2];
        int samplesCompared = 0, mismatches = 0, firstMismatch = -1;
        float loudest = 0.0f;

        RestComparison (bool isMic, int block)
            : mic (isMic), blockSize (block), silence (2, block), dry (noise (0.1f, block, 41))
        {
            silence.clear();
            // Both outputs get their size here and are refilled for each block in run, so what one
            // block left never reaches the next comparison.
            for (auto& out : outputs)
                out.setSize (2, block);
            // This is the single difference between the two echoes, so a mismatch can come only
            // from the short way over silence.
            full.restsWhenSilent = false;
        }

        // Settings go through here so that both echoes get the same change between the same two
        // blocks; changing one alone would make them drift apart.
        template <typename Change>
        void change (Change&& apply)
        {
            apply (resting);
            apply (full);
        }

        /** One block of `input` from `start` (silence with none), through both echoes. */
        void run (const juce::AudioBuffer<float>* input, int start = 0)
        {
            EchoEngine* echoes[] = { &resting, &full };

            for (int e = 0; e < 2; ++e)
            {
                auto& echo = *echoes[e];
                auto& out = outputs[e];
                const auto& source = input != nullptr ? *input : silence;
                // The silence buffer is one block long, so without an input the offset must be 0
                // whatever start says.
                const auto offset = input != nullptr ? start : 0;

                if (mic)
                {
                    // A destination that held something shows a short way that forgot to write it.
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 0.25f, blockSize);
                    const float* in[] = { source.getReadPointer (0, offset), source.getReadPointer (1, offset) };
                    // The buffer type takes non-const pointers even for a view that is only read,
                    // hence the cast; the view is const, and processInto takes it as its source.
                    const juce::AudioBuffer<float> view (const_cast<float**> (in), 2, blockSize);
                    echo.processInto (view, out, blockSize, 0.8f);
                }
                else
                {
                    // The echo adds to a block that already carries the dry mix.
                    out.makeCopyOf (dry, true);
                    echo.addInput (juce::dsp::AudioBlock<const float> (source).getSubBlock ((size_t) offset, (size_t) blockSize),
                                   1.0f, true);
                    // The check sits between the send and process because the send itself must end
                    // the rest. If the flag lasted until process, the new signal could be skipped.
                    if (input != nullptr && e == 0)
                        EXPECT_FALSE (echo.isResting()) << "a send with signal ends the rest at once";
                    echo.process (juce::dsp::AudioBlock<float> (out));
                }
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto a = outputs[0].getSample (ch, i), b = outputs[1].getSample (ch, i);
                    // The counter is raised on every difference, but the position is kept only for
                    // the first one found, scanning channel 0 before channel 1 in each block. The
                    // comparison is exact, with no tolerance.
                    if (a != b && mismatches++ == 0)
                        firstMismatch = samplesCompared + i;
                    loudest = juce::jmax (loudest, std::abs (a));
                }

            samplesCompared += blockSize;
        }

        // The cast applies to the product, and the division then drops any part block: 3 seconds
        // are 66150 samples, or 129 blocks of 512.
        int secondsToBlocks (double seconds) const { return (int) (seconds * restRate) / blockSize; }
    };
}

TEST (EchoEngine, ARestingEchoGivesTheFullPathsSamplesThroughSilenceAndChangesMadeDuringIt)
{
    // The changes during the silence move what keeps moving without a signal: the delay glide,
    // a feedback glide, hold and its release, the wow and flutter phases, the mix and the jumps.
    // Damping and the band high-pass go off under signal and come back on in the silence, still
    // holding their tails, which the short way must not skip.
    struct Case { const char* name; bool mic; int block; bool sampleAndHold; };
    const Case cases[] = {
        { "echo, gliding delay", false, 512, false },
        { "echo, jumps, blocks across pieces", false, 300, true },
        { "mic echo", true, 512, false },
        { "mic echo, blocks across pieces", true, 100, false },
    };

    juce::ScopedNoDenormals noDenormals;  // as on the audio thread, where tails reach exact zero
    const auto signal = noise (0.5f, (int) RestComparison::restRate, 43);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RestComparison run (c.mic, c.block);
        run.change ([&c] (EchoEngine& echo)
        {
            echo.setDelayTimeMs (60.0f);
            echo.setFeedback (0.4f);
            echo.setDamping (0.5f);
            echo.setHighPassFrequency (300.0f);
            echo.setHighPassEnabled (true);
            echo.setSampleAndHold (c.sampleAndHold);
            echo.setSampleAndHoldRate (6.0f);
            echo.setSampleAndHoldDepth (30.0f);
            echo.setRandomSeed (3);
            prepare (echo, RestComparison::restRate);
        });

        // Whole blocks only, since run reads a full block from its start: 22050 samples give 43
        // blocks of 512.
        const auto signalBlocks = signal.getNumSamples() / c.block;
        for (int b = 0; b < signalBlocks; ++b)
        {
            // Two blocks with signal still follow this change, so both filters stop while they
            // hold recent samples, and silence begins only afterwards.
            if (b == signalBlocks - 2)
                run.change ([] (EchoEngine& echo) { echo.setDamping (0.0f); echo.setHighPassEnabled (false); });
            run.run (&signal, b * c.block);
        }

        int silentBlocks = 0;
        // The wait ends as soon as the echo rests, or after 60 seconds so that an echo that never
        // rests fails the test and does not hang it.
        for (; ! run.resting.isResting() && silentBlocks < run.secondsToBlocks (60.0); ++silentBlocks)
            run.run (nullptr);

        ASSERT_TRUE (run.resting.isResting()) << "no rest after " << silentBlocks << " silent blocks";
        // Resting early would drop sound still stored in the ring, where a longer delay could
        // reach it, so at least 4 seconds of silence must have passed, 172 blocks of 512.
        EXPECT_GT (silentBlocks, run.secondsToBlocks (4.0)) << "rested before a lap of the ring went silent";
        EXPECT_FALSE (run.full.isResting());

        const auto restBlocks = run.secondsToBlocks (3.0);
        for (int b = 0; b < restBlocks; ++b)
        {
            if (b == 2)
                run.change ([] (EchoEngine& echo)
                {
                    echo.setDelayTimeMs (140.0f);
                    echo.setFeedbackWithGlide (0.7f, 1.5f);
                    echo.wowRate = 2.5f;
                    echo.wowDepth = 2.0f;
                    echo.flutterRate = 11.0f;
                    echo.flutterDepth = 0.5f;
                });
            if (b == 6)  run.change ([] (EchoEngine& echo) { echo.setHold (true); echo.setMix (0.6f); });
            if (b == 12) run.change ([] (EchoEngine& echo) { echo.setHold (false); echo.setSampleAndHoldRate (13.0f); });
            // Damping and the high-pass return separately, 16 and 8 blocks before the end, so each
            // filter's leftover tail is heard by itself and before the signal comes back.
            if (b == restBlocks - 16) run.change ([] (EchoEngine& echo) { echo.setDamping (0.5f); });
            if (b == restBlocks - 8)  run.change ([] (EchoEngine& echo) { echo.setHighPassEnabled (true); });
            run.run (nullptr);
        }

        // The returning signal makes state that moved silently audible: a delay, gain or phase
        // that the short way carried forward wrongly shows as a mismatch from this sample on.
        const auto before = run.samplesCompared;
        for (int b = 0; b < signalBlocks / 2; ++b)
            run.run (&signal, b * c.block);
        if (c.mic)
            EXPECT_FALSE (run.resting.isResting()) << "mic input ends the rest at once";
        // A further 1.5 seconds of silence compares the echoes of that signal as they die away.
        for (int b = 0; b < run.secondsToBlocks (1.5); ++b)
            run.run (nullptr);

        EXPECT_EQ (run.mismatches, 0) << "first at sample " << run.firstMismatch << " of " << run.samplesCompared
                                      << " (signal again from " << before << ")";
        // The dry noise has an amplitude of 0.1, so a peak above 0.2 shows that echoes were really
        // part of what was compared.
        EXPECT_GT (run.loudest, 0.2f);
    }
}

TEST (EchoEngine, ASendLeftOpenOnSilenceThroughBothBandFiltersStillComesToRest)
{
    // The deck's send stays on after it stops: the band filters keep running on its silence, and
    // the echo rests only once their tails are gone as well as the ring's.
    juce::ScopedNoDenormals noDenormals;
    EchoEngine echo;
    echo.bandLow = false;
    echo.bandMid = true;
    echo.bandTop = false;
    // Mid alone turns on both band filters. The high-pass is then lowered to 30 Hz, which gives it
    // a long tail on silence; the assertion below makes sure that left both filters on.
    echo.updateBandFilters();
    echo.setHighPassFrequency (30.0f);
    ASSERT_TRUE (echo.hpOn.load() && echo.lpOn.load());
    prepare (echo, RestComparison::restRate);

    const auto signal = noise (0.5f, blockSize, 47);
    juce::AudioBuffer<float> silence (2, blockSize), out (2, blockSize);
    silence.clear();
    int blocks = 0;

    // The first 40 blocks carry noise and run whatever isResting says, since a fresh echo may rest
    // from the start. The cap of 3000 blocks is about 70 seconds at this rate.
    for (; blocks < 3000 && (blocks < 40 || ! echo.isResting()); ++blocks)
    {
        // The send goes on with silence and the filters in use, so the echo has to recognise the
        // end of the filter tails while it is still being fed.
        echo.addInput (juce::dsp::AudioBlock<const float> (blocks < 40 ? signal : silence), 1.0f, true);
        out.clear();
        echo.process (juce::dsp::AudioBlock<float> (out));
    }

    EXPECT_TRUE (echo.isResting()) << "after " << blocks << " blocks";
}
