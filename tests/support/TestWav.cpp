/*
 * Computes simple signals into float buffers and carries buffers to and from audio files through
 * JUCE's format classes. The write that takes a Signal chains render and the write that takes a
 * buffer, while read is independent of both and can check their result.
 */
#include "support/TestWav.h"

namespace TestWav
{
    juce::AudioBuffer<float> render (const Signal& signal, int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        audio.clear();

        for (int i = 0; i < numSamples; ++i)
        {
            float value = 0.0f;
            switch (signal.shape)
            {
                case Shape::sine:
                    // The phase is computed afresh from i in double, so rounding errors do not add
                    // up over a long signal.
                    value = signal.amplitude
                          * (float) std::sin (juce::MathConstants<double>::twoPi * signal.frequency * i / sampleRate);
                    break;
                case Shape::dc:           value = signal.amplitude; break;
                // jmax keeps the remainder from dividing by zero; a spacing of 0 or less puts an
                // impulse on every sample.
                case Shape::impulseTrain: value = (i % juce::jmax (1, signal.impulseSpacing)) == 0 ? signal.amplitude : 0.0f; break;
                case Shape::silence:      value = 0.0f; break;
            }

            for (int ch = 0; ch < numChannels; ++ch)
                audio.setSample (ch, i, value);
        }

        return audio;
    }

    bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
    {
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file starts at its end, so the old content has to go
        // first.
        file.deleteFile();

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
        // On failure the writer has not taken the stream, and the unique_ptr still frees it.
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns the stream now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::File write (const juce::File& file, const Signal& signal, int numChannels, double seconds,
                      double sampleRate, int bitsPerSample)
    {
        // Rounded, so a product that lands just under a whole number, such as 4409.9999, still
        // gives 4410 samples.
        auto audio = render (signal, numChannels, (int) std::lround (seconds * sampleRate), sampleRate);
        write (file, audio, sampleRate, bitsPerSample);
        return file;
    }

    juce::AudioBuffer<float> read (const juce::File& file, double* sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);

        // Reached only for a readable file; otherwise the caller's value stays as it was.
        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        return audio;
    }
}
