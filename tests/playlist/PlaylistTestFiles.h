/*
 * Builds the audio the analysis tests run on, writes it to WAV files and opens those files again.
 * impulses() and silence() go straight to disk, while chord() and joined() return mono buffers
 * that the caller writes itself. patchWavSampleRate() alters the header of a finished file in
 * place, so it comes after the writing and before open().
 */
#pragma once

#include "platform/audioformats/AudioFormats.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <initializer_list>

/** Audio fixtures for the playlist and its analysis, written by the tests. */
namespace PlaylistTestFiles
{
    /** Mono 16-bit impulses every `lagBlocks` x 512 samples, the first at sample 0. */
    inline juce::File impulses (const juce::File& file, int lagBlocks, double seconds = 30.0,
                                double sampleRate = 44100.0)
    {
        TestWav::Signal signal;
        signal.shape = TestWav::Shape::impulseTrain;
        signal.amplitude = 0.9f;
        /* Lag 43 gives 43 x 512 = 22016 samples, 0.499 s at 44.1 kHz, or 120.19 beats a minute. */
        signal.impulseSpacing = lagBlocks * 512;
        return TestWav::write (file, signal, 1, seconds, sampleRate, 16);
    }

    inline juce::File silence (const juce::File& file, int samples, double sampleRate = 44100.0)
    {
        juce::AudioBuffer<float> audio (1, samples);
        audio.clear();
        TestWav::write (file, audio, sampleRate);
        return file;
    }

    struct Tone
    {
        double frequency;
        float amplitude;
    };

    /** A sustained chord of sines. */
    inline juce::AudioBuffer<float> chord (std::initializer_list<Tone> tones, double seconds,
                                           double sampleRate = 44100.0)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * sampleRate));
        /* The sized constructor leaves the samples uninitialised, and addSample() below adds to
           whatever is already there. */
        audio.clear();

        for (const auto& tone : tones)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (0, i, tone.amplitude * (float) std::sin (juce::MathConstants<double>::twoPi
                                                                          * tone.frequency * i / sampleRate));

        return audio;
    }

    /* Takes channel 0 of each buffer and butts them together without a fade. Both must be made for
       the same sample rate, which a buffer does not carry. */
    inline juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second)
    {
        juce::AudioBuffer<float> audio (1, first.getNumSamples() + second.getNumSamples());
        audio.copyFrom (0, 0, first, 0, 0, first.getNumSamples());
        audio.copyFrom (0, first.getNumSamples(), second, 0, 0, second.getNumSamples());
        return audio;
    }

    /** Rewrites the sample rate (and byte rate) in a WAV file's "fmt " chunk, as a damaged header
        would state them. */
    inline bool patchWavSampleRate (const juce::File& file, juce::uint32 rate)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return false;

        auto* data = static_cast<char*> (bytes.getData());
        const auto size = (int) bytes.getSize();

        /* Byte 12 is the first after the RIFF/WAVE header. The search goes byte by byte, so the
           chunk need not come first. */
        for (int i = 12; i + 16 <= size; ++i)
        {
            if (std::memcmp (data + i, "fmt ", 4) != 0)
                continue;

            /* Counted from the chunk's name, the sample rate is at 12, the byte rate at 16 and the
               bytes per frame at 20. */
            const auto blockAlign = juce::ByteOrder::littleEndianShort (data + i + 20);
            const auto put = [data] (int offset, juce::uint32 value)
            {
                /* WAV stores the low byte first: 44100 is 0xAC44 and becomes 44 AC 00 00. */
                for (int b = 0; b < 4; ++b)
                    data[offset + b] = (char) ((value >> (8 * b)) & 0xff);
            };

            put (i + 12, rate);
            put (i + 16, rate * blockAlign);
            return file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        return false;
    }

    /** A reader for the file with every format the program reads. */
    inline std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        AudioFormats::registerAll (manager);
        /* The caller owns the reader, which is null when no registered format accepts the file. */
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }
}
