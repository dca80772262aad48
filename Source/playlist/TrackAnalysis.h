#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Tempo by onset autocorrelation and key by chroma against the major and minor key profiles,
    over the first 30 s (tempo) and 10 s (key) of a file. Nothing here keeps state, so every
    function may run on any thread. */
namespace TrackAnalysis
{
    inline constexpr double windowSeconds = 30.0;
    inline constexpr double keySeconds = 10.0;
    inline constexpr int blockSize = 512;
    inline constexpr juce::int64 shortestReadableLength = 1024;

    /** Rates outside this range are damaged headers; believing them would size the window from
        nonsense (gigabytes for 5e8 Hz, a lag search that never ends for 0 Hz). */
    inline constexpr double lowestSampleRate = 1000.0;
    inline constexpr double highestSampleRate = 384000.0;

    /** The header is believable: a finite rate in range, at least one channel, a length >= 0. */
    bool hasPlausibleFormat (const juce::AudioFormatReader& reader);

    /** min(length, rate x 30 s) in 64 bits; 0 for an implausible header. */
    juce::int64 windowLength (const juce::AudioFormatReader& reader);

    /** The window mixed to mono from at most the first two channels, read in chunks so that only
        the mono copy is held. Stops early (shorter result) when the calling thread is asked to
        exit. */
    std::vector<float> readMonoWindow (juce::AudioFormatReader& reader);

    enum class LagRange
    {
        strict,   ///< 0 under 8 blocks or without a range of lags (the deck-side tempo)
        lenient   ///< whatever there is: an empty range keeps the shortest lag
    };

    /** The tempo folded into 70..170 BPM, or 0 when `strict` finds too little audio. */
    double tempoOfMono (const std::vector<float>& mono, double sampleRate, LagRange range);

    /** The key index (0..11 major, 12..23 minor) of the first 10 s; silence gives C major. */
    int keyOfMono (const std::vector<float>& mono, double sampleRate);

    /** "C", "C#m", ... for a key index; "--" outside 0..23. */
    juce::String keyName (int keyIndex);

    /** The tempo's text, whether computed or loaded: rounded, halves away from zero. */
    juce::String bpmText (double bpm);

    /** A stored tempo worth trusting: finite, above 0 and at most 999 BPM. */
    bool isUsableTempo (double bpm);
}

/** The tempo of a file in BPM, 0 when it cannot tell (unreadable, damaged header, shorter than
    1024 samples or eight blocks). Blocking; meant for a worker thread. */
double detectTrackBpm (const juce::String& path, juce::AudioFormatManager& formatManager);
