#pragma once

#include <atomic>

/** The audio settings' test sound: one second of 440 Hz at half scale, faded in over its first
    tenth and out over its last quarter.

    It is made inside the mix, ahead of the limiter, so that a test pressed while the console plays
    is bounded with everything else; a tone added to the device's buffer after the mix would carry
    the output over the ceiling. */
class TestTone
{
public:
    /** Sizes the tone for the rate and silences it. Not while addTo runs. */
    void prepare (double sampleRate) noexcept;

    /** Plays the tone from its start, once the next block comes. Any thread. */
    void start() noexcept { startRequested = true; }

    /** Adds the tone's next samples to both channels; `right` may be null. Audio thread. */
    void addTo (float* left, float* right, int numSamples) noexcept;

private:
    float sampleAt (int index) const noexcept;

    std::atomic<bool> startRequested { false };
    double rate = 44100.0;
    int length = 0;
    int position = 0;   ///< equal to length while silent
};
