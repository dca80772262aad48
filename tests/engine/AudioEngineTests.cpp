/*
 * Checks what the engine holds after construction, what each prepareToPlay resets or keeps, and
 * how its output, meters and gain ramp behave over rendered blocks. The fixture supplies an engine
 * that is already prepared at its rate and block size, so tests can read prepared state at once or
 * prepare again to act out a device restart. Most set engine members directly, render, then read
 * the members back. The radio levelling rule is also stepped by itself, without an engine, one
 * peak per block.
 */
#include "EngineFixture.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

namespace
{
    // The comparison has no tolerance: the faintest leftover tail makes it false, and so does a
    // NaN, which is unequal to everything. A buffer without channels or samples counts as silent.
    bool isExactSilence (const juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (audio.getSample (ch, i) != 0.0f)
                    return false;
        return true;
    }

    /** A number or flag the engine holds, with its expected value, both compared as doubles. */
    struct Word
    {
        // The actual value comes in by reference because an atomic cannot be copied; the cast then
        // reads it. Widening a float to double keeps its rounding, so the expected value of a
        // float member must be a float literal too: 0.8f becomes about 0.800000012, which is not
        // equal to 0.8.
        template <typename Actual, typename Expected>
        Word (const char* n, const Actual& a, Expected e) : name (n), actual ((double) a), expected ((double) e) {}

        // Only the pointer is kept, which is enough for string literals.
        const char* name;
        double actual, expected;
    };
}

//==================================================================================================
TEST_F (EngineTest, ConstructionDefaults)
{
    // This local engine hides the fixture's one, which has already been prepared and so no longer
    // shows its construction values: its sample rate and bus sizes, for example, have been set.
    auto engine = std::make_unique<AudioEngine>();

    const Word words[] = {
        { "stopDelayOn", engine->stopDelayOn, 1 },        { "rewindDelayOn", engine->rewindDelayOn, 1 },
        { "radioActive", engine->radioActive, 0 },        { "radioGain", engine->radioGain, 1 },
        { "radioAutoGain", engine->radioAutoGain, 1 },    { "radioPeak", engine->radioPeak, 0 },
        { "scopeIndex", engine->scopeIndex, 0 },          { "sirenDelaySend", engine->sirenDelaySend, 0.5 },
        { "padDelaySend", engine->padDelaySend, 0.5 },    { "sirenReverbSend", engine->sirenReverbSend, 0 },
        { "vinylStopMode", engine->vinylStopMode, 0 },    { "deck1BrakeCountdown", engine->deck1BrakeCountdown, 0 },
        { "masterGain", engine->masterGain, 1 },          { "sampleRate", engine->sampleRate, 44100 },
        { "cueVolume", engine->cueVolume, 0.8f },          { "cueMode", engine->cueMode, 0 },
        { "captureActive", engine->captureActive, 0 },    { "gateThreshold", engine->gateThreshold, 0.02f },
        { "gateEnabled", engine->gateEnabled, 0 },        { "sessionLoaded", engine->sessionLoaded, 0 },
        { "hpfEnabled", engine->hpfEnabled, 0 },          { "hpfFreq", engine->hpfFreq, 120 },
        { "micGain", engine->micGain, 1 },                { "lineGain", engine->lineGain, 1 },
        { "line2Gain", engine->line2Gain, 1 },            { "micMuted", engine->micMuted, 0 },
        { "lineChL", engine->lineChL, 0 },                { "lineChR", engine->lineChR, 1 },
        { "micCh", engine->micCh, 0 },                    { "line2ChL", engine->line2ChL, 2 },
        { "line2ChR", engine->line2ChR, 3 },              { "pad master volume", engine->pads.masterVolume, 0.8f },
        { "pad sample rate", engine->pads.sampleRate, 44100 },
        { "deck 1 brake rate", engine->deck1TapeStop.brakeRate, 1.1111111405455043 },
        { "deck 2 brake rate", engine->deck2TapeStop.brakeRate, 1.1111111405455043 },
        { "deck 1 phaser rate", engine->deck1Phaser.getRate(), 0.2f },
        { "tap tempo", engine->tapTempo.bpm, 0 },
        { "master ramp", engine->masterGainRamp.getCurrentValue(), 1 },
    };

    // A failed EXPECT does not end the loop, so one run names every default that has changed.
    for (const auto& w : words)
        EXPECT_EQ (w.actual, w.expected) << w.name;

    EXPECT_EQ (engine->sourcePlayer.getCurrentSource(), nullptr);
    EXPECT_EQ (engine->deviceManager.getCurrentAudioDevice(), nullptr) << "construction opens no device";
    EXPECT_TRUE (engine->tapTempo.intervals.empty());
    // The buses get their length from prepareToPlay, so before it there is nothing to render into.
    EXPECT_EQ (engine->deck2Bus.getNumSamples(), 0);
}

