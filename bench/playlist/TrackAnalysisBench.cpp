/*
 * Times the tempo and key analysis of a generated five-minute track read as WAV, FLAC and MP3. The
 * track is synthesised so that the right answer is known, and it is encoded before the timed loop
 * starts. Each timed pass opens a new reader, hands it to the playlist's analysis and reports an
 * error unless the result reads "120" and "Am", so a quick wrong answer does not pass as a good
 * time. A second benchmark times detectTrackBpm on the FLAC alone and does not check what it
 * returns.
 */
#include "platform/audioformats/AudioFormats.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/TrackAnalysis.h"

#include <benchmark/benchmark.h>

// One playlist row's tempo and key from a five-minute file: the analysis must stay under 1/200 of
// the file's length (1.5 s) and read only the first 30 s, whatever the format.
namespace
{
    constexpr double fileRate = 44100.0;
    constexpr double fileSeconds = 300.0;

    juce::File fixtureFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zembrax-bench-fixtures");
        folder.createDirectory();
        return folder;
    }

    /** A stereo kick at 120 BPM over a sustained A minor chord. */
    juce::AudioBuffer<float> music()
    {
        juce::AudioBuffer<float> audio (2, (int) (fileSeconds * fileRate));
        // Half a second between kicks gives 60 / 0.5 = 120 BPM, which is 22050 samples at 44100
        // Hz.
        const auto beat = (int) (fileRate * 0.5);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / fileRate;
            // Time restarts at zero on each beat, so each kick begins at zero phase. By the end of
            // a beat the envelope is down to exp(-15), so the restart makes no audible step.
            const auto sinceBeat = (double) (i % beat) / fileRate;
            const auto kick = 0.5 * std::exp (-sinceBeat * 30.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * sinceBeat);
            auto chord = 0.0;

            // A, C and E. The three partials add up to 0.3 at most and the kick to 0.5, so the sum
            // stays below full scale and the 16-bit files do not clip.
            for (const auto f : { 440.0, 523.25, 659.26 })
                chord += 0.1 * std::sin (juce::MathConstants<double>::twoPi * f * t);

            audio.setSample (0, i, (float) (kick + chord));
            audio.setSample (1, i, (float) (kick + chord));
        }

        return audio;
    }

    bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        // An output stream on an existing file starts at its end, so old content has to go first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? format.createWriterFor (stream.get(), fileRate, 2, 16, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        // The writer owns the stream from here and deletes it; without the release it would be
        // deleted twice.
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Made once and kept between runs: encoding five minutes of MP3 takes a while. */
    juce::File fixture (const juce::String& extension)
    {
        const auto file = fixtureFolder().getChildFile ("playlist-five-minutes" + extension);

        if (file.existsAsFile())
            return file;

        if (extension == ".wav")
        {
            juce::WavAudioFormat wav;
            writeWith (wav, file, music());
        }
        else if (extension == ".flac")
        {
            juce::FlacAudioFormat flac;
            writeWith (flac, file, music());
        }
        else if (extension == ".mp3")
        {
            // The MP3 is encoded from the WAV fixture, which this call makes if it is not there
            // yet.
            const auto source = fixture (".wav");
            juce::ChildProcess lame;

            // Waits up to ten minutes. When lame cannot be started no file appears, and the
            // benchmark then stops with "no fixture".
            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", source.getFullPathName(), file.getFullPathName() }))
                lame.waitForProcessToFinish (600000);
        }

        return file;
    }
}

static void analyseFiveMinuteTrack (benchmark::State& state, const char* extension)
{
    juce::AudioFormatManager formats;
    AudioFormats::registerAll (formats);
    const auto file = fixture (extension);
    double lengthSeconds = 0.0;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            state.SkipWithError ("no fixture");
            return;
        }

        lengthSeconds = (double) reader->lengthInSamples / reader->sampleRate;
        PlaylistTrack track;
        PlaylistPanel::analyseTrack (track, *reader);
        benchmark::DoNotOptimize (track.bpm);

        if (track.bpmText != "120" || track.key != "Am")
            state.SkipWithError (("analysed as " + track.bpmText + " " + track.key).toRawUTF8());
    }

    // Seconds of analysis per second of file; the budget is 0.005.
    state.counters["fileSeconds"] = lengthSeconds;
    // The rate is length times iterations over elapsed time, and inverting it gives seconds of
    // work per second of audio: 1.5 s a pass on a 300 s file reads 0.005.
    state.counters["secondsPerFileSecond"] = benchmark::Counter (lengthSeconds,
                                                                 benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
}
// Wall-clock time counts here, not the CPU time of the calling thread, and five passes are run
// however long one takes.
BENCHMARK_CAPTURE (analyseFiveMinuteTrack, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK_CAPTURE (analyseFiveMinuteTrack, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK_CAPTURE (analyseFiveMinuteTrack, mp3, ".mp3")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

static void detectTrackBpmFiveMinutes (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    AudioFormats::registerAll (formats);
    const auto path = fixture (".flac").getFullPathName();

    for (auto _ : state)
        benchmark::DoNotOptimize (detectTrackBpm (path, formats));
}
BENCHMARK (detectTrackBpmFiveMinutes)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
