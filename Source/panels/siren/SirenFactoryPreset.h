#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** One built-in sound of the "ZB 2" siren engine. The console's siren bank menu groups the rows as
    "Classics" (0..4), "Soundsystem" (5..15) and "Quibrel Session" (16..62). */
struct SirenFactoryPreset
{
    static constexpr int count = 63;

    const char* name;
    float pitch;        ///< Hz, before it is snapped to a note
    float rate;         ///< LFO rate in Hz
    float depth;        ///< LFO depth in semitones
    float tone;         ///< 0..1
    float glide;        ///< seconds
    int mode;           ///< pitch mode; 1 is manual
    int wave;           ///< 0 sine, 1 triangle, 2 saw, 3 pulse
    float tremRate;     ///< Hz
    float tremDepth;    ///< 0..1
    int destinations;   ///< bit 0 pitch, bit 2 amplitude
    bool hasDecayAndSub;  ///< the row sets decay and sub; the others leave them as they are
    float decay;        ///< seconds
    bool subOn;
    int lfoWave;        ///< 0..3, or -1 to leave the LFO wave as it is

    static const std::array<SirenFactoryPreset, count>& table();

    /** The row of that name; -1 when there is none. */
    static int indexOf (const juce::String& name);
};
