/*
 * Runs generated audio through a four-band crossover and checks the result by level, by spectrum
 * or bit for bit. A test prepares the crossover in standard or linear-phase mode, sets splits,
 * gains, kills or solos, and then sends a buffer through in blocks, which are overwritten in
 * place. Three paths are told apart: a bypass that leaves the samples alone, a split path and a
 * delayed linear-phase path. Further tests cover odd setter values, meters, allocations during
 * processing and the resting state over silence.
 */
#include "engine/dsp/CrossoverProcessor.h"
#include "RestComparison.h"

#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    enum class Mode { standard, linearPhase };

    // The mode is written before prepare, so the crossover already knows its path when it is
    // prepared. It is prepared for two channels even where a test later sends in a mono block.
    void prepare (CrossoverProcessor& crossover, Mode mode, int maxBlock = blockSize)
    {
        crossover.firMode = mode == Mode::linearPhase;
        crossover.prepare ({ rate, (juce::uint32) maxBlock, 2 });
    }

    // Overwrites the buffer with the output, so callers that compare keep a copy of the input. The
    // last block is shorter when the length is no multiple of size: 12000 samples in blocks of
    // 1000 fit exactly, in blocks of 37 they leave 12.
    void processInBlocks (CrossoverProcessor& crossover, juce::AudioBuffer<float>& audio, int size = blockSize)
    {
        for (int start = 0; start < audio.getNumSamples(); start += size)
        {
            const auto n = juce::jmin (size, audio.getNumSamples() - start);
            crossover.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n));
        }
    }

    juce::AudioBuffer<float> noise (int channels, int samples, int seed = 11)
    {
        return makeNoise (channels, samples, 0.5f, seed);
    }


    /** Gain in dB of a sine through the crossover, measured on both channels after the start. */
    double sineGainDb (CrossoverProcessor& crossover, double frequency)
    {
        // Two seconds of sine at an amplitude of 0.5. The level is taken from sample 48000 on,
        // after one second, so that the start-up of the filters does not count, and it is related
        // to 0.5, which makes 0 dB mean unchanged.
        auto audio = TestWav::render ({ TestWav::Shape::sine, frequency, 0.5f }, 2, 96000, rate);
        processInBlocks (crossover, audio);
        // Ends up as the level of the louder channel, so an upper limit checked against it holds
        // for both.
        double worst = -1000.0;

        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, SignalMeter::decibels (SignalMeter::toneLevel (audio, ch, frequency, rate, 48000), 0.5));

        return worst;
    }

    /** Magnitude response in dB of the crossover over 20 Hz..20 kHz, from its impulse response. */
    std::vector<std::pair<double, double>> magnitudeResponse (CrossoverProcessor& crossover)
    {
        // 32768 samples put the bins 48000 / 32768 = about 1.46 Hz apart, fine enough to resolve
        // the low splits. The first bin inside the range is 14, at about 20.5 Hz.
        constexpr int order = 15;
        constexpr int length = 1 << order;
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        // A single sample of 1 has a flat spectrum at 0 dB, so the magnitudes read below are
        // directly the gain of the crossover. Both channels get the impulse, but the left one
        // alone is analysed.
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        processInBlocks (crossover, impulse);

        // The transform works in place and needs room for twice its length; the samples fill the
        // first half.
        std::vector<float> spectrum ((size_t) length * 2, 0.0f);
        std::copy (impulse.getReadPointer (0), impulse.getReadPointer (0) + length, spectrum.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());

        std::vector<std::pair<double, double>> response;

        for (int bin = 1; bin < length / 2; ++bin)
        {
            const auto frequency = bin * rate / length;

            if (frequency >= 20.0 && frequency <= 20000.0)
                response.emplace_back (frequency, SignalMeter::decibels (spectrum[(size_t) bin]));
        }

        return response;
    }
}

