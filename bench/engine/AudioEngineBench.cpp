#include "engine/AudioEngine.h"
#include "engine/DeviceTestHelpers.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
    constexpr int measuredBlocks = 45000;
    constexpr int settlingBlocks = 400;

    juce::File writeToneFile (const juce::File& file, double rate, double seconds, double baseHz)
    {
        juce::AudioBuffer<float> audio (2, (int) (rate * seconds));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (baseHz + 110.0 * ch) * i / rate)
                                        + 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * 3.7 * baseHz * i / rate));

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    /** An MP3 of a tone, encoded now by the system's encoder, so that the decks decode as they do
        on stage. An empty file when no encoder can be run. */
    juce::File writeMp3 (const juce::File& folder, const juce::String& name, double rate, double baseHz)
    {
        const auto wav = writeToneFile (folder.getChildFile (name + ".wav"), rate, 20.0, baseHz);
        const auto mp3 = folder.getChildFile (name + ".mp3");

        for (const auto& command : { juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() },
                                     juce::StringArray { "ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(),
                                                         "-b:a", "192k", mp3.getFullPathName() } })
        {
            juce::ChildProcess encoder;

            if (encoder.start (command) && encoder.waitForProcessToFinish (60000) && encoder.getExitCode() == 0
                && mp3.getSize() > 0)
                return mp3;
        }

        return {};
    }

    /** With two or more processors allowed, the engine's own threads (read-ahead decoders,
        recorders) are started on all but the first and the audio thread is then held to the first,
        as a real-time audio thread is never preempted by them. With one processor everything
        shares it. */
    struct ProcessorSplit
    {
        ProcessorSplit()
        {
            CPU_ZERO (&allowed);
            sched_getaffinity (0, sizeof (allowed), &allowed);

            if (CPU_COUNT (&allowed) < 2)
                return;

            while (! CPU_ISSET (audioProcessor, &allowed))
                ++audioProcessor;

            auto helpers = allowed;
            CPU_CLR (audioProcessor, &helpers);
            pthread_setaffinity_np (pthread_self(), sizeof (helpers), &helpers);
            split = true;
        }

        /** Called once the helpers run: the calling thread keeps the first processor alone. */
        void holdAudioThread() const
        {
            if (! split)
                return;

            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (audioProcessor, &one);
            pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
        }

        ~ProcessorSplit()
        {
            if (split)
                pthread_setaffinity_np (pthread_self(), sizeof (allowed), &allowed);
        }

        cpu_set_t allowed;
        int audioProcessor = 0;
        bool split = false;
    };

    /** The whole console at work: both decks and the preview playing MP3 files, the mic and both
        line inputs arriving through the capture device, every effect and send on, a brake and a
        spin-back under way, the recorders writing and the cue bus going to its own device. */
    struct Console
    {
        Console (int blockSize, double rate, const juce::File& folder)
        {
            FakeAudioDevice::Config captureConfig;
            captureConfig.name = "Bench In";
            captureConfig.numInputs = 4;
            captureConfig.numOutputs = 0;
            capture = useFakeDevices (engine->inputCapture.getDeviceManager(), { captureConfig });
            engine->inputDeviceName = "Bench In";

            FakeAudioDevice::Config cueConfig;
            cueConfig.name = "Bench Cue";
            cueConfig.numInputs = 0;
            useFakeDevices (engine->cueOutput.getDeviceManager(), { cueConfig });

            engine->prepareToPlay (blockSize, rate);

            for (auto [player, name, hz] : { std::tuple { &engine->deck1Player, "deck1", 220.0 },
                                             std::tuple { &engine->deck2Player, "deck2", 330.0 },
                                             std::tuple { &engine->previewPlayer, "preview", 440.0 } })
            {
                const auto mp3 = writeMp3 (folder, name, 44100.0, hz);
                ok = ok && mp3 != juce::File() && player->loadFile (mp3.getFullPathName());
                player->setLooping (true);
                player->startPlayback();
            }

            engine->deck1Player.pitchPercent = 8.0f;
            engine->deck2Player.pitchPercent = -8.0f;

            engine->eq.setBandGain (0, 6.0f);
            engine->eq.setBandGain (4, -4.0f);

            for (const int band : { 3, 10, 17, 24, 30 })
                engine->eq.setGraphicGain (band, band % 2 == 0 ? 4.0f : -5.0f);

            engine->crossover.setKill (CrossoverProcessor::bass, true);
            engine->crossover.setBandGainDb (CrossoverProcessor::mid, -3.0f);
            engine->reverb.send1 = true;
            engine->reverb.send2 = true;
            engine->sirenReverbSend = 0.3f;
            engine->delay.send1 = true;
            engine->delay.send2 = true;
            engine->delay.sandHOn = true;
            engine->micDelay.enabled = true;

            for (auto* filter : { &engine->deck1Filter, &engine->deck2Filter })
            {
                filter->setEnabled (true);
                filter->setCutoff (900.0f);
                filter->setResonance (2.0f);
            }

            engine->deck1Phaser.setEnabled (true);
            engine->deck2Phaser.setEnabled (true);

            const auto sample = writeToneFile (folder.getChildFile ("pad.wav"), rate, 0.5, 550.0);

            for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
            {
                engine->pads.loadPadSample (pad, sample.getFullPathName());
                engine->pads.setPadLoop (pad, true);
                engine->pads.triggerPad (pad);
            }

            engine->siren.setGate (true);
            engine->feedbackKiller.enabled = true;

            engine->setMicEnabled (true);
            engine->setLine1Enabled (true);
            engine->setLine2Enabled (true);
            engine->hpfEnabled = true;
            engine->gateEnabled = true;
            engine->micDelaySendOn = true;
            engine->micDelaySend = 0.4f;
            engine->micReverbSendOn = true;
            engine->micReverbSend = 0.3f;
            ok = ok && engine->captureActive.load();

            if (auto* device = capture->lastCreatedDevice())
                device->inputSignal = [] (int ch, juce::int64 i)
                {
                    // A cheap triangle: the fake device's own work runs between the timed blocks.
                    const auto phase = (float) ((i + 37 * ch) % 200) / 100.0f;
                    return 0.2f * (phase < 1.0f ? phase : 2.0f - phase) - 0.1f;
                };

            ok = ok && engine->cueOutput.openDevice ("Bench Cue");
            engine->cueMode = 2;
            engine->cueDeck1 = true;
            engine->cueDeck2 = true;
            engine->cueDeckPL = true;

            engine->sessionRecorder.start (folder.getChildFile ("session.wav"), rate);
            engine->stemRecorder.start (folder.getChildFile ("stems.wav"), rate);

            // A slow brake on deck 2 stays under way for the whole run; deck 1's spin-back is
            // started again whenever one ends.
            engine->deck2TapeStop.brakeRate = 0.002;
            engine->deck2Stopping = true;
            engine->deck2TapeStop.stopping = true;
            keepSpinningBack();
            processors.holdAudioThread();
        }

        ~Console()
        {
            engine->sessionRecorder.stop();
            engine->stemRecorder.stop();
        }

        void keepSpinningBack()
        {
            if (! engine->deck1Rewinding.load())
            {
                engine->deck1Rewinding = true;
                engine->deck1SpinBack.start();
            }
        }

        /** What the devices and the message thread do between callbacks, outside the timing. */
        void betweenBlocks()
        {
            if (auto* device = capture->lastCreatedDevice())
                device->process();

            keepSpinningBack();
        }

        ProcessorSplit processors;   // first, so that the engine's threads start on the helpers
        std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
        FakeAudioDeviceType* capture = nullptr;
        bool ok = true;
    };

    double quantile (const std::vector<double>& sorted, double q)
    {
        return sorted[std::min (sorted.size() - 1, (size_t) ((double) sorted.size() * q))];
    }
}

