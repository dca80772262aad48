#pragma once

#include "engine/dsp/SirenVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The console's dub siren: one monophonic voice played by a gate, with two interchangeable sound
    engines. "ZB 2" (engine 0) is an oscillator with an LFO of eight pitch modes, a wobble LFO,
    tremolo, glide, an asymmetric shaper and a state-variable tone filter. "ZB 1" (engine 1) is the
    transistor siren voice, to which this class adds only the gate envelope, the level and the
    soft clip.

    Parameters are atomic words that panels, sessions and mappings write on the message thread.
    Gate edges, retriggers and engine switches are carried out by the audio thread at its next
    block; the message thread never touches the oscillator state. */
class SirenEngine
{
public:
    SirenEngine() = default;

    /** Opens or closes the gate. A rising edge with `lfoRetrig` set restarts the modulation at the
        next block. */
    void setGate (bool shouldBeOn);

    /** 0 "ZB 2", 1 "ZB 1"; other values are limited to 0..1. A change releases the voice's wails. */
    void setEngineType (int newEngine);

    /** Starts the next note from a clean state: phases, filter, envelope and the step pattern. */
    void retrigger();

    /** Restarts the pitch sweep at the next block: the LFO phase and the one-shot rise start over.
        Called whenever a panel changes the pitch mode, so the new mode starts at its beginning. */
    void restartSweep();

    void prepare (double newSampleRate);

    /** Adds the siren into every channel of `block`. Audio thread; allocates nothing. */
    void renderBlock (const juce::dsp::AudioBlock<float>& block);

    /** The ZB 2 oscillator before the shaper: waveform `wave` at phase `p` with the sub-octave at
        `subP`; harmonics that would pass the Nyquist frequency are left out. */
    static float oscillatorSample (int wave, double p, double subP, double frequency, double sampleRate, bool sub);

    /** Limits |s| below 1 with a gentle knee above 0.95. */
    static float softClip (float s) noexcept;

    static constexpr std::array<float, 8> stepTable { 519.0f, 689.0f, 848.0f, 432.0f, 300.0f, 735.0f, 832.0f, 496.0f };

    // Parameters.
    std::atomic<float> pitch { 280.0f };     ///< ZB 2 base frequency in Hz
    std::atomic<float> modRate { 0.5f };     ///< LFO rate; one LFO cycle lasts 2 / modRate seconds
    std::atomic<float> modDepth { 24.0f };   ///< LFO pitch range in semitones
    std::atomic<float> tone { 0.5f };        ///< tone filter 0..1
    std::atomic<float> volume { 0.7f };      ///< output level of both engines
    std::atomic<int> waveform { 3 };         ///< 0 sine, 1 triangle, 2 saw, 3 (and any other) pulse
    std::atomic<int> modDestFlags { 1 };     ///< LFO to 1 pitch, 2 filter, 4 amplitude
    std::atomic<int> mode { 2 };             ///< pitch mode 0..7
    std::atomic<bool> dubFxOn { false };     ///< kept with sessions; the sound does not depend on it
    std::atomic<float> tremRate { 0.0f };    ///< tremolo rate in Hz
    std::atomic<float> tremDepth { 0.0f };   ///< tremolo depth 0..1
    std::atomic<float> porta { 0.08f };      ///< glide time constant in seconds
    std::atomic<float> decay { 0.3f };       ///< release time in seconds, used within 0.01..5
    std::atomic<bool> subOn { false };       ///< louder sub-octave
    std::atomic<int> lfoWave { 0 };          ///< 0 (and any other) sine, 1 triangle, 2 saw, 3 pulse
    std::atomic<bool> lfo2On { true };       ///< wobble on
    std::atomic<float> lfo2Rate { 5.0f };    ///< wobble rate in Hz
    std::atomic<float> lfo2Depth { 0.0f };   ///< wobble depth in semitones
    std::atomic<bool> lfoRetrig { true };    ///< restart the LFO at lfoStartPh on every new gate
    std::atomic<float> lfoStartPh { 0.0f };  ///< LFO start phase, used within 0..2
    std::atomic<int> engine { 1 };           ///< 1 "ZB 1", 0 "ZB 2"

    std::atomic<bool> gate { false };        ///< the siren sounds while set
    std::atomic<float> drive { 2.8f };       ///< gain into the ZB 2 shaper
    std::atomic<bool> bend { false };        ///< manual-mode bend held

    // Written by the audio thread, read for display and by the callback.
    std::atomic<float> envelope { 0.0f };          ///< amplitude envelope 0..1
    std::atomic<float> currentFrequency { 280.0f }; ///< frequency of the last sample in Hz
    std::atomic<float> outputLevel { 1.0f };       ///< level of the last sample

    SirenVoice voice;

private:
    struct BlockConstants;

    void applyRequests();
    void resetForNextNote();
    void renderOscillatorBlock (const juce::dsp::AudioBlock<float>& block);
    void renderTransistorBlock (const juce::dsp::AudioBlock<float>& block);
    BlockConstants makeBlockConstants() const;
    float basePitch() const;
    float releaseStep() const;
    double lfoValue (int shape) const;
    float targetFrequency (const BlockConstants& k, double lfo);
    float toneFilterStep (float input, float cutoff, float damping);

    // Requests from the message thread, consumed at the start of the next block.
    std::atomic<bool> retriggerRequested { false };
    std::atomic<bool> gateRestartRequested { false };
    std::atomic<bool> sweepRestartRequested { false };

    double sampleRate = 44100.0;
    double oscPhase = 0.0, subPhase = 0.0, tremPhase = 0.0;
    double lfoPhase = 0.0, lfo2Phase = 0.0;
    float filterBand = 0.0f, filterLow = 0.0f;
    float cutoffOfFilterGain = -1.0f;  // no gain computed for this rate yet
    float filterGain = 0.0f;
    float ampMod = 1.0f;
    float bendAmount = 0.0f;
    float glidePitch = 280.0f;
    int stepIndex = 0, stepCounter = 0;
    double risePhase = 0.0;
    bool riseDone = false;
    bool lastGate = false;
};
