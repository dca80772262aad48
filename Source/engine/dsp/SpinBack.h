#pragma once

#include "engine/dsp/HeadReads.h"
#include "engine/dsp/SilenceRun.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** The rewind effect of a deck: throws the deck's last 30 seconds backwards, starting at eight times
    normal speed and slowing down until it stops, then reports `done` so the deck can restart.
    The history is written every block; the playback replaces the deck's audio only while active.
    Silence written over a history that holds only silence changes nothing, so it is skipped and
    only the write position moves. */
class SpinBack
{
public:
    /** Starts a spin-back from just behind the newest sample; does nothing while one runs. */
    void start() noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Keeps the deck's recent audio; call every block, before the deck effects. */
    void writeHistory (const juce::dsp::AudioBlock<const float>& block) noexcept;

    /** Replaces the block with the rewinding audio while a spin-back is active. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<double> speed { 1.0 };       ///< negative while spinning back
    std::atomic<double> startSpeed { 8.0 };  ///< the speed magnitude a spin-back starts with
    std::atomic<bool> released { false };    ///< the rewind control was let go: stop sooner
    std::atomic<int> active { 0 };           ///< 1 while spinning back
    std::atomic<bool> done { false };        ///< a spin-back has ended

    /** Whether the last history write was skipped as silence over silence. Audio thread, or after it. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. Not while audio runs. */
    void setRestAllowed (bool shouldRest) noexcept { restAllowed = shouldRest; }

private:
    float levelAt (double currentSpeed, double fullLevelSpeed) const noexcept;
    /** Plans up to numSamples reads and returns how many come before the spin-back ends. */
    int planReads (HeadReads& reads, int numSamples, double& currentSpeed, double speedDecay,
                   double fullLevelSpeed, bool canPlay) noexcept;

    juce::AudioBuffer<float> history;
    int historyLength = 0;
    std::atomic<int> writeIndex { 0 };
    double readPosition = 0.0;   // handed over through `active`: start writes it only while idle
    double decay = 0.9999;
    double releaseDecay = 0.9999;
    double sampleRate = 44100.0;
    SilenceRun historySilence;   // of the frames written into the history
    int silenceChannels = 0;     // how many channels the run has looked at
    bool restAllowed = true, resting = false;
};
