/*
 * Turns the gaps between taps into a tempo: gaps of 500, 510 and 490 ms average 500, giving 120
 * bpm.
 */
#include "engine/TapTempo.h"

#include "platform/MillisecondClock.h"

#include <numeric>

void TapTempo::tap()
{
    const auto now = MillisecondClock::nowHiRes();
    const auto interval = now - lastTapMs;

    if (lastTapMs > 0.0 && interval < resetAfterMs)
    {
        intervals.push_back (interval);

        if ((int) intervals.size() > maxIntervals)
            intervals.erase (intervals.begin());

        const auto mean = std::accumulate (intervals.begin(), intervals.end(), 0.0) / (double) intervals.size();

        // Taps at the same clock time can average 0, which keeps the old tempo.
        if (mean > 0.0)
            bpm = 60000.0 / mean;
    }
    else
    {
        intervals.clear();
        intervals.shrink_to_fit();
    }

    lastTapMs = now;
}
