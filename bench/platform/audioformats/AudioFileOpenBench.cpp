#include "engine/AudioFilePlayer.h"
#include "support/BadInputFiles.h"
#include "platform/audioformats/AudioFormats.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

// Opening a file of under a megabyte costs at most 100 MB of memory and 0.5 s, whatever it claims:
// as a playlist row, a pad or the waveform open it, and as a deck loads it (its reader, its
// thumbnail's and the read-ahead's first quarter second). The files are the small crafted ones
// that once took gigabytes and seconds, and small real ones claiming days. A case over either
// bound ends in an error.
namespace
{
    constexpr double memoryBoundMb = 100.0;
    constexpr double timeBoundSeconds = 0.5;

    const auto& craftedFiles = BadInputFiles::audioFiles;

    juce::File badInput (const char* name)
    {
        return BadInputFiles::named (name);
    }

    /** A line of /proc/self/status in kB: "VmRSS:" now, "VmHWM:" the peak since the last reset. */
    double residentMb (const std::string& field)
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind (field, 0) == 0)
                return std::stod (line.substr (field.size())) / 1024.0;

        return 0.0;
    }

    void resetPeakResident()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    /** The memory an open touches beyond what was resident before, and its time; the memory at
        its worst over the iterations, the time at its best, which a busy machine cannot inflate. */
    template <typename Open>
    void measureOpens (benchmark::State& state, const char* name, Open&& open)
    {
        const auto file = badInput (name);

        if (! file.existsAsFile())
        {
            state.SkipWithError ("the file is missing");
            return;
        }

        double worstMb = 0.0, bestSeconds = 1.0e9;

        for (auto _ : state)
        {
            const auto before = residentMb ("VmRSS:");
            resetPeakResident();
            const auto start = juce::Time::getMillisecondCounterHiRes();

            open (file);

            bestSeconds = juce::jmin (bestSeconds, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
            worstMb = juce::jmax (worstMb, residentMb ("VmHWM:") - before);
        }

        state.counters["peak_MB"] = worstMb;
        state.counters["seconds"] = bestSeconds;

        if (worstMb > memoryBoundMb)
            state.SkipWithError ("the open took more than 100 MB");
        else if (bestSeconds > timeBoundSeconds)
            state.SkipWithError ("the open took more than 0.5 s");
    }
}

/** A playlist row's, a pad's or the waveform's open: the reader alone. */
static void openCraftedFile (benchmark::State& state, const char* name)
{
    juce::AudioFormatManager formats;
    AudioFormats::registerAll (formats);

    measureOpens (state, name, [&] (const juce::File& file)
    {
        const auto opened = AudioFormats::openFile (formats, file);
        benchmark::DoNotOptimize (opened.reader.get());
    });
}

/** A deck's load, with the track it replaces already playing. */
static void loadCraftedFileOnADeck (benchmark::State& state, const char* name)
{
    AudioFilePlayer player;
    player.prepare (512, 48000.0);

    const auto playing = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> tone (2, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                tone.setSample (channel, i, 0.5f * std::sin (0.13f * (float) i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (playing.createOutputStream().release(),
                                                                              48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    player.loadFile (playing.getFullPathName());
    player.startPlayback();

    measureOpens (state, name, [&] (const juce::File& file)
    {
        benchmark::DoNotOptimize (player.loadFile (file.getFullPathName()));
    });

    player.unloadFile();
    playing.deleteFile();
}

BENCHMARK_CAPTURE (openCraftedFile, flac, craftedFiles[0])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, aiffWideFrame, craftedFiles[1])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, aiffTagChunk, craftedFiles[2])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, m4aClaimingADay, craftedFiles[3])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, flacClaiming18Days, craftedFiles[4])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, wavClaiming4GB, craftedFiles[5])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, m4aClaiming27Hours, craftedFiles[6])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (openCraftedFile, mp3FromTheDeckFuzzer, craftedFiles[7])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, flac, craftedFiles[0])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, aiffWideFrame, craftedFiles[1])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, aiffTagChunk, craftedFiles[2])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, m4aClaimingADay, craftedFiles[3])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, flacClaiming18Days, craftedFiles[4])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, wavClaiming4GB, craftedFiles[5])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, m4aClaiming27Hours, craftedFiles[6])->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (loadCraftedFileOnADeck, mp3FromTheDeckFuzzer, craftedFiles[7])->Unit (benchmark::kMillisecond)->Iterations (20);
