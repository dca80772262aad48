#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SpringReverb;
class ReverbPanel;

/** Waits for the spring reverb's tail to die away after a THROW, then puts the wet level back.

    It watches the reverb's output level every 150 ms; four quiet ticks in a row (not three)
    count as silence, so a tail that dips for a moment does not end the throw early. It owns
    nothing: whoever owns it must delete it before the reverb goes. */
class TailWatcher : private juce::Timer
{
public:
    TailWatcher (SpringReverb& reverbToWatch, ReverbPanel* panelToRefresh, float wetToRestore);
    ~TailWatcher() override;

    void start()                    { startTimer (tickMs); }
    bool isWatching() const         { return isTimerRunning(); }
    float getWetToRestore() const   { return wetToRestore; }
    int getQuietTicks() const       { return quietTicks; }

    /** One tick of the watch; the timer calls it. */
    void timerCallback() override;

    /** Runs once the wet level has been restored; the owner may delete the watcher from it. */
    std::function<void()> onFinished;

    static constexpr int tickMs = 150;
    static constexpr int quietTicksNeeded = 4;
    static constexpr float quietLevel = 0.003f;

private:
    SpringReverb& reverb;
    juce::Component::SafePointer<juce::Component> panel;
    float wetToRestore;
    int quietTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailWatcher)
};
