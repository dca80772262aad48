#include "engine/RadioStreamer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

namespace
{
    constexpr double engineRate = 48000.0;
    constexpr double secondsPerRun = 20.0;

    /** A 30 s MP3 of a 1 kHz tone, encoded once by the system's LAME encoder. */
    juce::File benchmarkStream()
    {
        static const auto file = []
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("zembrax_radio_bench");
            folder.createDirectory();
            const auto wav = folder.getChildFile ("tone.wav");
            const auto mp3 = folder.getChildFile ("tone.mp3");

            constexpr int rate = 44100, frames = rate * 30;
            juce::AudioBuffer<float> audio (2, frames);
            for (int i = 0; i < frames; ++i)
            {
                const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
                audio.setSample (0, i, value);
                audio.setSample (1, i, value);
            }

            wav.deleteFile();
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (wav), rate, 2, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, frames);
            writer.reset();

            juce::ChildProcess lame;
            if (lame.start (juce::StringArray { "lame", "--quiet", "-t", "--cbr", "-b", "128",
                                                wav.getFullPathName(), mp3.getFullPathName() }))
                lame.waitForProcessToFinish (60000);
            return mp3;
        }();

        return file;
    }

    double threadCpuSeconds (const juce::Thread& thread)
    {
        clockid_t clock {};
        if (pthread_getcpuclockid ((pthread_t) thread.getThreadId(), &clock) != 0)
            return 0.0;

        timespec time {};
        clock_gettime (clock, &time);
        return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
    }
}

// CPU time the "RadioStream" thread spends to decode, convert and store one second of a 44.1 kHz
// stereo 128 kbit/s MP3 for a 48 kHz engine (reported as the iteration time, per audio second).
static void radioThreadCpuPerAudioSecond (benchmark::State& state)
{
    const auto stream = benchmarkStream();
    if (! stream.existsAsFile())
    {
        state.SkipWithError ("the LAME encoder could not make the stream");
        return;
    }

    auto radioOwner = std::make_unique<RadioStreamer>();   // its rings are too large for the stack
    auto& radio = *radioOwner;
    radio.prepare (engineRate);
    radio.setStation ("file:" + stream.getFullPathName(), "Benchmark", {});

    const auto targetFrames = (int) (secondsPerRun * engineRate);
    double totalCpu = 0.0, totalAudio = 0.0;

    for (auto _ : state)
    {
        radio.start();
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (radio.getBufferedFrames() < targetFrames && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            juce::Thread::sleep (2);

        if (radio.getBufferedFrames() < targetFrames)
        {
            state.SkipWithError (("the stream did not play: " + radio.getDisplayText()).toRawUTF8());
            radio.stop();
            return;
        }

        const auto cpu = threadCpuSeconds (radio);
        const auto audioSeconds = radio.getBufferedFrames() / engineRate;
        radio.stop();

        state.SetIterationTime (cpu / audioSeconds);
        totalCpu += cpu;
        totalAudio += audioSeconds;
    }

    state.counters["cpu_ms_per_audio_s"] = 1000.0 * totalCpu / totalAudio;
    state.counters["realtime_factor"] = totalAudio / totalCpu;
}
BENCHMARK (radioThreadCpuPerAudioSecond)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
