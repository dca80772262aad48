#include "lookandfeel/FrameTimer.h"

FrameTimer::FrameTimer (juce::Component* ownerIn) : owner (ownerIn)
{
    owner->addComponentListener (this);
}

FrameTimer::~FrameTimer()
{
    stopFrames();

    if (owner != nullptr)
        owner->removeComponentListener (this);
}

void FrameTimer::startTimer (int intervalMs)
{
    if (intervalMs <= 0)
    {
        stopTimer();
        return;
    }

    // As juce::Timer does, a start restarts the count of the period.
    periodMs = intervalMs;
    running = true;
    nextDueMs = juce::Time::getMillisecondCounter() + (juce::uint32) periodMs;
    juce::Timer::stopTimer();
    followWindow();
}

void FrameTimer::stopTimer()
{
    running = false;
    juce::Timer::stopTimer();
    stopFrames();
}

void FrameTimer::stopFrames()
{
    frames.reset();
    stopWantingFrames();
}

std::optional<juce::uint32> FrameTimer::nextFrameWantedMs() const
{
    if (running && frames != nullptr)
        return nextDueMs;

    return {};
}

void FrameTimer::componentBeingDeleted (juce::Component&)
{
    stopFrames();
    juce::Timer::stopTimer();
    owner = nullptr;
}

void FrameTimer::followWindow()
{
    if (! running || owner == nullptr)
        return;

    if (owner->getPeer() != nullptr)
    {
        juce::Timer::stopTimer();

        if (frames == nullptr)
        {
            lastFrameMs = 0;
            frameMs = 0;
            frames = std::make_unique<juce::VBlankAttachment> (owner, [this] { frameShown(); });
        }

        startWantingFrames();
    }
    else
    {
        // The framework's attachment would keep hearing the window it left.
        stopFrames();

        if (! juce::Timer::isTimerRunning())
            juce::Timer::startTimer (periodMs);
    }
}

void FrameTimer::frameShown()
{
    const auto now = juce::Time::getMillisecondCounter();

    // While the clock counts frames only for what is due, the time since the last frame is no
    // measure of the display's.
    if (const auto counted = FrameClock::frameIntervalMs(); counted > 0)
        frameMs = counted;
    else if (lastFrameMs != 0)
        frameMs = (int) (now - lastFrameMs);

    lastFrameMs = now;

    if (! running)
        return;

    // Signed differences, so that the counter wrapping does not matter. The due times follow one
    // another a period apart, so a tick that comes up to half a frame late or early is made good
    // by the next: on average the ticks keep the period.
    if ((int) (now - nextDueMs) + frameMs / 2 < 0)
        return;

    nextDueMs += (juce::uint32) periodMs;

    // Frames further apart than the period give a tick each; one that came after a stall starts
    // the count afresh instead of ticking on every frame to catch up.
    if ((int) (now - nextDueMs) > 0)
        nextDueMs = now + (juce::uint32) periodMs;

    timerCallback();
}