//==================================================================================================
TEST_F (EngineTest, PrepareSetsVinylEchoLookAheadAndRamps)
{
    // There is no prepare call before these checks because the fixture has made it.
    EXPECT_EQ (engine->sampleRate.load(), rate);
    EXPECT_FLOAT_EQ (engine->vinylDelay.delayMs, 375.0f);
    EXPECT_FLOAT_EQ (engine->vinylDelay.feedback, 0.31f);
    EXPECT_FLOAT_EQ (engine->vinylDelay.mix, 1.0f);
    EXPECT_FLOAT_EQ (engine->vinylDelay.damp, 0.0f);
    EXPECT_FALSE (engine->vinylDelay.bandLow);
    EXPECT_TRUE (engine->vinylDelay.bandMid);
    EXPECT_TRUE (engine->vinylDelay.bandTop);
    EXPECT_TRUE (engine->vinylDelay.enabled);
    // 375 ms at 48000 Hz is 18000 samples, and the limiter's 144 samples are 3 ms. Both counts
    // depend on the fixture's rate.
    EXPECT_EQ (engine->vinylDelay.delaySamplesTarget, 18000);
    EXPECT_EQ (engine->limiter.getLookAheadSamples(), 144);

    for (auto* bus : { &engine->deck2Bus, &engine->cueBus, &engine->micBus, &engine->micEchoOutput })
    {
        EXPECT_EQ (bus->getNumChannels(), 2);
        EXPECT_EQ (bus->getNumSamples(), blockSize);
    }

    // Prepare takes the master gain at once; a later change ramps for exactly 960 samples.
    engine->masterGain = 0.5f;
    engine->prepareToPlay (blockSize, rate);
    EXPECT_FLOAT_EQ (engine->masterGainRamp.getCurrentValue(), 0.5f);
    EXPECT_FALSE (engine->masterGainRamp.isSmoothing());

    engine->masterGain = 1.0f;
    // The ramp is stopped one sample short of its 960, so that the single sample rendered next
    // proves the exact length. A ramp that is one sample too short or too long fails one of the
    // two checks.
    renderBlock (959);
    EXPECT_TRUE (engine->masterGainRamp.isSmoothing());
    renderBlock (1);
    EXPECT_FALSE (engine->masterGainRamp.isSmoothing());
    EXPECT_FLOAT_EQ (engine->masterGainRamp.getCurrentValue(), 1.0f);
}

TEST_F (EngineTest, EveryPrepareRestoresVinylEchoButKeepsChosenBrakeRates)
{
    engine->vinylDelay.setDelayTimeMs (900.0f);
    engine->vinylDelay.setFeedback (0.9f);
    engine->vinylDelay.bandLow = true;
    // The two rates differ from the default of about 1.11 and from each other, so a reset and a
    // mix-up of the decks would both show.
    engine->deck1TapeStop.brakeRate = 3.0;
    engine->deck2TapeStop.brakeRate = 0.5;

    engine->prepareToPlay (256, 44100.0);

    EXPECT_FLOAT_EQ (engine->vinylDelay.delayMs, 375.0f);
    EXPECT_FLOAT_EQ (engine->vinylDelay.feedback, 0.31f);
    EXPECT_FALSE (engine->vinylDelay.bandLow);
    EXPECT_EQ (engine->deck1TapeStop.brakeRate.load(), 3.0) << "a chosen stop speed survives a device restart";
    EXPECT_EQ (engine->deck2TapeStop.brakeRate.load(), 0.5);
}

