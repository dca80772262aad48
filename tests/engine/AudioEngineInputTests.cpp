/*
 * Feeds computed tones through a fake capture device into the engine's mic, line and cue paths,
 * and compares the rendered peaks, tone levels and meters with figures worked out from the gains
 * in force. A capture test enables an input before it sets the signal on the device last created,
 * then renders capture and engine together. Most measurements skip the opening blocks, where
 * ramps, gate or filter are still moving. Within a test, later renders carry on from earlier ones,
 * so meters, ramps and echoes persist from step to step.
 */
#include "EngineFixture.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double micHz = 500.0;

    // The divisor is fixed, so the pitch is right only at 48 kHz. At 500 Hz a period is 96 samples
    // and sample 24 falls on the crest, so the sampled peak equals the amplitude.
    float tone (double hz, float amplitude, juce::int64 index)
    {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) index / 48000.0);
    }

    // Leaves out the first skip samples, where a ramp may still run; skip must stay below the
    // buffer's length.
    double settledPeak (const juce::AudioBuffer<float>& audio, int channel, int skip)
    {
        return SignalMeter::peak (audio.getReadPointer (channel, skip), audio.getNumSamples() - skip);
    }
}

// The signal is on capture channel 0 alone, yet both outputs must carry it. The soft clip gives
// tanh (1.2 x) * 0.85, about 0.46 for a peak of 0.5 and 0.71 for 1.0, while the meter, the record
// bus and the stem show the level before it.
TEST_F (EngineTest, MicSoftClipAndStemLevels)
{
    auto* capture = useFakeCapture (2);
    engine->sirenDelay.enabled = false;
    engine->setMicEnabled (true);
    ASSERT_TRUE (engine->captureActive.load());
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i) { return ch == 0 ? tone (micHz, 0.5f, i) : 0.0f; };

    const auto stems = TestEnvironment::makeTempFolder ("micstems").getChildFile ("take.wav");
    ASSERT_TRUE (engine->stemRecorder.start (stems, rate));

    struct Case { float gain; float stemPeak; };
    for (auto c : { Case { 1.0f, 0.5f }, Case { 2.0f, 1.0f } })
    {
        SCOPED_TRACE (c.gain);
        engine->micGain = c.gain;
        const auto out = renderWithCapture (*capture, 24);   // the gain ramp settles in the first 2 blocks

        const auto expectedOut = std::tanh (c.stemPeak * 1.2f) * 0.85f;
        EXPECT_NEAR (settledPeak (out, 0, 8 * blockSize), expectedOut, 0.01);
        EXPECT_NEAR (settledPeak (out, 1, 8 * blockSize), expectedOut, 0.01);
        EXPECT_NEAR (engine->micLevel.load(), c.stemPeak, 0.01f);
        EXPECT_NEAR (SignalMeter::peak (engine->micRecordBus.getReadPointer (1), blockSize), c.stemPeak, 0.01);
    }

    engine->stemRecorder.stop();
    const auto micStem = TestWav::read (StemRecorder::stemFile (stems, "_Mic"));
    ASSERT_GT (micStem.getNumSamples(), 0);
    // The last 8 blocks fall in the gain 2 case, so the raw peak is 1.0; after the soft clip it
    // would be near 0.71.
    const auto last = micStem.getNumSamples() - 8 * blockSize;
    EXPECT_NEAR (SignalMeter::peak (micStem.getReadPointer (0, last), 8 * blockSize), 1.0, 0.01) << "the stem is taken before the soft clip";
}

// The tone peaks at a tenth of the threshold. The output is measured from block 30 on, when the
// gate has had time to close; the meter still shows 0.02 because it reads the mic ahead of the
// gate.
TEST_F (EngineTest, MicGateClosesBelowThreshold)
{
    auto* capture = useFakeCapture (1);
    engine->setMicEnabled (true);
    engine->gateEnabled = true;
    engine->gateThreshold = 0.2f;
    capture->lastCreatedDevice()->inputSignal = [] (int, juce::int64 i) { return tone (micHz, 0.02f, i); };

    const auto out = renderWithCapture (*capture, 40);
    EXPECT_LT (settledPeak (out, 0, 30 * blockSize), 0.001) << "a quiet mic under the threshold is gated";
    EXPECT_NEAR (engine->micLevel.load(), 0.02f, 0.002f);
}

