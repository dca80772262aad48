#pragma once

#include <vector>

/** Tap tempo for the echo's tempo sync: the tempo is the mean of the last four intervals between
    taps; a pause of 3 s or more starts a new series and keeps the old tempo until two new taps.
    Message thread only. Time comes from MillisecondClock, so tests can step it by hand. */
class TapTempo
{
public:
    /** One tap, at the clock's current time. */
    void tap();

    static constexpr double resetAfterMs = 3000.0;
    static constexpr int maxIntervals = 4;

    double bpm = 0.0;                 ///< last computed tempo; 0 until two taps
    double lastTapMs = 0.0;           ///< clock time of the previous tap
    std::vector<double> intervals;    ///< the last intervals in ms, oldest first
};