TEST_F (EngineTest, SirenAndMicEchoFactorySettingsFromTheStartKeptAcrossDeviceRestarts)
{
    EXPECT_TRUE (engine->sirenDelay.enabled);
    EXPECT_FALSE (engine->micDelay.enabled);
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedback, 0.62f);
    EXPECT_FLOAT_EQ (engine->sirenDelay.mix, 0.85f);
    EXPECT_FLOAT_EQ (engine->micDelay.delayMs, 375.0f);
    EXPECT_FLOAT_EQ (engine->micDelay.feedback, 0.3f);
    EXPECT_FLOAT_EQ (engine->micDelay.mix, 0.85f);
    EXPECT_FLOAT_EQ (engine->sirenDelay.delayMs, 330.0f) << "0.75 x 375 ms is below the 330 ms floor";

    // A device restart, with or without a session, keeps what the echoes' knobs have set since.
    engine->delay.setDelayTimeMs (800.0f);
    // Three quarters of 800 ms is 600 ms, well above the 330 ms floor. A prepare that worked the
    // siren's echo time out again from the main delay would therefore move it, and the check below
    // would fail.
    engine->prepareToPlay (blockSize, rate);
    EXPECT_FLOAT_EQ (engine->sirenDelay.delayMs, 330.0f);

    // These values all differ from the factory settings checked above, so a prepare that applied
    // those settings again could not go unnoticed.
    engine->sirenDelay.setFeedback (0.2f);
    engine->micDelay.enabled = true;
    engine->micDelay.setDelayTimeMs (100.0f);
    engine->prepareToPlay (blockSize, rate);
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedback, 0.2f);
    EXPECT_TRUE (engine->micDelay.enabled);
    EXPECT_FLOAT_EQ (engine->micDelay.delayMs, 100.0f);
}

