#include "panels/deck/WaveformDisplay.h"

#include "engine/AudioFilePlayer.h"
#include "support/BenchFixtures.h"
#include "support/DubGroove.h"

#include <benchmark/benchmark.h>

namespace
{
    /** A deck with a ninety-second groove loaded and analysed, its display 800 x 200. */
    struct PlayingDeck
    {
        PlayingDeck()
        {
            const auto audio = makeDubGroove (90.0, 44100.0);
            juce::WavAudioFormat wav;
            file.getFile().deleteFile();

            if (auto stream = std::make_unique<juce::FileOutputStream> (file.getFile()); stream->openedOk())
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
                if (writer != nullptr)
                {
                    stream.release();
                    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
                }
            }

            player.loadFile (file.getFile().getFullPathName());
            display.setSize (800, 200);
            display.isDeckPlaying = [] { return true; };
            display.loadFile (file.getFile().getFullPathName(), &player.formatManager);

            const auto deadline = juce::Time::getMillisecondCounter() + 30000;
            while ((! display.analysisReady || ! player.thumbnail.isFullyLoaded())
                   && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        bool ready() const { return display.analysisReady && player.thumbnail.isFullyLoaded(); }

        juce::TemporaryFile file { ".wav" };
        AudioFilePlayer player;
        WaveformDisplay display { player.thumbnail, &player.transport };
        juce::Image image { juce::Image::ARGB, 800, 200, true, juce::SoftwareImageType() };
    };

    void paintFrames (benchmark::State& state, bool rebuildEveryFrame)
    {
        PlayingDeck deck;
        if (! deck.ready())
        {
            state.SkipWithError ("the groove was not analysed in time");
            return;
        }

        double position = 10.0;
        deck.player.setPosition (position);

        {
            // The first paint loads the system's fonts and builds the image: start-up, not frames.
            juce::Graphics g (deck.image);
            deck.display.paint (g);
        }

        const auto columnsBefore = deck.display.columnsRendered;
        const auto rebuildsBefore = deck.display.imageRebuilds;

        for (auto _ : state)
        {
            state.PauseTiming();
            position = position + 1.0 / 60.0 > 80.0 ? 10.0 : position + 1.0 / 60.0;
            deck.player.setPosition (position);
            if (rebuildEveryFrame)
                deck.display.imageStart = -1.0;
            state.ResumeTiming();

            juce::Graphics g (deck.image);
            deck.display.paint (g);
            benchmark::DoNotOptimize (deck.image.getPixelAt (400, 100));
        }

        const auto frames = (double) state.iterations();
        state.counters["columnsPerFrame"] = (deck.display.columnsRendered - columnsBefore) / frames;
        state.counters["rebuildsPerFrame"] = (deck.display.imageRebuilds - rebuildsBefore) / frames;
    }
}

/** One frame of a playing deck's waveform at 800 x 200, moving on by a sixtieth of a second each
    frame: the display scrolls its cached image and draws only the columns that came into view.
    The budget is 2 ms a frame. */
static void waveformPaintPlaying800x200 (benchmark::State& state)
{
    paintFrames (state, false);
}
BENCHMARK (waveformPaintPlaying800x200)->Unit (benchmark::kMillisecond);

/** The same frames with the whole image built anew each time, for comparison. */
static void waveformPaintFullRebuild800x200 (benchmark::State& state)
{
    paintFrames (state, true);
}
BENCHMARK (waveformPaintFullRebuild800x200)->Unit (benchmark::kMillisecond);

/** From loading an hour-long track onto a deck, as the console does (the display is given the
    file once the deck has it), to the first paint that shows the overview strip, or to the paint
    that shows all of it. The thumbnail and the band analysis each read the whole file; the first
    picture must not wait for them to finish. */
static void waveformOverviewOfAnHour (benchmark::State& state, const char* extension, bool whole)
{
    const auto track = BenchFixtures::track (3600, extension);
    if (! track.existsAsFile())
    {
        state.SkipWithError ("no fixture: is the encoder installed?");
        return;
    }

    AudioFilePlayer player;
    player.prepare (512, 48000.0);
    WaveformDisplay display { player.thumbnail, &player.transport };
    display.setSize (800, 200);
    juce::Image image { juce::Image::ARGB, 800, 200, true, juce::SoftwareImageType() };

    for (auto _ : state)
    {
        const auto path = BenchFixtures::freshCopy (track).getFullPathName();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool shown = false, failed = false;

        player.loadFileAsync (path, [&] (bool ok) {
            failed = ! ok;
            display.loadFile (path, &player.formatManager);
        });

        while (! shown && ! failed && juce::Time::getMillisecondCounterHiRes() - start < 600000.0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

            const auto overview = display.analysisReady && ! display.bandBlocks.empty();
            const auto complete = display.analysisComplete && player.thumbnail.isFullyLoaded();

            juce::Graphics g (image);
            display.paint (g);
            shown = whole ? overview && complete : overview;
        }

        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        if (! shown)
        {
            state.SkipWithError ("the overview was not shown");
            return;
        }

        // A newer load stops the analysis still running, as loading another track would.
        player.unloadFile();
        display.loadFile ({}, nullptr);
    }
}
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, first_mp3, ".mp3", false)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, whole_mp3, ".mp3", true)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, first_flac, ".flac", false)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, whole_flac, ".flac", true)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, first_wav, ".wav", false)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (waveformOverviewOfAnHour, whole_wav, ".wav", true)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
