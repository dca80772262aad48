#include "EngineFixture.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double micHz = 500.0;

    float tone (double hz, float amplitude, juce::int64 index)
    {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) index / 48000.0);
    }

    double settledPeak (const juce::AudioBuffer<float>& audio, int channel, int skip)
    {
        return SignalMeter::peak (audio.getReadPointer (channel, skip), audio.getNumSamples() - skip);
    }
}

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
    const auto last = micStem.getNumSamples() - 8 * blockSize;
    EXPECT_NEAR (SignalMeter::peak (micStem.getReadPointer (0, last), 8 * blockSize), 1.0, 0.01) << "the stem is taken before the soft clip";
}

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
    EXPECT_LT (SignalMeter::decibels (SignalMeter::toneLevel (out, 0, 5000.0, rate, 10 * blockSize), open), -30.0);

    // A channel the device does not have silences the line.
    engine->deck1Filter.setEnabled (false);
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
    EXPECT_NEAR (engine->micDelaySendRamp.getCurrentValue(), 0.3f, 1.0e-4f);
    renderBlock (480);
    EXPECT_FLOAT_EQ (engine->micDelaySendRamp.getCurrentValue(), 0.6f);
}
