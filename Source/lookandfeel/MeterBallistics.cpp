/*
 * Moves meter levels and peak markers one time step at a time, and turns a level into lit
 * segments. The caller owns the level, peak and hold between calls; the two helpers change them in
 * place, and the update functions report whether the move is large enough to show.
 */
#include "lookandfeel/MeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float releaseSeconds = 0.13f;
    constexpr float peakFallSeconds = 0.4f;
    constexpr float peakHoldSeconds = 0.5f;
    constexpr float floorLevel = 1.0e-4f;
    constexpr float visibleChange = 5.0e-4f;

    void applyLevel (float& level, float x, float dt)
    {
        // The step depends on dt, so the release keeps its speed at any tick rate: after 0.13 s
        // about 63 % of the gap is closed.
        if (x > level)
            level = x;
        else
            level += (1.0f - std::exp (-dt / releaseSeconds)) * (x - level);

        // The exponential only approaches zero, so the tail is cut off here.
        if (level < floorLevel)
            level = 0.0f;
    }

    void applyPeak (float& peak, float& hold, float x, float dt)
    {
        if (x >= peak)
        {
            peak = x;
            hold = peakHoldSeconds;
            return;
        }

        if (hold > 0.0f)
            hold -= dt;

        // The fall starts on the tick that uses up the hold, so the marker stays no longer than asked.
        if (hold <= 0.0f && peak > floorLevel)
        {
            peak -= (1.0f - std::exp (-dt / peakFallSeconds)) * peak;

            if (peak < floorLevel)
                peak = 0.0f;
        }
    }
}

bool updateMeterBallistics (float& level, float& peak, float& hold, float x, float dt)
{
    const auto oldLevel = level, oldPeak = peak;
    applyLevel (level, x, dt);
    applyPeak (peak, hold, x, dt);
    return std::abs (level - oldLevel) > visibleChange || std::abs (peak - oldPeak) > visibleChange;
}

bool updateLevelBallistics (float& level, float x, float dt)
{
    const auto oldLevel = level;
    applyLevel (level, x, dt);
    return std::abs (level - oldLevel) > visibleChange;
}

float meterSegmentsFor (float level, int numSegments)
{
    // About -88 dB: below this nothing is lit, and the log is kept away from zero.
    if (level < 4.0e-5f)
        return 0.0f;

    // Full scale, 1.0, is 0 dB: 48/54 of the scale, or 24 of 27 segments.
    const auto decibels = std::max (20.0f * std::log10 (level), -100.0f);
    return std::max (0.0f, (float) numSegments * (std::clamp (decibels, -48.0f, 6.0f) + 48.0f) / 54.0f);
}