TEST (CrossoverProcessor, StandardModeLeavesTheBlockBitExactWhileNothingIsKilledSoloedOrBoosted)
{
    // Gains within 0.05 dB of zero still count as flat and must take the bypass. Running the bands
    // through filters, even at unity, would change bits. The next test uses 0.1 dB to get past
    // this tolerance.
    for (auto gainDb : { 0.0f, 0.05f, -0.05f, 0.02f })
    {
        CrossoverProcessor crossover;
        prepare (crossover, Mode::standard);

        for (int band = 0; band < CrossoverProcessor::numBands; ++band)
            crossover.setBandGainDb (band, gainDb);

        const auto input = noise (2, 16384);
        auto audio = input;
        processInBlocks (crossover, audio);
        EXPECT_TRUE (bitIdentical (audio, input)) << gainDb << " dB";
    }
}

TEST (CrossoverProcessor, SplitPathSumsFlatAndAKillLeavesNoDipAtTheSplits)
{
    using Splits = std::array<float, 3>;
    // fromHz and toHz limit the check to the part that should be flat. With SUB killed it starts
    // at 1000 Hz and so crosses the split at 4500 Hz; with HIGH killed it ends at 900 Hz and
    // crosses those at 90 and 200 Hz.
    struct Case
    {
        const char* name;
        Splits splits;
        std::function<void (CrossoverProcessor&)> setUp;
        double fromHz, toHz, expectedDb;
    };

    // A boost of 0.1 dB on every band selects the split path without a kill or solo.
    const auto boostAll = [] (CrossoverProcessor& c)
    {
        for (int band = 0; band < CrossoverProcessor::numBands; ++band)
            c.setBandGainDb (band, 0.1f);
    };

    const Case cases[] = {
        { "all bands +0.1 dB", { 90.0f, 200.0f, 4500.0f }, boostAll, 20.0, 20000.0, 0.1 },
        { "all bands +0.1 dB, other splits", { 40.0f, 1000.0f, 12000.0f }, boostAll, 20.0, 20000.0, 0.1 },
        { "SUB killed", { 90.0f, 200.0f, 4500.0f }, [] (CrossoverProcessor& c) { c.setKill (0, true); }, 1000.0, 20000.0, 0.0 },
        { "HIGH killed", { 90.0f, 200.0f, 4500.0f }, [] (CrossoverProcessor& c) { c.setKill (3, true); }, 20.0, 900.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        CrossoverProcessor crossover;
        prepare (crossover, Mode::standard);

        for (int i = 0; i < 3; ++i)
            crossover.setSplitFrequency (i, c.splits[(size_t) i]);

        c.setUp (crossover);

        // One bin out of tolerance ends the test at once, which avoids thousands of messages from
        // a single bad response.
        for (const auto& [frequency, db] : magnitudeResponse (crossover))
            if (frequency >= c.fromHz && frequency <= c.toHz)
                ASSERT_NEAR (db, c.expectedDb, 0.5) << frequency << " Hz, " << c.name;
    }
}

TEST (CrossoverProcessor, KillsSolosAndGainsShapeTheBands)
{
    struct Case
    {
        const char* name;
        std::function<void (CrossoverProcessor&)> setUp;
        double frequency;
        double minDb, maxDb;
    };

    // Both helpers return a setter that holds its own copy of band, so it stays valid after the
    // helper has returned.
    const auto solo = [] (int band) { return [band] (CrossoverProcessor& c) { c.setSolo (band, true); }; };
    const auto kill = [] (int band) { return [band] (CrossoverProcessor& c) { c.setKill (band, true); }; };

    // A minDb of -1000 means that there is no lower limit, as for bands that should be silent. The
    // solo cases also fix the precedence: a solo silences the other bands, several solos add up,
    // and a kill wins over a solo on the same band.
    const Case cases[] = {
        { "solo SUB passes 50 Hz", solo (CrossoverProcessor::sub), 50.0, -1.5, 0.5 },
        { "solo SUB rejects 1 kHz", solo (CrossoverProcessor::sub), 1000.0, -1000.0, -60.0 },
        { "kill MID cuts 1 kHz", kill (CrossoverProcessor::mid), 1000.0, -1000.0, -40.0 },
        { "kill MID keeps 50 Hz", kill (CrossoverProcessor::mid), 50.0, -0.5, 0.5 },
        { "kill HIGH cuts 12 kHz", kill (CrossoverProcessor::high), 12000.0, -1000.0, -40.0 },
        { "two solos pass both bands", [] (CrossoverProcessor& c) { c.setSolo (0, true); c.setSolo (3, true); }, 12000.0, -0.5, 0.5 },
        { "a soloed band that is killed stays silent",
          [] (CrossoverProcessor& c) { c.setSolo (0, true); c.setKill (0, true); }, 50.0, -1000.0, -60.0 },
        { "-6 dB on MID at 1 kHz", [] (CrossoverProcessor& c) { c.setBandGainDb (2, -6.0f); }, 1000.0, -6.5, -5.5 },
    };

    // Each case runs in both modes on a fresh crossover. The skip in linear-phase mode drops the
    // two cases in which 50 Hz must pass; the soloed and killed SUB has a maxDb of -60 and is
    // still checked.
    for (auto mode : { Mode::standard, Mode::linearPhase })
        for (const auto& c : cases)
        {
            // The linear-phase kernels are too short for the steep SUB edge at 50 Hz.
            if (mode == Mode::linearPhase && c.frequency == 50.0 && c.maxDb > -1.0)
                continue;

            CrossoverProcessor crossover;
            prepare (crossover, mode);
            c.setUp (crossover);
            const auto db = sineGainDb (crossover, c.frequency);
            EXPECT_GE (db, c.minDb) << c.name << (mode == Mode::standard ? " (IIR)" : " (FIR)");
            EXPECT_LE (db, c.maxDb) << c.name << (mode == Mode::standard ? " (IIR)" : " (FIR)");
        }
}

TEST (CrossoverProcessor, AllKillsGiveSilenceAndAGainOfMinus23Point5EqualsAKill)
{
    for (auto mode : { Mode::standard, Mode::linearPhase })
    {
        CrossoverProcessor allKilled;
        prepare (allKilled, mode);

        for (int band = 0; band < CrossoverProcessor::numBands; ++band)
            allKilled.setKill (band, true);

        auto audio = noise (2, 16384);
        processInBlocks (allKilled, audio);
        // Exactly zero from the first sample on: kills set before the first block apply at once,
        // with no fade-out to hear.
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);

        for (int band = 0; band < CrossoverProcessor::numBands; ++band)
        {
            CrossoverProcessor killed, turnedDown;
            prepare (killed, mode);
            prepare (turnedDown, mode);
            killed.setKill (band, true);
            // As a plain gain, -23.5 dB would leave a factor of about 0.067. Matching the killed
            // crossover bit for bit shows that this setting removes the band altogether.
            turnedDown.setBandGainDb (band, -23.5f);

            auto a = noise (2, 16384);
            auto b = a;
            processInBlocks (killed, a);
            processInBlocks (turnedDown, b);
            EXPECT_TRUE (bitIdentical (a, b)) << "band " << band;
        }
    }
}

