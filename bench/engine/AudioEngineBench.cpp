#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
    constexpr double benchRate = 48000.0;

    juce::File writeToneFile (const juce::File& file, double seconds)
    {
        juce::AudioBuffer<float> audio (2, (int) (benchRate * seconds));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * ch) * i / benchRate));

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), benchRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    /** Everything that can run on the path switched on, the recorders writing to a temp folder. */
    void switchEverythingOn (AudioEngine& engine, const juce::File& folder)
    {
        engine.eq.setBandGain (0, 6.0f);
        engine.eq.setBandGain (4, -4.0f);
        engine.crossover.setKill (CrossoverProcessor::bass, true);
        engine.reverb.send1 = true;
        engine.reverb.send2 = true;
        engine.sirenReverbSend = 0.3f;
        engine.delay.send1 = true;
        engine.delay.send2 = true;
        engine.micDelay.enabled = true;

        for (auto* filter : { &engine.deck1Filter, &engine.deck2Filter })
        {
            filter->setEnabled (true);
            filter->setCutoff (900.0f);
        }

        engine.deck1Phaser.setEnabled (true);
        engine.deck2Phaser.setEnabled (true);
        engine.deck2Stopping = true;

        const auto track1 = writeToneFile (folder.getChildFile ("deck1.wav"), 20.0);
        const auto track2 = writeToneFile (folder.getChildFile ("deck2.wav"), 20.0);
        engine.deck1Player.loadFile (track1.getFullPathName());
        engine.deck2Player.loadFile (track2.getFullPathName());
        engine.deck1Player.pitchPercent = 8.0f;
        engine.deck2Player.pitchPercent = -8.0f;
        engine.deck1Player.setLooping (true);
        engine.deck2Player.setLooping (true);
        engine.deck1Player.startPlayback();
        engine.deck2Player.startPlayback();

        const auto sample = writeToneFile (folder.getChildFile ("pad.wav"), 0.5);

        for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
        {
            engine.pads.loadPadSample (pad, sample.getFullPathName());
            engine.pads.setPadLoop (pad, true);
            engine.pads.triggerPad (pad);
        }

        engine.siren.setGate (true);
        engine.cueMode = 1;
        engine.cueDeck1 = true;
        engine.cueDeck2 = true;
        engine.sessionRecorder.start (folder.getChildFile ("session.wav"), benchRate);
        engine.stemRecorder.start (folder.getChildFile ("stems.wav"), benchRate);
    }
}

/** The whole signal path at 48 kHz. Reports the mean and the 99.9th percentile of the block time
    as a share of the block's real-time budget; the aim at 128 frames is under 0.05 and 0.25. */
static void audioEngineFullPath (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto folder = juce::File::createTempFile ("zbx_bench_engine");
    folder.createDirectory();

    {
        auto engine = std::make_unique<AudioEngine>();
        engine->prepareToPlay (blockSize, benchRate);
        switchEverythingOn (*engine, folder);

        juce::AudioBuffer<float> out (2, blockSize);
        const juce::AudioSourceChannelInfo info (out);

        for (int i = 0; i < 200; ++i)
            engine->getNextAudioBlock (info);

        std::vector<double> seconds;
        seconds.reserve (1 << 20);

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            engine->getNextAudioBlock (info);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (out.getReadPointer (0));

            if (seconds.size() < seconds.capacity())
                seconds.push_back (std::chrono::duration<double> (end - start).count());
        }

        engine->sessionRecorder.stop();
        engine->stemRecorder.stop();

        const auto budget = blockSize / benchRate;
        std::sort (seconds.begin(), seconds.end());
        double sum = 0.0;
        for (auto s : seconds)
            sum += s;

        if (! seconds.empty())
        {
            state.counters["mean_of_budget"] = sum / (double) seconds.size() / budget;
            state.counters["p999_of_budget"] = seconds[std::min (seconds.size() - 1, (size_t) ((double) seconds.size() * 0.999))] / budget;
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    folder.deleteRecursively();
}
BENCHMARK (audioEngineFullPath)->Arg (64)->Arg (128)->Arg (512)->MinTime (2.0);
