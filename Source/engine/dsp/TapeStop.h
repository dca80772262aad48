#pragma once

#include "engine/dsp/HeadReads.h"
#include "engine/dsp/SilenceRun.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** The vinyl brake of a deck: plays the deck's recent audio back at a speed that falls to a
    standstill (or climbs back to normal), fading out near the stop. At speed 1 the deck passes
    unchanged.

    A brake is requested by writing stopping = true, starting = false and speed = max (0.01, speed);
    `done` reports that the brake reached a standstill.

    Running at normal speed over a history that holds only silence, a silent block would be written
    and read back unchanged: it is then left as it is and only the heads move. */
class TapeStop
{
public:
    /** Back to normal running: flags cleared at once, speed 1, history and heads cleared at the start
        of the next process call, so it is safe from any thread while the audio runs. */
    void reset() noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<double> speed { 1.0 };      ///< 1 = normal, 0 = standstill
    std::atomic<double> brakeRate { 1.0 };  ///< speed change per second
    std::atomic<bool> stopping { false };   ///< braking toward speed 0
    std::atomic<bool> starting { false };   ///< speeding up toward speed 1
    std::atomic<bool> done { false };       ///< the last brake reached speed 0
    std::atomic<bool> enabled { true };     ///< off: blocks pass untouched

    /** Whether the last block was passed over as silence. Audio thread, or after it. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. Not while process runs. */
    void setRestAllowed (bool shouldRest) noexcept { restAllowed = shouldRest; }

private:
    /** The speed and direction flags as a block runs them. */
    struct Motion
    {
        double speed;
        bool stopping, starting;
    };

    void applyPendingReset() noexcept;
    void advanceSpeed (Motion& motion, double step) noexcept;
    void planReads (HeadReads& reads, int numSamples, Motion& motion, double step, int length) noexcept;
    void playRun (float* h, float* samples, int numSamples, const HeadReads& reads, int length) const noexcept;
    bool passAtNormalSpeed (const juce::dsp::AudioBlock<float>& block, int numChannels, int length, bool historyStaysSilent) noexcept;
    static float levelAt (double speed) noexcept;

    juce::AudioBuffer<float> history;
    int writeIndex = 0;
    double readPosition = 0.0;
    double sampleRate = 44100.0;
    std::atomic<bool> resetPending { false };
    SilenceRun historySilence;   // of the frames written into the history
    int silenceChannels = 0;     // how many channels the run has looked at
    bool restAllowed = true, resting = false;
};
