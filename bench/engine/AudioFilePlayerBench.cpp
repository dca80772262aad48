#include "engine/AudioFilePlayer.h"
#include "support/BenchFixtures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
    juce::File fiveMinuteFile (const juce::String& extension)
    {
        return BenchFixtures::track (300, extension);
    }

    /** Runs the message loop until the condition holds. */
    bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }
}

static void deckRenderAtPlus8Percent (benchmark::State& state)
{
    constexpr int blockSize = 512;
    AudioFilePlayer player;
    player.prepare (blockSize, 48000.0);

    if (! player.loadFile (fiveMinuteFile (".wav").getFullPathName()))
    {
        state.SkipWithError ("no fixture");
        return;
    }

    player.pitchPercent = 8.0f;
    player.setGain (0.8f);
    player.setLooping (true);
    player.startPlayback();

    juce::AudioBuffer<float> block (2, blockSize);
    int blocks = 0;

    for (auto _ : state)
    {
        player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
        benchmark::DoNotOptimize (block.getReadPointer (0));

        // A device asks in real time; give the read-ahead the time it would have had, untimed, so
        // the render measured is the real one and not the cache-miss path.
        if (++blocks % 32 == 0)
        {
            state.PauseTiming();
            juce::Thread::sleep (10);
            state.ResumeTiming();
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (deckRenderAtPlus8Percent);

static void asyncLoadFiveMinutes (benchmark::State& state, const char* extension)
{
    const auto path = fiveMinuteFile (extension).getFullPathName();
    AudioFilePlayer player;
    player.prepare (512, 48000.0);

    for (auto _ : state)
    {
        bool done = false, ok = false;
        player.loadFileAsync (path, [&] (bool success) { done = true; ok = success; });

        if (! dispatchUntil ([&] { return done; }, 60000) || ! ok)
        {
            state.SkipWithError ("load failed");
            return;
        }
    }
}
BENCHMARK_CAPTURE (asyncLoadFiveMinutes, mp3, ".mp3")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK_CAPTURE (asyncLoadFiveMinutes, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

/** From asking a deck to load a track to the first block it renders with sound in it, as the
    console loads: the file opens on a loader thread, and the completion on the message thread
    starts the deck, while a thread of its own renders blocks as the audio device would. Each run
    loads the track under a name no reader has seen, so it is a first load. The budget is 10 ms,
    whatever the format and however long the track. A track named for another format (namedAs)
    is first refused by that format's reader, then opened by what its bytes are. */
enum class LoadRoad { async, opened, sync };

static void deckLoadToFirstSound (benchmark::State& state, int seconds, const char* extension, LoadRoad road,
                                  const char* namedAs = "")
{
    const auto track = BenchFixtures::track (seconds, extension);
    if (! track.existsAsFile())
    {
        state.SkipWithError ("no fixture: is the encoder installed?");
        return;
    }

    constexpr int blockSize = 512;
    AudioFilePlayer player;
    player.prepare (blockSize, 48000.0);

    for (auto _ : state)
    {
        const auto path = BenchFixtures::freshCopy (track, namedAs).getFullPathName();
        std::atomic<double> soundAt { 0.0 };
        std::atomic<bool> giveUp { false };

        std::thread device ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);

            while (! giveUp.load())
            {
                player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));

                if (block.getMagnitude (0, blockSize) > 1.0e-4f)
                {
                    soundAt = juce::Time::getMillisecondCounterHiRes();
                    return;
                }

                std::this_thread::yield();
            }
        });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool done = false, ok = false;

        if (road == LoadRoad::sync)
        {
            done = true;
            ok = player.loadFile (path);

            if (ok)
                player.startPlayback();
        }
        else if (road == LoadRoad::opened)
        {
            player.openFileAsync (path, [&] (AudioFormats::OpenedFile opened)
            {
                done = true;
                ok = opened.reader != nullptr;
                player.loadOpenedFile (std::move (opened.reader), path);

                if (ok)
                    player.startPlayback();
            });
        }
        else
        {
            player.loadFileAsync (path, [&] (bool success)
            {
                done = true;
                ok = success;

                if (ok)
                    player.startPlayback();
            });
        }

        dispatchUntil ([&] { return (done && ! ok) || soundAt.load() > 0.0; }, 10000);
        giveUp = true;
        device.join();

        if (! ok || soundAt.load() <= 0.0)
        {
            state.SkipWithError (ok ? "the deck stayed silent" : "the track did not load");
            return;
        }

        state.SetIterationTime ((soundAt.load() - start) / 1000.0);
        player.unloadFile();
    }
}
BENCHMARK_CAPTURE (deckLoadToFirstSound, wav_3min, 180, ".wav", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, flac_3min, 180, ".flac", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, m4a_3min, 180, ".m4a", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, mp3_3min, 180, ".mp3", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, mp3_1hour, 3600, ".mp3", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, mp3_1hour_opened, 3600, ".mp3", LoadRoad::opened)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, mp3_1hour_sync, 3600, ".mp3", LoadRoad::sync)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, flac_1hour, 3600, ".flac", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, wav_1hour, 3600, ".wav", LoadRoad::async)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, mp3_3min_named_wav, 180, ".mp3", LoadRoad::async, ".wav")->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, flac_3min_named_mp3, 180, ".flac", LoadRoad::async, ".mp3")->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK_CAPTURE (deckLoadToFirstSound, wav_3min_named_m4a, 180, ".wav", LoadRoad::async, ".m4a")->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
