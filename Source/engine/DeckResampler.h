#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The deck's one rate conversion, from the file's samples to the device's at the deck's pitch:
    straight-line interpolation with a second-order low-pass below the lower of the two Nyquist
    frequencies, step for step the framework resampler's arithmetic, so that a deck at the
    device's own rate sounds exactly as it did through it.

    Unlike the framework's, it does not prepare its input (the deck prepares its transport at the
    file's rate itself), it takes its ratio with each block instead of under a lock of its own, and
    it steps both channels in one loop. prepare, flush and release run only while the audio thread
    is kept out. */
class DeckResampler
{
public:
    static constexpr int maxChannels = 2;

    explicit DeckResampler (juce::AudioSource& input) noexcept : source (input) {}

    /** Sizes the buffer for output blocks of up to maxOutputBlock samples at ratios up to maxRatio
        (input samples per output sample), and flushes. */
    void prepare (int maxOutputBlock, double maxRatio);

    /** Forgets the buffered input and the filters' past, as after a jump. */
    void flush() noexcept;

    void release();

    /** Audio thread: fills the region with output at the given ratio, pulling from the input as
        needed. Silence when not prepared. */
    void render (const juce::AudioSourceChannelInfo& info, double ratio) noexcept;

private:
    struct FilterState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    void makeLowPass (double ratio) noexcept;
    void pullInput (int samplesNeeded, int numChannels, bool preFilter);
    void interpolate (const juce::AudioSourceChannelInfo& info, int numChannels, double ratio) noexcept;
    void filter (float* samples, int num, FilterState& state) const noexcept;
    void filterBoth (float* left, float* right, int num) noexcept;
    void keepFiltersPrimed (const juce::AudioSourceChannelInfo& info, int numChannels) noexcept;

    juce::AudioSource& source;
    juce::AudioBuffer<float> buffer;
    int bufferPos = 0, samplesInBuffer = 0;
    double subSampleOffset = 0.0;
    double lastRatio = 1.0;
    std::array<double, 6> coefficients {};
    std::array<FilterState, maxChannels> filterStates {};

    JUCE_DECLARE_NON_COPYABLE (DeckResampler)
};
