#pragma once

#include "lookandfeel/FrameTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The stereo segmented level meter of the effect panels, deck strips and pads. The owner stores
    two linear levels from wherever it reads them; the meter's own 16 ms timer applies the shared
    ballistics and repaints only when something visibly moved. */
class VUMeter : public juce::Component,
                private FrameTimer
{
public:
    VUMeter();
    ~VUMeter() override;

    /** Stores both input levels and, on the message thread, wakes a meter resting at its floor.
        Owners may also store the atomics directly while the meter moves. */
    void setLevels (float left, float right) noexcept;

    void timerCallback() override;
    /** False while the meter rests at its floor with nothing coming in. */
    using FrameTimer::isTimerRunning;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    //==============================================================================================
    std::atomic<float> inputLeft { 0.0f }, inputRight { 0.0f };   ///< latest linear levels from the owner
    float levelLeft = 0.0f, levelRight = 0.0f;                     ///< displayed levels after ballistics
    float segmentSize = 0.0f;                                      ///< wished segment pitch in px; 0.5 or less: 40 segments
    float peakLeft = 0.0f, peakRight = 0.0f;                       ///< peak markers
    float holdLeft = 0.0f, holdRight = 0.0f;                       ///< remaining peak hold in seconds
    double lastTick = 0.0;                                         ///< ms of the previous tick, 0 before the first

    /** What the meter's pixels show: for each bar the segments lit and the segment of its peak
        marker (-1 for none). Levels that change none of these leave the picture as it is. */
    struct Shown
    {
        int litLeft = 0, peakLeft = -1, litRight = 0, peakRight = -1;
        bool operator== (const Shown& o) const
        {
            return litLeft == o.litLeft && peakLeft == o.peakLeft && litRight == o.litRight && peakRight == o.peakRight;
        }
    };
    Shown shownNow() const;

private:
    /** The segments of each bar at this size; 0 where the meter draws nothing. */
    int segmentCount() const;

    Shown painted;
    bool paintedOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