TEST (CrossoverProcessor, EngagingAKillAfterALongBypassDoesNotFadeTheMixInFromSilence)
{
    CrossoverProcessor crossover;
    prepare (crossover, Mode::standard);

    // Small blocks let the stored gains decay for many blocks in little audio.
    auto steady = TestWav::render ({ TestWav::Shape::dc, 0.0, 0.5f }, 2, 16 * 20000, rate);
    // 20000 blocks of 16 samples pass in bypass, about 6.7 seconds of audio.
    processInBlocks (crossover, steady, 16);

    // The constant signal lies in SUB, so killing HIGH should leave its level alone. What is
    // tested is the change from bypass to the split path.
    crossover.setKill (CrossoverProcessor::high, true);
    auto firstSamples = TestWav::render ({ TestWav::Shape::dc, 0.0, 0.5f }, 2, 16, rate);
    crossover.process (juce::dsp::AudioBlock<float> (firstSamples));

    // A steady 0.5 has an RMS of 0.5. The limit of 0.3 leaves room for the filters to settle, but
    // a fade from silence over these 16 samples would stay below it.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (SignalMeter::rms (firstSamples.getReadPointer (ch), 16), 0.3) << "channel " << ch;
}

TEST (CrossoverProcessor, LinearPhaseModeAtUnityDelaysTheInputBy511Samples)
{
    // Besides equal sizes, this covers blocks far longer than the prepared maximum (1000 against
    // 256) and short ones that do not divide it (37 against 480). The delay has to be the same for
    // all.
    struct Case { int maxBlock; int processBlock; };

    for (auto c : { Case { 512, 512 }, Case { 256, 1000 }, Case { 480, 37 } })
    {
        CrossoverProcessor crossover;
        prepare (crossover, Mode::linearPhase, c.maxBlock);
        const auto input = noise (2, 12000);
        auto audio = input;
        processInBlocks (crossover, audio, c.processBlock);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                // The output starts with 511 zeros; after that, sample 600 for example must equal
                // input sample 89. A small tolerance is allowed, as filtering does not return the
                // exact bits.
                const auto expected = i < CrossoverProcessor::firDelay ? 0.0f : input.getSample (ch, i - CrossoverProcessor::firDelay);
                ASSERT_NEAR (audio.getSample (ch, i), expected, 1.0e-6) << "sample " << i << " blocks " << c.processBlock;
            }
    }
}

