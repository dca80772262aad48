#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** One built-in sound of the transistor siren engine "ZB 1". Loading one always sets DRIVE to 4. */
struct TransistorSirenPreset
{
    static constexpr int count = 27;
    static constexpr float drive = 4.0f;

    const char* name;
    int route;          ///< 0 OFF, 1 SQ, 2 TRI, 3 BOTH
    float frequency;    ///< Hz
    float depth;        ///< semitones
    float speed;        ///< Hz
    float charge;       ///< ms
    float fall;         ///< ms
    float shape;
    float tone;         ///< Hz
    float volume;       ///< 0..1

    static const std::array<TransistorSirenPreset, count>& table();

    /** The row of that name; -1 when there is none. */
    static int indexOf (const juce::String& name);
};
