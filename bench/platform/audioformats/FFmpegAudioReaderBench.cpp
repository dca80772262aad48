#include "platform/audioformats/FFmpegAudioFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int seconds = 60;

    /** 60 s of a chord with a little noise. */
    juce::AudioBuffer<float> chord()
    {
        juce::AudioBuffer<float> audio (2, (int) rate * seconds);
        juce::Random random (17);
        for (int n = 0; n < audio.getNumSamples(); ++n)
        {
            const auto t = n / rate;
            const auto sum = 0.2 * (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * t)
                                    + std::sin (2 * juce::MathConstants<double>::pi * 138.6 * t)
                                    + std::sin (2 * juce::MathConstants<double>::pi * 164.8 * t));
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, n, (float) sum + 0.05f * (random.nextFloat() - 0.5f));
        }

        return audio;
    }

    void writeChord (juce::AudioFormat& format, const juce::File& file, int bits, int quality)
    {
        const auto audio = chord();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (file.createOutputStream().release(), rate, 2, bits, {}, quality));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** The chord, encoded by lame at 320 kbit/s; made once per run. */
    const juce::File& mp3File()
    {
        static const juce::File file = []
        {
            const auto folder = juce::File::createTempFile ("zbx-bench-mp3");
            folder.createDirectory();
            const auto wav = folder.getChildFile ("source.wav");
            const auto mp3 = folder.getChildFile ("source.mp3");

            juce::WavAudioFormat format;
            writeChord (format, wav, 16, 0);

            juce::ChildProcess lame;
            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "320", wav.getFullPathName(), mp3.getFullPathName() }))
                lame.waitForProcessToFinish (120000);

            return mp3;
        }();

        return file;
    }

    /** The chord as an Ogg Vorbis file of the highest quality; made once per run. */
    const juce::File& oggFile()
    {
        static const juce::File file = []
        {
            const auto folder = juce::File::createTempFile ("zbx-bench-ogg");
            folder.createDirectory();
            const auto ogg = folder.getChildFile ("source.ogg");

            juce::OggVorbisAudioFormat format;
            writeChord (format, ogg, 16, 8);
            return ogg;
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

            for (juce::int64 start = 0; start < reader->lengthInSamples; start += block.getNumSamples())
                reader->read (&block, 0, block.getNumSamples(), start, true, true);

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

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
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (mp3File()), true));
        benchmark::DoNotOptimize (reader.get());
    }
}
BENCHMARK (openMp3ThroughFFmpeg)->Unit (benchmark::kMillisecond);

/** A loop of a second near the end of an Ogg Vorbis file, one round per iteration: each round
    jumps back, which opens the container afresh. */
static void loopRoundInOggVorbis (benchmark::State& state)
{
    FFmpegAudioFormat format (FFmpegAudioReader::Container::oggVorbis);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (oggFile()), true));
    if (reader == nullptr)
    {
        state.SkipWithError ("the Ogg Vorbis file could not be opened");
        return;
    }

    juce::AudioBuffer<float> block (2, 4096);
    const auto loopStart = reader->lengthInSamples - (juce::int64) (2 * rate);

    for (auto _ : state)
    {
        for (auto start = loopStart; start < loopStart + (juce::int64) rate; start += block.getNumSamples())
            reader->read (&block, 0, block.getNumSamples(), start, true, true);

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}
BENCHMARK (loopRoundInOggVorbis)->Unit (benchmark::kMillisecond);

/** Opening a stream rip of twenty minutes: the Ogg file above joined to itself twenty times, as
    `cat` joins links. Each open walks the pages for where the links start and measures each. */
static void openChainedOggVorbis (benchmark::State& state)
{
    static const juce::File chained = []
    {
        juce::MemoryBlock link;
        oggFile().loadFileAsData (link);
        juce::MemoryBlock all;

        for (int i = 0; i < 20; ++i)
            all.append (link.getData(), link.getSize());

        const auto file = oggFile().getSiblingFile ("chained.ogg");
        file.replaceWithData (all.getData(), all.getSize());
        return file;
    }();

    FFmpegAudioFormat format (FFmpegAudioReader::Container::oggVorbis);

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (chained), true));
        if (reader == nullptr || reader->lengthInSamples != 20 * (juce::int64) rate * seconds)
        {
            state.SkipWithError ("the chained Ogg Vorbis file did not open with all its links");
            return;
        }

        benchmark::DoNotOptimize (reader.get());
    }
}
BENCHMARK (openChainedOggVorbis)->Unit (benchmark::kMillisecond);
