#pragma once

#include "support/TestWav.h"

/** MP3 streams made at test time: a JUCE-written WAV encoded by the system's LAME encoder. */
namespace TestMp3
{
    /** Constant bit rate of every stream made here. */
    constexpr int bytesPerSecond = 128000 / 8;

    /** The encoded stream without an info tag frame, so that it can be looped byte by byte.
        Encodings are kept for the run; an empty block when the encoder is missing. */
    juce::MemoryBlock encode (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate);

    /** The encoded stream as a file, for readers that take a path. */
    juce::File encodeToFile (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate);
}
