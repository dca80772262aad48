#pragma once

#include "engine/SamplePad.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

/** The eight sample pads (A to H). Each holds a whole file and plays it once or looped, at the
    engine's sample rate times its own rate, into the engine's pad bus. */
class SamplePadEngine
{
public:
    static constexpr int numPads = 8;

    /** Longer files are refused: a pad keeps its file decoded in memory. */
    static constexpr double maxSampleSeconds = 600.0;

    /** Nor may one pad's decoded sample take more memory than this (ten minutes of stereo at
        96 kHz fit). */
    static constexpr size_t maxSampleBytes = (size_t) 512 * 1024 * 1024;

    SamplePadEngine();

    void setSampleRate (double newSampleRate)   { sampleRate = newSampleRate; }

    /** Reads the whole file into the pad. False, with the pad unchanged, when the index is outside
        0..7, no reader can be made, the file cannot be read, it is longer than
        `maxSampleSeconds` or it would take more than `maxSampleBytes`; false too, with the old
        sample kept, when the audio thread does not leave the pad in time. A file cut short loads
        what it holds. Blocks the calling thread while it reads. */
    bool loadPadSample (int pad, const juce::String& filePath);

    /** The whole file as a pad would hold it, under the same bounds as `loadPadSample`; nothing
        when it is refused, cannot be read or `shouldStop` returns true between two chunks. Touches
        no pad, so a worker thread may run it with formats of its own. */
    static std::optional<juce::AudioBuffer<float>> decodePadSample (juce::AudioFormatManager& formats,
                                                                    const juce::String& filePath,
                                                                    const std::function<bool()>& shouldStop = {});

    /** Puts an already decoded sample on the pad, named after the file, as `loadPadSample` does
        after its read. False, with the pad unchanged, for an index outside 0..7 or when the audio
        thread does not leave the pad in time. Message thread. */
    bool installPadSample (int pad, juce::AudioBuffer<float>&& sample, const juce::File& file);

    /** Stops and empties the pad. Its memory stays allocated until the next load. */
    void clearPad (int pad);

    /** Starts a loaded pad from its beginning, also while it plays. */
    void triggerPad (int pad);

    void setPadLoop (int pad, bool shouldLoop);
    void setPadRate (int pad, float newRate);      ///< limited to 0.25..4
    void setPadVolume (int pad, float newVolume);  ///< limited to 0..1

    /** Adds every playing pad into `block`. Audio thread; allocates nothing. */
    void renderPads (const juce::dsp::AudioBlock<float>& block);

    std::array<SamplePad, numPads> slots;
    std::atomic<float> masterVolume { 0.8f };
    double sampleRate = 44100.0;  ///< kept for the callers; a pad plays at the device's rate
    juce::AudioFormatManager formatManager;

private:
    static bool isPadIndex (int pad)   { return pad >= 0 && pad < numPads; }
    static bool waitUntilLeftByAudioThread (const SamplePad& pad);
    static void renderPad (SamplePad& pad, const juce::dsp::AudioBlock<float>& block, float masterGain);
    static void renderAtOwnRate (SamplePad& pad, const float* const* sources, float* const* destinations,
                                 size_t numChannels, size_t numSamples, int position, float gain, bool looping);
    static void stopAtEnd (SamplePad& pad);
};