/** The whole signal path. Reports the block time as a share of the block's real-time budget
    (mean, 99th, 99.9th and 99.99th percentiles and the longest) and the blocks over budget, from
    45,000 blocks; the aims are a mean under 0.05 and a p99.9 under 0.25 with no block over. */
static void audioEngineFullPath (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto rate = (double) state.range (1);
    const auto folder = juce::File::createTempFile ("zbx_bench_engine");
    folder.createDirectory();

    {
        Console console (blockSize, rate, folder);

        if (! console.ok)
        {
            state.SkipWithError ("the console could not be set up (no MP3 encoder, or a device refused)");
            folder.deleteRecursively();
            return;
        }

        auto& engine = *console.engine;
        juce::AudioBuffer<float> out (2, blockSize);
        const juce::AudioSourceChannelInfo info (out);

        for (int i = 0; i < settlingBlocks; ++i)
        {
            console.betweenBlocks();
            engine.getNextAudioBlock (info);
        }

        const auto starvedBefore = engine.deck1Player.starvedBlocks.load() + engine.deck2Player.starvedBlocks.load()
                                 + engine.previewPlayer.starvedBlocks.load();
        std::vector<double> seconds;
        seconds.reserve ((size_t) measuredBlocks);

        for (auto _ : state)
        {
            console.betweenBlocks();
            const auto start = std::chrono::steady_clock::now();
            engine.getNextAudioBlock (info);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (out.getReadPointer (0));
            seconds.push_back (std::chrono::duration<double> (end - start).count());
        }

        const auto budget = blockSize / rate;
        std::sort (seconds.begin(), seconds.end());
        double sum = 0.0;

        for (auto s : seconds)
            sum += s;

        state.counters["mean_of_budget"] = sum / (double) seconds.size() / budget;
        state.counters["p99_of_budget"] = quantile (seconds, 0.99) / budget;
        state.counters["p999_of_budget"] = quantile (seconds, 0.999) / budget;
        state.counters["p9999_of_budget"] = quantile (seconds, 0.9999) / budget;
        state.counters["max_of_budget"] = seconds.back() / budget;
        state.counters["blocks_over_budget"] = (double) std::count_if (seconds.begin(), seconds.end(), [budget] (double s) { return s > budget; });
        state.counters["blocks"] = (double) seconds.size();
        state.counters["starved_deck_blocks"] = (double) (engine.deck1Player.starvedBlocks.load() + engine.deck2Player.starvedBlocks.load()
                                                          + engine.previewPlayer.starvedBlocks.load() - starvedBefore);
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    folder.deleteRecursively();
}
// 48 kHz first: the side-by-side comparison takes the first 64-frame run.
BENCHMARK (audioEngineFullPath)
    ->Args ({ 64, 48000 })->Args ({ 128, 48000 })->Args ({ 512, 48000 })
    ->Args ({ 64, 44100 })->Args ({ 128, 44100 })->Args ({ 512, 44100 })
    ->Iterations (measuredBlocks)->Unit (benchmark::kMicrosecond);