TEST_F (EngineTest, SecondPrepareWithSameSizeKeepsTheBuses)
{
    // Sample addresses are compared, not contents: an unchanged address shows that a prepare with
    // the same block size, even at another rate, left the storage where it was.
    const float* before[] = { engine->deck2Bus.getReadPointer (0), engine->cueBus.getReadPointer (1),
                              engine->micBus.getReadPointer (0), engine->preCrossoverBus.getReadPointer (0) };
    engine->prepareToPlay (blockSize, 44100.0);
    const float* after[] = { engine->deck2Bus.getReadPointer (0), engine->cueBus.getReadPointer (1),
                             engine->micBus.getReadPointer (0), engine->preCrossoverBus.getReadPointer (0) };

    for (size_t i = 0; i < std::size (before); ++i)
        EXPECT_EQ (before[i], after[i]);

    juce::AudioBuffer<float>* buses[] = { &engine->deck2Bus, &engine->sirenBus, &engine->padBus, &engine->cueBus,
                                          &engine->preCrossoverBus, &engine->previewBus, &engine->micBus,
                                          &engine->micRecordBus, &engine->lineBus, &engine->line2Bus,
                                          &engine->sirenEchoInput, &engine->micEchoOutput };

    // Every bus is filled with a non-zero value first. Otherwise a bus that was never cleared
    // could pass the silence check merely because nothing had been written to it.
    for (auto* bus : buses)
        for (int ch = 0; ch < bus->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (bus->getWritePointer (ch), 0.5f, bus->getNumSamples());

    engine->prepareToPlay (128, 44100.0);

    for (auto* bus : buses)
    {
        // Size and channel count are asserted, not just expected, because the magnitude check
        // below reads 128 samples from two channels.
        ASSERT_EQ (bus->getNumSamples(), 128);
        ASSERT_EQ (bus->getNumChannels(), 2);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (bus->getMagnitude (ch, 0, 128), 0.0f) << "a resized bus starts silent";
    }
}

TEST_F (EngineTest, ZeroOrInvalidRateNeverDividesByZero)
{
    // NaN and infinity need cases of their own: a test for a rate of zero or less is false for
    // both and would let them through.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() };

    for (auto badRate : rates)
    {
        SCOPED_TRACE (badRate);
        // The block size is 0 as well, so the render below also hands the engine more samples than
        // it was prepared for.
        engine->prepareToPlay (0, badRate);
        EXPECT_EQ (engine->sampleRate.load(), 44100.0);
        EXPECT_GT (engine->limiter.getLookAheadSamples(), 0);

        engine->siren.setGate (true);
        engine->masterGain = 0.7f;
        const auto out = render (2048, 300);
        EXPECT_TRUE (SignalMeter::allFinite (out));
        // Silence is finite too, so the finite check alone would pass on an engine that had
        // stopped sounding. The open siren gate provides the signal that must come through.
        EXPECT_GT (SignalMeter::peak (out.getReadPointer (0), out.getNumSamples()), 0.0);
        engine->siren.setGate (false);
    }
}

//==================================================================================================
TEST_F (EngineTest, NothingPlayingGivesExactSilenceAndZeroMeters)
{
    // The meters start at full scale, so both a frozen meter and one that drops straight to zero
    // can be told from a decaying one.
    engine->micLevel = 1.0f;
    engine->lineLevelL = 1.0f;
    engine->line2LevelR = 1.0f;

    // The decay counts blocks, not samples, so the number of blocks matters: four of them give 0.9
    // x 0.9 x 0.9 x 0.9 = 0.6561.
    const auto out = render (blockSize * 4, blockSize);
    EXPECT_TRUE (isExactSilence (out));
    EXPECT_EQ (engine->outputPeakL.load(), 0.0f);
    EXPECT_EQ (engine->outputPeakR.load(), 0.0f);
    EXPECT_EQ (engine->delayMeter.load(), 0.0f);
    EXPECT_EQ (engine->reverbMeter.load(), 0.0f);
    EXPECT_EQ (engine->limiter.gainReduction.load(), 0.0f);

    // Meters of inputs that are off decay by 0.9 per block instead of freezing.
    EXPECT_NEAR (engine->micLevel.load(), 0.6561f, 1.0e-6f);
    EXPECT_NEAR (engine->lineLevelL.load(), 0.6561f, 1.0e-6f);
    EXPECT_NEAR (engine->line2LevelR.load(), 0.6561f, 1.0e-6f);
}

TEST_F (EngineTest, AnIdleConsoleRestsItsCrossoverLimiterEqualiserAndDeckHistories)
{
    // The spin-back's 30 s history is the longest state to fill with silence. A boosted band keeps
    // the equaliser running.
    engine->eq.setBandGain (2, 6.0f);
    // At 48000 Hz the 30 s history takes 1440000 samples, and 31 s renders 1488000, one second
    // more than it needs. A longer history would need a longer render here.
    const auto out = render ((int) (31.0 * rate));
    EXPECT_TRUE (isExactSilence (out));

    struct Rest { const char* name; bool resting; };

    for (auto [name, resting] : { Rest { "crossover", engine->crossover.isResting() },
                                  Rest { "limiter", engine->limiter.isResting() },
                                  Rest { "equaliser", engine->eq.isResting() },
                                  Rest { "deck 1 tape stop", engine->deck1TapeStop.isResting() },
                                  Rest { "deck 2 tape stop", engine->deck2TapeStop.isResting() },
                                  Rest { "deck 1 spin-back", engine->deck1SpinBack.isResting() },
                                  Rest { "deck 2 spin-back", engine->deck2SpinBack.isResting() } })
        EXPECT_TRUE (resting) << name;
}

TEST_F (EngineTest, MasterRampKeepsBothSidesEqualAndEndsAfter960Samples)
{
    engine->siren.setGate (true);
    // The comparison below is exact, so it needs a signal that is the same on both sides; here
    // that is the siren without its echo.
    engine->sirenDelay.enabled = false;
    render (4800);

    engine->masterGain = 0.25f;
    // The ramp takes the first two of these five 480-sample blocks and the rest play at the final
    // gain. Were the ramp advanced once per channel instead of once per frame, the two sides would
    // get different gains and the samples would not match.
    const auto out = render (2400, 480);

    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << "sample " << i;

    EXPECT_FALSE (engine->masterGainRamp.isSmoothing());
    EXPECT_FLOAT_EQ (engine->masterGainRamp.getCurrentValue(), 0.25f);
}

TEST_F (EngineTest, BlockLongerThanPreparedIsRenderedInPieces)
{
    engine->siren.setGate (true);
    // Three full pieces and a remainder of 17 samples. The level is measured on that remainder
    // alone, since it is the part that would stay empty if only whole pieces were rendered.
    const auto out = renderBlock (blockSize * 3 + 17);
    EXPECT_TRUE (SignalMeter::allFinite (out));
    EXPECT_GT (SignalMeter::rms (out.getReadPointer (0, blockSize * 3), 17), 0.0);
}

TEST (AudioEngineRadioLevelling, SteadyPeaksSettleAtTheStatedGains)
{
    struct Case { float peak; float gain; };
    // The gain aims at a peak of 0.7, so 0.35 gets 2.0. A peak of 0.1 would need 7 but is held at
    // 3, and 0.9 stays at 1 because levelling never turns these peaks down. At 0.02 and at 0 the
    // signal is too faint to be raised, so the gain also stays at 1.
    const Case cases[] = { { 0.35f, 2.0f }, { 0.1f, 3.0f }, { 0.7f, 1.0f }, { 0.9f, 1.0f }, { 0.02f, 1.0f }, { 0.0f, 1.0f } };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.peak);
        AudioEngine::RadioLevelling levelling;

        // With 0.0015 of the distance closed per block, 20000 blocks leave practically nothing of
        // it, so the settled gain is what gets compared.
        for (int block = 0; block < 20000; ++block)
            levelling.step (c.peak);

        EXPECT_FLOAT_EQ (levelling.peak, c.peak) << "a louder block raises the peak at once";
        EXPECT_NEAR (levelling.gain, c.gain, 1.0e-3f);
    }
}

