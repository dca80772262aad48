#include "app/MainComponent.h"
#include "engine/AudioFilePlayer.h"
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistPanel.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

// Ten thousand playlist rows, three ways in: added as files, loaded from a playlist file, loaded
// with a session. Each case's time is the message thread's wall time inside the one call that
// adds or loads the rows, the time the console cannot answer; the counters say what the message
// thread spends afterwards taking in the worker's results until every row shows its length
// ("message_cpu_ms", its own CPU time from the call to the last length), and how long that takes
// ("lengths_ms", wall time). Tempo and key analysis goes on in the background afterwards and is
// not waited for.
namespace
{
    constexpr int rowCount = 10000;

    double messageThreadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    juce::File fixtureFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zembrax-bench-fixtures").getChildFile ("playlist-rows");
        folder.createDirectory();
        return folder;
    }

    /** Ten thousand distinct paths, made once and kept between runs: links to a few short files,
        so the fixture costs a few hundred kilobytes instead of gigabytes. */
    const juce::Array<juce::File>& tenThousandFiles()
    {
        static const juce::Array<juce::File> files = []
        {
            const auto folder = fixtureFolder();
            juce::Array<juce::File> sources;

            for (int s = 0; s < 4; ++s)
            {
                const auto source = folder.getChildFile ("source" + juce::String (s) + ".wav");

                if (! source.existsAsFile())
                    TestWav::write (source, { TestWav::Shape::sine, 220.0 * (s + 1), 0.5f, 0 }, 2, 3.0 + s, 44100.0, 16);

                sources.add (source);
            }

            juce::Array<juce::File> links;

            for (int i = 0; i < rowCount; ++i)
            {
                const auto link = folder.getChildFile ("Track " + juce::String (i).paddedLeft ('0', 5) + ".wav");

                if (! link.existsAsFile())
                    sources[i % sources.size()].createSymbolicLink (link, true);

                links.add (link);
            }

            return links;
        }();

        return files;
    }

    /** Runs the message loop until the condition holds; false after a minute without. */
    bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    /** Lengths are read in row order, so the last row's is the last to come. */
    bool everyLengthIsIn (const PlaylistPanel& panel)
    {
        const auto& tracks = panel.getTracks();
        return ! tracks.empty() && tracks.back().durationText != PlaylistPanel::pendingText;
    }

    /** Times one call that fills the panel, then takes in the lengths, as each case measures. */
    template <typename Fill>
    void measure (benchmark::State& state, PlaylistPanel& panel, Fill&& fill)
    {
        const auto cpuBefore = messageThreadCpuMs();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        fill();
        const auto filled = juce::Time::getMillisecondCounterHiRes();
        state.SetIterationTime ((filled - start) / 1000.0);

        if ((int) panel.getTracks().size() != rowCount)
            state.SkipWithError ("not every row was listed");
        else if (! pumpUntil ([&] { return everyLengthIsIn (panel); }))
            state.SkipWithError ("the lengths did not come in within a minute");

        // Summed over the iterations; the counters divide by their count.
        state.counters["lengths_ms"] = benchmark::Counter (state.counters["lengths_ms"].value
                                                               + juce::Time::getMillisecondCounterHiRes() - start,
                                                           benchmark::Counter::kAvgIterations);
        state.counters["message_cpu_ms"] = benchmark::Counter (state.counters["message_cpu_ms"].value
                                                                   + messageThreadCpuMs() - cpuBefore,
                                                               benchmark::Counter::kAvgIterations);
    }

    void BM_PlaylistAddTenThousandFiles (benchmark::State& state)
    {
        const auto& files = tenThousandFiles();
        AudioFilePlayer deck1, deck2;

        for (auto _ : state)
        {
            PlaylistPanel panel (deck1, deck2);
            panel.setSize (700, 420);
            measure (state, panel, [&] { panel.addFiles (files); });
        }
    }

    void BM_PlaylistLoadTenThousandRowFile (benchmark::State& state)
    {
        // Stored tempos, as a saved list has them: only the lengths are read again.
        std::vector<PlaylistTrack> rows;

        for (const auto& file : tenThousandFiles())
        {
            PlaylistTrack row;
            row.path = file.getFullPathName();
            row.bpm = 120.0f;
            row.key = "Am";
            row.keyIndex = 21;
            rows.push_back (row);
        }

        const auto list = fixtureFolder().getChildFile ("ten-thousand.zbxpl");

        if (! PlaylistFile::write (list, rows))
        {
            state.SkipWithError ("the playlist file could not be written");
            return;
        }

        AudioFilePlayer deck1, deck2;

        for (auto _ : state)
        {
            PlaylistPanel panel (deck1, deck2);
            panel.setSize (700, 420);
            measure (state, panel, [&] { panel.readPlaylistFile (list); });
        }
    }

    void BM_SessionLoadTenThousandRows (benchmark::State& state)
    {
        // The console writes its settings and recent sessions under HOME.
        static const bool homeRedirected = []
        {
            TestEnvironment::redirectHome();
            std::atexit (TestEnvironment::removeRedirectedHome);
            return true;
        }();
        juce::ignoreUnused (homeRedirected);

        auto console = std::make_unique<MainComponent>();
        auto& playlist = *console->playlistPanel;
        playlist.addFiles (tenThousandFiles());

        const auto session = TestEnvironment::makeTempFolder ("bench-session").getChildFile ("Ten Thousand.zbx");

        if (! console->saveSessionFile (session))
        {
            state.SkipWithError ("the session could not be written");
            return;
        }

        for (auto _ : state)
        {
            playlist.clearTracks();
            measure (state, playlist, [&] { console->loadSessionFile (session); });
        }

        console.reset();
        pumpUntil ([] { return MainComponent::getPendingSteps() == 0; });
    }
}

BENCHMARK (BM_PlaylistAddTenThousandFiles)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_PlaylistLoadTenThousandRowFile)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_SessionLoadTenThousandRows)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