TEST_F (EngineTest, LineToneJoinsDeck1AndPassesItsFilter)
{
    auto* capture = useFakeCapture (4);
    // Line channels count from 0, so these are the last two of the four; the first two stay
    // silent.
    engine->lineChL = 2;
    engine->lineChR = 3;
    engine->setLine1Enabled (true);
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i) { return ch >= 2 ? tone (5000.0, 0.3f, i) : 0.0f; };

    auto out = renderWithCapture (*capture, 20);
    const auto open = SignalMeter::toneLevel (out, 0, 5000.0, rate, 10 * blockSize);
    EXPECT_NEAR (open, 0.3, 0.02);
    EXPECT_NEAR (engine->lineLevel.load(), 0.3f, 0.01f);
    EXPECT_NEAR (engine->lineLevelR.load(), 0.3f, 0.01f);

    engine->deck1Filter.setEnabled (true);
    engine->deck1Filter.setCutoff (400.0f);
    out = renderWithCapture (*capture, 20);
    // Measured against the open level: 30 dB under 0.3 is about 0.0095.
    EXPECT_LT (SignalMeter::decibels (SignalMeter::toneLevel (out, 0, 5000.0, rate, 10 * blockSize), open), -30.0);

    // A channel the device does not have silences the line.
    engine->deck1Filter.setEnabled (false);
    // Index 4 is one past the last channel. The left side still names a valid one, yet output 0
    // must fall silent: one missing channel silences the whole line.
    engine->lineChR = 4;
    out = renderWithCapture (*capture, 20);
    EXPECT_LT (settledPeak (out, 0, 10 * blockSize), 1.0e-4);
}

TEST_F (EngineTest, InputMetersDecayWhenTheInputGoesOff)
{
    auto* capture = useFakeCapture (2);
    engine->setMicEnabled (true);
    engine->setLine1Enabled (true);
    capture->lastCreatedDevice()->inputSignal = [] (int, juce::int64 i) { return tone (micHz, 0.5f, i); };
    renderWithCapture (*capture, 4);
    ASSERT_GT (engine->micLevel.load(), 0.4f);
    ASSERT_GT (engine->lineLevelL.load(), 0.4f);

    engine->setMicEnabled (false);
    engine->setLine1Enabled (false);
    EXPECT_FALSE (engine->captureActive.load());
    const auto before = engine->micLevel.load();
    renderBlock();
    // Without input the meter falls by a factor of 0.9 a block. From 0.5, this block and the 60
    // below leave 0.5 * 0.9^61, about 0.0008.
    EXPECT_FLOAT_EQ (engine->micLevel.load(), before * 0.9f);
    render (blockSize * 60);
    EXPECT_LT (engine->micLevel.load(), 0.001f);
    EXPECT_LT (engine->lineLevelL.load(), 0.001f);
    EXPECT_LT (engine->lineLevelR.load(), 0.001f);
}

TEST_F (EngineTest, MutedMicKeepsItsSendRampsMoving)
{
    engine->micDelaySend = 0.6f;
    engine->micDelaySendOn = true;
    engine->micMuted = true;
    renderBlock (480);
    // Halfway from 0 to 0.6 after 480 samples, so the ramp lasts 960 samples, 20 ms at 48 kHz.
    EXPECT_NEAR (engine->micDelaySendRamp.getCurrentValue(), 0.3f, 1.0e-4f);
    renderBlock (480);
    EXPECT_FLOAT_EQ (engine->micDelaySendRamp.getCurrentValue(), 0.6f);
}

TEST_F (EngineTest, AllFourKillsSilenceTheDeckButItsEchoStillSounds)
{
    auto* capture = useFakeCapture (2);
    engine->setLine1Enabled (true);
    capture->lastCreatedDevice()->inputSignal = [] (int, juce::int64 i) { return tone (1000.0, 0.3f, i); };
    engine->delay.send1 = true;

    for (int band = 0; band < CrossoverProcessor::numBands; ++band)
        engine->crossover.setKill (band, true);

    // The echo returns after 375 ms (18000 samples); until then the killed deck is silent.
    const auto out = renderWithCapture (*capture, 60);
    // The window stops 1000 samples short of the echo. The echo can sound later only because the
    // send is fed ahead of the kills.
    EXPECT_LT (SignalMeter::peak (out.getReadPointer (0), 17000), 1.0e-4);
    EXPECT_GT (SignalMeter::toneLevel (out, 0, 1000.0, rate, 20000, 8192), 0.02);
    EXPECT_GT (engine->delayMeter.load(), 0.0f);

    // The siren joins after the crossover, so the kills do not touch it.
    engine->delay.send1 = false;
    engine->siren.setGate (true);
    const auto withSiren = renderWithCapture (*capture, 20);
    EXPECT_GT (SignalMeter::rms (withSiren.getReadPointer (0, 10 * blockSize), 10 * blockSize), 0.01);
}

