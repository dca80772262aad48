#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** What the equaliser's presets are made of, shared by the equaliser panel and the compact
    player: the ranges of the eight parametric bands and the two factory tables. Preset values
    from anywhere outside these tables go through the clamps, so no file can ask a band for a
    gain, frequency or Q that its controls could not set. */
namespace EQPresets
{
    inline constexpr int numBands = 8;
    inline constexpr int numGraphicBands = 31;
    inline constexpr int numGraphicRows = 16;
    inline constexpr int numParametricRows = 14;

    inline constexpr float minGainDb = -12.0f;
    inline constexpr float maxGainDb = 12.0f;
    inline constexpr float minQ = 0.1f;
    inline constexpr float maxQ = 10.0f;
    inline constexpr float defaultQ = 0.707f;

    /** One parametric band's name and frequency range. The knob centre sits at the middle of the
        knob's travel. */
    struct BandRange
    {
        const char* name;
        float lowHz, highHz, knobCentreHz, defaultHz;
    };

    extern const std::array<BandRange, numBands> bandRanges;

    struct GraphicRow
    {
        const char* name;
        std::array<float, numGraphicBands> gainDb;
    };

    struct BandSetting
    {
        float freqHz, gainDb, q;
    };

    struct ParametricRow
    {
        const char* name;
        std::array<BandSetting, numBands> bands;
    };

    extern const std::array<GraphicRow, numGraphicRows> graphicRows;
    extern const std::array<ParametricRow, numParametricRows> parametricRows;

    /** Gains (both modes) into -12..+12 dB. A value that is not a finite number gives the fallback. */
    float clampGain (float gainDb, float fallback = 0.0f) noexcept;

    /** A frequency into band 0..7's range; not finite gives the fallback (itself clamped). */
    float clampFrequency (int band, float hz, float fallback) noexcept;

    /** A Q into 0.1..10; not finite gives 0.707. */
    float clampQ (float q) noexcept;
}
