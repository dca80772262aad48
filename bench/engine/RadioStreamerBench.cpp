#include "engine/RadioStreamer.h"
#include "support/BenchFixtures.h"
#include "platform/IcyTestServer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

namespace
{
    constexpr double engineRate = 48000.0;
    constexpr double secondsPerRun = 20.0;

    /** 30 s of the tone, looped by a station on this machine as fast as the radio takes it. */
    std::unique_ptr<IcyTestServer> benchmarkStation()
    {
        juce::MemoryBlock mp3;
        if (! BenchFixtures::toneMp3 (30).loadFileAsData (mp3))
            return {};

        IcyTestServer::Scenario scenario;
        scenario.speed = 1000.0;
        constexpr int bytesPerSecond = 128000 / 8;
        return std::make_unique<IcyTestServer> (std::move (mp3), bytesPerSecond, scenario);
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
    const auto station = benchmarkStation();
    if (station == nullptr)
    {
        state.SkipWithError ("no tone to stream (is lame installed?)");
        return;
    }

    auto radioOwner = std::make_unique<RadioStreamer>();   // its rings are too large for the stack
    auto& radio = *radioOwner;
    radio.prepare (engineRate);
    radio.setStation (station->url(), "Benchmark", {});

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
