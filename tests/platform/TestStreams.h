#pragma once

#include "support/TestWav.h"

/** Radio streams made at test time: a JUCE-written WAV encoded by the system's encoders (LAME for
    MP3, FFmpeg for AAC in ADTS frames, Ogg Vorbis, FLAC, which takes any rate, and Ogg Opus, which
    takes any channel count). */
namespace TestStreams
{
    enum class Codec { mp3, aac, oggVorbis, flac, oggOpus };

    /** Nominal bit rate of every stream made here, in bytes per second. */
    constexpr int bytesPerSecond = 128000 / 8;

    /** The encoded stream as a file. MP3s carry no info tag frame, so that they can be looped byte
        by byte. Encodings are kept for the run; an empty File when the encoder failed. */
    juce::File encodeToFile (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate,
                             Codec codec = Codec::mp3);

    /** The same stream's bytes; an empty block when the encoder failed. */
    juce::MemoryBlock encode (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate,
                              Codec codec = Codec::mp3);

    /** The "Content-Type" a server sends with the codec. */
    juce::String contentType (Codec codec);
}