TEST (CrossoverProcessor, MovedSplitReachesTheLinearPhasePathWithoutAllocating)
{
    CrossoverProcessor crossover;
    prepare (crossover, Mode::linearPhase);
    crossover.setKill (CrossoverProcessor::mid, true);

    // Sends eight blocks of a 1 kHz sine through and returns its level in the second half, from
    // sample 2048 on, so that the first half can absorb the delay and the start of the tone.
    const auto toneLevelDb = [&]
    {
        auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 8 * blockSize, rate);
        int allocations = 0;

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            // Lives for one process call, which keeps the allocations of the rendering outside the
            // count. Frees are counted too, since dropping an old kernel here would be as
            // unwelcome as creating one.
            AllocationGuard guard (AllocationGuard::OnExit::justCount);
            crossover.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, blockSize));
            allocations += guard.allocations() + guard.deallocations();
        }

        EXPECT_EQ (allocations, 0);
        return SignalMeter::decibels (SignalMeter::toneLevel (audio, 0, 1000.0, rate, 4 * blockSize), 0.5);
    };

    EXPECT_LT (toneLevelDb(), -40.0) << "1 kHz lies in MID";

    // Above split 1, 1 kHz falls into BASS; the new kernels come in from the loader thread.
    crossover.setSplitFrequency (1, 3000.0f);
    crossover.setSplitFrequency (2, 8000.0f);
    // Starts far below the target so that the loop runs at least once.
    double level = -1000.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    // Audio has to keep flowing while the kernels are awaited, so each round processes another
    // eight blocks and then sleeps briefly. The deadline turns a kernel that does not arrive into
    // a failed level check instead of an endless loop.
    while (level < -1.0 && std::chrono::steady_clock::now() < deadline)
    {
        level = toneLevelDb();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_NEAR (level, 0.0, 1.0);
}