// The tone enters on one side, so a mono sum halves 0.4 to 0.2. The left output then gets 0.2 *
// 0.25 = 0.05 and the right 0.2 * 0.8 = 0.16; if the master gain touched the cue, the right would
// read 0.04.
TEST_F (EngineTest, SplitCueCarriesTheMixLeftAndTheCueRightIgnoringMasterGain)
{
    auto* capture = useFakeCapture (2);
    engine->setLine1Enabled (true);
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i) { return ch == 0 ? tone (1000.0, 0.4f, i) : 0.0f; };
    engine->cueMode = 1;
    engine->cueDeck1 = true;
    engine->masterGain = 0.25f;
    engine->prepareToPlay (blockSize, rate);   // master gain taken without a ramp

    const auto out = renderWithCapture (*capture, 16);
    const auto skip = 8 * blockSize;

    // Left: mono sum of the mix (deck 1 only on the left side) after the master gain.
    EXPECT_NEAR (SignalMeter::toneLevel (out, 0, 1000.0, rate, skip), 0.4 * 0.5 * 0.25, 0.005);
    // Right: mono sum of the cue bus, deck 1 x cue volume, without the master gain.
    EXPECT_NEAR (SignalMeter::toneLevel (out, 1, 1000.0, rate, skip), 0.4 * 0.5 * 0.8, 0.005);
    // The meter holds the peak of the last block, number 15 from 0, taken after the cue has
    // replaced the right side.
    EXPECT_FLOAT_EQ (engine->outputPeakR.load(), (float) SignalMeter::peak (out.getReadPointer (1, 15 * blockSize), blockSize));

    // With no cue source the split leaves the mix in stereo.
    engine->cueDeck1 = false;
    const auto stereo = renderWithCapture (*capture, 16);
    EXPECT_LT (SignalMeter::peak (stereo.getReadPointer (1, skip), 8 * blockSize), 1.0e-6);
}

// The volume must apply once, giving 0.4 * 0.8 = 0.32 at the device. Applied twice it would give
// 0.256, outside the tolerance.
TEST_F (EngineTest, CueDeviceGetsTheCueBusAtUnityAndAppliesTheVolumeOnce)
{
    auto* capture = useFakeCapture (2);
    engine->setLine1Enabled (true);
    capture->lastCreatedDevice()->inputSignal = [] (int, juce::int64 i) { return tone (1000.0, 0.4f, i); };

    FakeAudioDevice::Config cueConfig;
    cueConfig.name = "Fake Cue";
    cueConfig.numInputs = 0;
    auto* cueType = useFakeDevices (engine->cueOutput.getDeviceManager(), { cueConfig });
    ASSERT_TRUE (engine->cueOutput.openDevice ("Fake Cue"));
    engine->cueOutput.setOutputGain (0.8f);
    engine->cueMode = 2;
    engine->cueDeck1 = true;

    // The engine renders ahead so that the cue output has sound to hand on before the cue device
    // is run by hand for one block.
    renderWithCapture (*capture, 8);
    ASSERT_TRUE (engine->cueOutput.isReady());
    cueType->lastCreatedDevice()->processBlock (blockSize);
    const auto& cue = cueType->lastCreatedDevice()->lastOutput();

    // Split mode plays the cue at deck x 0.8 (mono sum of equal sides): the cue device must match.
    EXPECT_NEAR (SignalMeter::toneLevel (cue, 0, 1000.0, rate), 0.4 * 0.8, 0.01);

    engine->cueDeck1 = false;
    renderWithCapture (*capture, 1);
    EXPECT_FALSE (engine->cueOutput.isReady()) << "without a cue source the cue device falls silent";
}
