#pragma once

#include "lookandfeel/FrameTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** The crossover's level meter for one band: a horizontal row of segments on the -48..+6 dB
    scale with a peak marker, glowing red while the band is killed and amber while it is soloed.
    The owner writes the input level; the meter's own 16 ms timer applies the shared ballistics. */
class BandMeter : public juce::Component,
                  public FrameTimer
{
public:
    BandMeter();
    ~BandMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The owner's input level; a meter resting at its floor starts moving again. */
    void setInputLevel (float level);

    /** The number of segments for an inner width: about one every 8 px, at least 8. */
    static int segmentCount (float innerWidth);

    float displayedLevel = 0.0f;    ///< linear, after ballistics
    float peak = 0.0f;
    float inputLevel = 0.0f;        ///< linear, written by the owner
    float peakHoldTime = 0.0f;      ///< seconds left
    double lastTick = 0.0;          ///< ms, 0 before the first tick
    bool killed = false;
    bool soloed = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandMeter)
};