TEST (CrossoverProcessor, SplitsAreClampedAndABadIndexChangesNothing)
{
    CrossoverProcessor crossover;
    prepare (crossover, Mode::standard);

    // Values outside 20 Hz to 20 kHz end at the nearer limit: 10 becomes 20 and 30000 becomes
    // 20000. Split 1 is left alone and still reads 200.
    crossover.setSplitFrequency (0, 10.0f);
    crossover.setSplitFrequency (2, 30000.0f);
    EXPECT_EQ (crossover.getSplitFrequency (0), 20.0f);
    EXPECT_EQ (crossover.getSplitFrequency (1), 200.0f);
    EXPECT_EQ (crossover.getSplitFrequency (2), 20000.0f);

    crossover.setSplitFrequency (3, 500.0f);
    crossover.setSplitFrequency (-1, 500.0f);
    // NaN cannot be clamped to a meaningful limit, so the old value of 200 has to stay. Reading a
    // split that does not exist gives 0.
    crossover.setSplitFrequency (1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (crossover.getSplitFrequency (0), 20.0f);
    EXPECT_EQ (crossover.getSplitFrequency (1), 200.0f);
    EXPECT_EQ (crossover.getSplitFrequency (2), 20000.0f);
    EXPECT_EQ (crossover.getSplitFrequency (3), 0.0f);

    crossover.setBandGainDb (4, -30.0f);
    crossover.setKill (-1, true);
    crossover.setSolo (7, true);
    // Had one of these three calls reached a real band, the crossover would have left its bypass
    // and the noise would no longer match bit for bit.
    const auto input = noise (2, 4096);
    auto audio = input;
    processInBlocks (crossover, audio);
    EXPECT_TRUE (bitIdentical (audio, input)) << "setters for bands outside 0..3 are ignored";
}

TEST (CrossoverProcessor, NoSetterValueMakesTheOutputNonFinite)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { nan, inf, -inf, -1.0e30f, 1.0e30f, -100.0f, 0.0f, 1.0e-30f, 24.0f };

    for (auto mode : { Mode::standard, Mode::linearPhase })
        for (auto value : values)
        {
            CrossoverProcessor crossover;
            prepare (crossover, mode);

            // All splits receive the same value, so they do not come in rising order either.
            for (int i = 0; i < CrossoverProcessor::numSplits; ++i)
                crossover.setSplitFrequency (i, value);

            // Band 1 stays at +3 dB, which keeps the crossover out of the bypass for values such
            // as 0 and leaves a band sounding when the others are turned fully down.
            for (int band = 0; band < CrossoverProcessor::numBands; ++band)
                crossover.setBandGainDb (band, band == 1 ? 3.0f : value);

            auto audio = noise (2, 8192);
            processInBlocks (crossover, audio);
            EXPECT_TRUE (SignalMeter::allFinite (audio)) << value;

            // The meters are checked as well, because a non-finite level could stay in their
            // falling value after the audio has recovered.
            for (int band = 0; band < CrossoverProcessor::numBands; ++band)
                EXPECT_TRUE (std::isfinite (crossover.getBandLevel (band))) << value;
        }
}

TEST (CrossoverProcessor, BandMetersShowTheBlockPeakAndFallWhenSilenced)
{
    CrossoverProcessor crossover;
    prepare (crossover, Mode::standard);
    auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 4 * blockSize, rate);
    crossover.setKill (CrossoverProcessor::sub, true);
    processInBlocks (crossover, audio);

    // Peak of the last of the four output blocks, the one the meters were updated with most
    // recently.
    const auto peak = audio.getMagnitude (3 * blockSize, blockSize);
    // MID and HIGH read the same although the tone is at 1 kHz: a sounding band shows the peak of
    // the whole output block, not its own share.
    EXPECT_FLOAT_EQ (crossover.getBandLevel (CrossoverProcessor::mid), peak);
    EXPECT_FLOAT_EQ (crossover.getBandLevel (CrossoverProcessor::high), peak);
    EXPECT_EQ (crossover.getBandLevel (CrossoverProcessor::sub), 0.0f) << "killed from the start";

    crossover.setKill (CrossoverProcessor::sub, false);
    crossover.setKill (CrossoverProcessor::mid, true);
    // Processes the output of the first pass again, now with MID killed. The four blocks must pull
    // the MID meter down by more than one step of 0.85.
    processInBlocks (crossover, audio);
    const auto falling = crossover.getBandLevel (CrossoverProcessor::mid);
    EXPECT_LT (falling, peak * 0.85f);

    // One further block multiplies the level by exactly 0.85, so a reading of 0.4 would become
    // 0.34.
    crossover.process (juce::dsp::AudioBlock<float> (audio).getSubBlock (0, blockSize));
    EXPECT_FLOAT_EQ (crossover.getBandLevel (CrossoverProcessor::mid), falling * 0.85f);
    EXPECT_GT (crossover.getBandLevel (CrossoverProcessor::sub), 0.0f) << "SUB sounds again";
}

