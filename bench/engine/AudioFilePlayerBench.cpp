#include "engine/AudioFilePlayer.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double fileRate = 44100.0;

    juce::File fixtureFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zembrax-bench-fixtures");
        folder.createDirectory();
        return folder;
    }

    /** A stereo tone: a steady 440 Hz with a slow 110 Hz beat, so encoders have something to chew on. */
    juce::AudioBuffer<float> tone (double seconds)
    {
        juce::AudioBuffer<float> audio (2, (int) (seconds * fileRate));

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / fileRate;
            const auto value = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t));
            audio.setSample (0, i, value);
            audio.setSample (1, i, -value);
        }

        return audio;
    }

    bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? format.createWriterFor (stream.get(), fileRate, 2, bits, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Made once and kept between runs: encoding five minutes of MP3 takes a while. */
    juce::File fiveMinuteFile (const juce::String& extension)
    {
        const auto file = fixtureFolder().getChildFile ("five-minutes" + extension);

        if (file.existsAsFile())
            return file;

        const auto audio = tone (300.0);

        if (extension == ".flac")
        {
            juce::FlacAudioFormat flac;
            writeWith (flac, file, audio, 16);
        }
        else if (extension == ".wav")
        {
            juce::WavAudioFormat wav;
            writeWith (wav, file, audio, 16);
        }
        else if (extension == ".mp3")
        {
            const auto source = fiveMinuteFile (".wav");
            juce::ChildProcess lame;

            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", source.getFullPathName(), file.getFullPathName() }))
                lame.waitForProcessToFinish (600000);
        }

        return file;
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
