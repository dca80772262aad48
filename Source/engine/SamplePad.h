#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** One of the console's sample pads: a whole audio file in memory with its own volume, rate and
    loop. The message thread loads, clears, triggers and adjusts it; the audio thread plays it.

    The buffer changes hands through `loaded` and `inUse`: the loader clears `loaded` and waits for
    `inUse` to drop before it touches `sample`; the renderer raises `inUse` and checks `loaded`
    and `playing` again before it reads `sample`. */
struct SamplePad
{
    juce::AudioBuffer<float> sample;  ///< the whole file, all its channels
    juce::String name { "---" };      ///< the file name without extension; "---" when empty
    juce::String path;                ///< full path of the loaded file

    std::atomic<bool> loaded { false };   ///< `sample` holds a usable sample
    std::atomic<bool> playing { false };  ///< the pad sounds
    std::atomic<int> position { 0 };      ///< output samples played since the start
    std::atomic<float> volume { 0.8f };   ///< 0..1
    std::atomic<float> rate { 1.0f };     ///< 0.25..4
    std::atomic<bool> loop { false };     ///< restart at the end
    std::atomic<bool> inUse { false };    ///< the audio thread is reading `sample`

    /** A trigger the audio thread has not yet honoured. It outlives a block that was already
        running when the trigger came, so that block's end can neither stop nor move the pad past
        the restart. */
    std::atomic<bool> restartRequested { false };
};