TEST (CrossoverProcessor, ProcessNeverAllocatesInAnyPath)
{
    CrossoverProcessor crossover;
    prepare (crossover, Mode::standard);
    // The same block goes round 300 times, each output being the next input.
    auto audio = noise (2, blockSize);

    for (int block = 0; block < 300; ++block)
    {
        // Bypass, split path and linear-phase path in turn, with coefficients and kernels changing.
        crossover.firMode = (block / 50) % 3 == 2;
        // The path changes every 50 blocks and repeats after 150: blocks 0 to 49 have neither a
        // kill nor the linear-phase mode, 50 to 99 kill MID, 100 to 149 use the kernels. The gain
        // below lifts SUB in every seventh block, which also interrupts the bypass of the first
        // stretch.
        crossover.setKill (2, (block / 50) % 3 == 1);
        crossover.setBandGainDb (0, (block % 7 == 0) ? 2.0f : 0.0f);

        if (block % 20 == 0)
            crossover.setSplitFrequency (block % 3, 100.0f + (float) block * 10.0f);

        if (block % 60 == 0)
            crossover.resetFilterStates();

        {
            // Covers process alone; the setters and the filter reset above are outside the guard.
            AllocationGuard guard;
            crossover.process (juce::dsp::AudioBlock<float> (audio));
        }

        // Gives the loader thread time between blocks, so that new kernels can arrive while the
        // test is still running.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_TRUE (SignalMeter::allFinite (audio));
}

TEST (CrossoverProcessor, LinearPhaseRestsOverSilenceAndMatchesTheFullPathSampleForSample)
{
    // Over the silence: a gain glide and a kill, a mode switch away and back (which clears the
    // filters), and moved splits whose kernel fade is still running when the sound returns, on
    // a sample that ends a block.
    struct Case { int maxBlock; int block; int channels; };
    // Positions in samples. The silence runs from 12000 to 36000, and the split moves at 35000,
    // about 21 ms before the sound returns at 48 kHz.
    constexpr int signalEnd = 12000, glideAt = 16000, iirAt = 24000, firAt = 26000, splitAt = 35000;
    // In blocks of 37, sample 36000 is the last one of the block that starts at 35964, so the
    // resting crossover must notice a single sounding sample at the very end.
    constexpr int signalAgain = 36000, total = 44000;

    for (auto c : { Case { 512, 512, 2 }, Case { 480, 37, 2 }, Case { 512, 512, 1 } })
    {
        SCOPED_TRACE (c.block);
        CrossoverProcessor resting, full;
        // This one has to compute throughout and serves as the reference for the crossover that
        // may rest.
        full.setRestAllowed (false);

        for (auto* crossover : { &resting, &full })
            prepare (*crossover, Mode::linearPhase, c.maxBlock);

        auto input = noise (c.channels, total, 29);

        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::clear (input.getWritePointer (ch, signalEnd), signalAgain - signalEnd);

        juce::AudioBuffer<float> outputs[] { input, input };
        bool restedBeforeTheSound = false;

        // The callbacks move the controls, process one crossover's block and compare the meters.
        // The wrapper ends the test when an ASSERT inside them fails, which by itself would leave
        // just the inner function.
        ASSERT_NO_FATAL_FAILURE (restedBeforeTheSound = compareRestWithFullPath (
            resting, full, { { c.block }, signalAgain, total },
            [&] (int start, int n)
            {
                for (auto* crossover : { &resting, &full })
                {
                    // True for the one block that contains the sample, whatever the block size:
                    // with 512 it is the block from 15872 to 16383. Both crossovers get the change
                    // at the same block start, without which their outputs could not match.
                    if (start <= glideAt && glideAt < start + n)
                    {
                        crossover->setBandGainDb (CrossoverProcessor::bass, -6.0f);
                        crossover->setKill (CrossoverProcessor::mid, true);
                    }

                    if (start <= iirAt && iirAt < start + n)
                        crossover->firMode = false;

                    if (start <= firAt && firAt < start + n)
                        crossover->firMode = true;

                    if (start <= splitAt && splitAt < start + n)
                        crossover->setSplitFrequency (1, 1200.0f);
                }
            },
            [&] (CrossoverProcessor& crossover, int b, int start, int n)
            {
                crossover.process (juce::dsp::AudioBlock<float> (outputs[b]).getSubBlock ((size_t) start, (size_t) n));
            },
            [&] (int start, int)
            {
                for (int band = 0; band < CrossoverProcessor::numBands; ++band)
                    ASSERT_EQ (resting.getBandLevel (band), full.getBandLevel (band)) << "band " << band << " at " << start;
            }));

        // Without a rest the comparison would merely set two full computations side by side and
        // prove nothing.
        EXPECT_TRUE (restedBeforeTheSound) << "through the mode switch and the new kernels";

        // Compared without tolerance, though ASSERT_EQ takes 0.0 and -0.0 as equal.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}
