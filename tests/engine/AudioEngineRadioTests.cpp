/*
 * A sine tone is served as a radio stream from a local test server, buffered by the engine's radio
 * and rendered for long enough that the automatic gain covers most of the way to its target. The
 * measured peak, the gain and the tone in the output are then checked against one another, and a
 * radio volume of 0 must end in silence.
 */
#include "EngineFixture.h"
#include "platform/IcyTestServer.h"
#include "platform/TestStreams.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

TEST_F (EngineTest, RadioOnDeck1IsLevelledTowardsItsTarget)
{
    const TestWav::Signal toneSignal { TestWav::Shape::sine, 1000.0, 0.5f, 0 };
    IcyTestServer::Scenario scenario;
    scenario.speed = 8.0;
    IcyTestServer server (TestStreams::encode (toneSignal, 2, 40.0, 44100.0), TestStreams::bytesPerSecond, scenario);

    NetAudioStream::Settings settings;
    settings.connectTimeoutMs = 2000;
    settings.readTimeoutMs = 1500;
    engine->radio.setStreamSettings (settings);
    engine->radio.setStation (server.url(), "Test Station", "http://127.0.0.1/about");
    engine->radio.start();
    engine->radioActive = true;

    // Twenty seconds of audio in the ring, then the engine renders faster than real time.
    ASSERT_TRUE (pumpUntil ([this] { return engine->radio.getBufferedFrames() > (int) rate * 20; }, 60000));

    const auto numBlocks = 1500;
    render (blockSize * numBlocks);

    const auto peak = engine->radioPeak.load();
    EXPECT_NEAR (peak, 0.7f * 0.5f, 0.05f) << "the radio plays at 0.7 of the stream";

    const auto target = AudioEngine::RadioLevelling::targetFor (peak);
    // A peak of 0.35 has a target of 2.0. Each block closes 0.0015 of the remaining distance, so
    // 1500 blocks leave about 0.105 of it and the gain stands near 1.895.
    const auto expectedGain = target - (target - 1.0f) * std::pow (1.0f - 0.0015f, (float) numBlocks);
    EXPECT_NEAR (engine->radioAutoGain.load(), expectedGain, 0.05f);

    const auto out = render (blockSize * 16);
    // The engine's own readings are multiplied here, nominally 0.35 x 1.895 = 0.66, so their
    // tolerances above do not add to this one.
    EXPECT_NEAR (SignalMeter::toneLevel (out, 0, 1000.0, rate), peak * engine->radioAutoGain.load(), 0.05);
    EXPECT_GT (engine->radioDisplayLevel.load(), 0.0f);
    EXPECT_GE (engine->scopeIndex.load(), 0);
    EXPECT_LT (engine->scopeIndex.load(), 512);
    EXPECT_TRUE (std::any_of (engine->scope.begin(), engine->scope.end(), [] (auto& s) { return s.load() != 0.0f; }));

    engine->radioGain = 0.0f;
    render (blockSize * 2);   // the linear-phase crossover and the limiter's look-ahead still hold audio
    EXPECT_EQ (SignalMeter::peak (renderBlock().getReadPointer (0, 0), blockSize), 0.0) << "a radio volume of 0 is silence";

    engine->radio.stop();
}