TEST (AudioEngineRadioLevelling, GainMovesASmallShareOfTheDistancePerBlock)
{
    AudioEngine::RadioLevelling levelling;
    levelling.step (0.1f);
    // The gain starts at 1 and a peak of 0.1 has a target of 3, so the first step is 0.0015 of a
    // distance of 2, giving 1.003.
    EXPECT_FLOAT_EQ (levelling.gain, 1.0f + 2.0f * 0.0015f);

    // A quieter block lowers the held peak only slowly, by 0.0008 of the distance: from 0.1 to
    // 0.09992. Short pauses therefore hardly change the target.
    levelling.step (0.0f);
    EXPECT_FLOAT_EQ (levelling.peak, 0.1f - 0.1f * 0.0008f);
}

TEST_F (EngineTest, RampsLastTwentyMillisecondsAtEveryRate)
{
    // Each count is the rate times 0.02 s, for example 44100 x 0.02 = 882.
    const std::pair<double, int> cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 88200.0, 1764 }, { 96000.0, 1920 } };

    for (auto [rampRate, steps] : cases)
    {
        SCOPED_TRACE (rampRate);
        // The gain goes back to 1 before the prepare, which takes it over without a ramp. The
        // previous round left it at 0, and without this there would be no change to ramp.
        engine->masterGain = 1.0f;
        engine->prepareToPlay (blockSize, rampRate);
        engine->masterGain = 0.0f;
        // Blocks of 100 make the ramp carry on across block borders, and rendering stops one
        // sample before its end.
        render (steps - 1, 100);
        EXPECT_TRUE (engine->masterGainRamp.isSmoothing());
        renderBlock (1);
        EXPECT_FALSE (engine->masterGainRamp.isSmoothing());
        // The comparison with 0 is exact: the ramp has to land on its target, not merely close to
        // it, or a closed master would still let a trace of sound through.
        EXPECT_EQ (engine->masterGainRamp.getCurrentValue(), 0.0f);
    }
}
