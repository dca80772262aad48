/*
 * Measures how fast two readers decode the same 60 s MP3 from start to end, and how long one of
 * them takes to open it. The first call to mp3File() synthesises the audio, writes it as WAV and
 * has the lame command-line encoder turn it into the MP3; later calls return the same path.
 * decodeWhole() takes the format as a parameter, so both readers go through the same loop with the
 * same block size and their figures can be compared.
 */
#include "platform/FFmpegAudioFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int seconds = 60;

    /** 60 s of a chord with a little noise, encoded by lame at 320 kbit/s; made once per run. */
    const juce::File& mp3File()
    {
        static const juce::File file = []
        {
            const auto folder = juce::File::createTempFile ("zbx-bench-mp3");
            folder.createDirectory();
            const auto wav = folder.getChildFile ("source.wav");
            const auto mp3 = folder.getChildFile ("source.mp3");

            juce::AudioBuffer<float> audio (2, (int) rate * seconds);
            // The fixed seed gives the same noise on each run, so runs encode the same signal.
            juce::Random random (17);
            for (int n = 0; n < audio.getNumSamples(); ++n)
            {
                const auto t = n / rate;
                // Three sines at 0.2 reach at most 0.6 and the noise adds up to 0.025, so the
                // 16-bit WAV does not clip.
                const auto chord = 0.2 * (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * t)
                                          + std::sin (2 * juce::MathConstants<double>::pi * 138.6 * t)
                                          + std::sin (2 * juce::MathConstants<double>::pi * 164.8 * t));
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, n, (float) chord + 0.05f * (random.nextFloat() - 0.5f));
            }

            {
                // The scope destroys the writer before lame starts, which completes the WAV header
                // and closes the stream.
                juce::WavAudioFormat format;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    format.createWriterFor (wav.createOutputStream().release(), rate, 2, 16, {}, 0));
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }

            juce::ChildProcess lame;
            // If lame cannot be started, the path is still returned but names no file;
            // decodeWhole() ends with an error when it gets no reader.
            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "320", wav.getFullPathName(), mp3.getFullPathName() }))
                lame.waitForProcessToFinish (120000);

            return mp3;
        }();

        return file;
    }

    void decodeWhole (benchmark::State& state, juce::AudioFormat& format)
    {
        juce::AudioBuffer<float> block (2, 4096);

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (mp3File()), true));
            if (reader == nullptr)
            {
                state.SkipWithError ("the MP3 could not be opened");
                return;
            }

            // A length of 2,646,000 samples takes 646 reads; the last starts at 2,641,920 and asks
            // for 16 samples past the end.
            for (juce::int64 start = 0; start < reader->lengthInSamples; start += block.getNumSamples())
                reader->read (&block, 0, block.getNumSamples(), start, true, true);

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // Ten iterations in 2 s of measured time give 10 * 60 / 2 = 300 seconds of audio per
        // second.
        state.counters["audio_s_per_s"] = benchmark::Counter ((double) seconds * (double) state.iterations(),
                                                              benchmark::Counter::kIsRate);
    }
}

/** The reader the program uses for ".mp3". */
static void decodeMp3ThroughFFmpeg (benchmark::State& state)
{
    FFmpegAudioFormat format (FFmpegAudioReader::Container::mpegAudio);
    decodeWhole (state, format);
}
BENCHMARK (decodeMp3ThroughFFmpeg)->Unit (benchmark::kMillisecond);

/** JUCE's own MP3 reader, which the program no longer uses, for comparison. */
static void decodeMp3ThroughJuce (benchmark::State& state)
{
    juce::MP3AudioFormat format;
    decodeWhole (state, format);
}
BENCHMARK (decodeMp3ThroughJuce)->Unit (benchmark::kMillisecond);

/** Opening alone: the packet scan that gives the length and the seek index. */
static void openMp3ThroughFFmpeg (benchmark::State& state)
{
    FFmpegAudioFormat format (FFmpegAudioReader::Container::mpegAudio);

    for (auto _ : state)
    {
        // The reader is destroyed at the end of each iteration, so closing is timed along with
        // opening.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (mp3File()), true));
        benchmark::DoNotOptimize (reader.get());
    }
}
BENCHMARK (openMp3ThroughFFmpeg)->Unit (benchmark::kMillisecond);
