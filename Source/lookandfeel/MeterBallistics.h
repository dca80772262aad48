#pragma once

/** The console's meter ballistics, shared by every level meter: instant attack, release with a
    0.13 s time constant, and a peak marker that holds for 0.5 s and then falls with a 0.4 s time
    constant. Levels are linear; dt is in seconds. */

/** Moves level and peak toward the input x; hold is the peak's remaining hold time.
    True when level or peak moved by more than 5e-4 (worth a repaint). */
bool updateMeterBallistics (float& level, float& peak, float& hold, float x, float dt);

/** The level part of updateMeterBallistics alone. */
bool updateLevelBallistics (float& level, float x, float dt);

/** How many of n segments a linear level lights on the -48..+6 dB scale (fractional). */
float meterSegmentsFor (float level, int numSegments);
