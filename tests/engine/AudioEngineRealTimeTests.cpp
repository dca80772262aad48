#include "EngineFixture.h"
#include "EngineWorkout.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

TEST_F (EngineTest, FullPathNeverAllocates)
{
    switchEverythingOn (*engine, TestEnvironment::makeTempFolder ("realtime"), rate);

    auto* capture = useFakeCapture (4);
    engine->setMicEnabled (true);
    engine->setLine1Enabled (true);
    engine->setLine2Enabled (true);
    engine->hpfEnabled = true;
    engine->setMicHighPassFrequency (150.0f);
    engine->gateEnabled = true;
    engine->micDelaySendOn = true;
    engine->micDelaySend = 0.4f;
    engine->micReverbSendOn = true;
    engine->micReverbSend = 0.3f;
    ASSERT_TRUE (engine->captureActive.load());
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i) { return 0.2f * (float) std::sin (0.05 * (double) i + ch); };
    auto* captureDevice = capture->lastCreatedDevice();

    juce::AudioBuffer<float> out (2, blockSize);
    const juce::AudioSourceChannelInfo info (out);

    for (int block = 0; block < 100; ++block)   // let every lazily started part settle
    {
        captureDevice->process();
        engine->getNextAudioBlock (info);
    }

    // The capture device's blocks are made beforehand: the fake device itself is not under test.
    ASSERT_TRUE (engine->inputCapture.hasData());

    {
        AllocationGuard guard;

        for (int block = 0; block < 400; ++block)
        {
            if (block == 200)
                engine->masterGain = 0.5f;   // a ramp inside the guarded run

            out.clear();
            engine->getNextAudioBlock (info);
        }
    }

    EXPECT_TRUE (SignalMeter::allFinite (out));
    EXPECT_GT (engine->outputPeakL.load(), 0.0f);
    EXPECT_GT (engine->micLevel.load(), 0.0f);
    EXPECT_GT (engine->line2Level.load(), 0.0f);
    EXPECT_TRUE (engine->deck1Player.isPlaying());
    EXPECT_TRUE (engine->deck2Player.isPlaying());
    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();
}

TEST_F (EngineTest, OfflineRenderOfTheFullPathIsFiniteAndUnderTheCeiling)
{
    const auto folder = TestEnvironment::makeTempFolder ("offline");
    switchEverythingOn (*engine, folder, rate);
    engine->masterGain = 4.0f;   // drive the limiter

    const auto seconds = 10;
    const auto out = render ((int) rate * seconds, blockSize);
    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();

    const auto file = TestEnvironment::artifactsFolder().getChildFile ("engine_full_path.wav");
    ASSERT_TRUE (TestWav::write (file, out, rate));
    double readRate = 0.0;
    const auto back = TestWav::read (file, &readRate);
    ASSERT_EQ (back.getNumSamples(), out.getNumSamples());
    EXPECT_EQ (readRate, rate);

    EXPECT_TRUE (SignalMeter::allFinite (back));
    const auto ceiling = engine->limiter.ceiling.load();

    // Cue split puts mono sums on both sides, which never exceed the limited mix or the cue bus.
    const auto settled = back.getNumSamples() - (int) rate * 9;
    EXPECT_LE (SignalMeter::peak (back.getReadPointer (0, settled), (int) rate * 9), ceiling + 1.0e-4);
    EXPECT_GT (SignalMeter::rms (back.getReadPointer (0, settled), (int) rate * 9), 0.01);

    EXPECT_GT (engine->sessionRecorder.framesTotal(), 0);
    EXPECT_EQ (engine->sessionRecorder.droppedFrames(), 0);
}
