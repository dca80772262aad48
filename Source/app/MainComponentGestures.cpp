#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"

#include <cmath>

namespace
{
    constexpr int midBand = 2, highBand = 3;
    constexpr std::array<int, 2> killedBands { midBand, highBand };

    float level (float value)   { return juce::jlimit (0.0f, 1.0f, value); }
}

//==================================================================================================
void MainComponent::installGestureCallbacks()
{
    for (int deck = 0; deck < 2; ++deck)
    {
        auto& strip = stripOf (deck);
        strip.onKillToggled = [this] (bool on) { setKillMidHigh (on); };
        strip.onInfToggled = [this] (bool on) { setEchoHold (on); };
        strip.onDubToggled = [this, deck] (bool on) { dubIt (on, deck); };
        strip.onThrow = [this, deck] (bool pressed) { reverbThrow (deck, pressed); };
    }
}

void MainComponent::setKillMidHigh (bool on)
{
    for (auto band : killedBands)
        engine.crossover.setKill (band, on);
}

void MainComponent::setEchoHold (bool on)
{
    // The echo puts the glide in place before the hold flag, and leaves the glide alone when
    // there is no hold to release.
    engine.delay.setHold (on);
}

//==================================================================================================
void MainComponent::dubIt (bool on, int deck)
{
    if (! juce::isPositiveAndBelow (deck, 2))
        return;

    // Shared by both strips: any press cancels every step still pending from an earlier one.
    const auto generation = ++dubItGeneration;

    if (on)
        dubItOn (deck, generation);
    else
        dubItOff (deck, generation);
}

void MainComponent::dubItOn (int deck, int generation)
{
    (deck == 0 ? engine.delay.send1 : engine.delay.send2).exchange (true);

    // Asynchronous, so the knob's own handler writes the send level and its label on the next turn.
    if (auto& knob = stripOf (deck).delaySendKnob; knob != nullptr)
        knob->getSlider().setValue (1.0, juce::sendNotificationAsync);

    const auto delayMs = engine.delay.delayMs.load();
    const auto waitMs = std::isfinite (delayMs) && delayMs < 3600000.0f ? juce::jmax (dubItMinimumWaitMs, (int) delayMs)
                                                                          : dubItMinimumWaitMs;
    scheduleDubItStep (waitMs, &MainComponent::dubItKillStep, generation);
}

void MainComponent::dubItOff (int deck, int generation)
{
    (deck == 0 ? engine.delay.send1 : engine.delay.send2).exchange (false);
    scheduleDubItStep (dubItReleaseStepMs, &MainComponent::dubItReleaseHoldStep, generation);
}

void MainComponent::scheduleDubItStep (int delayMs, void (MainComponent::*step) (int), int generation)
{
    scheduleStep (delayMs, [step, generation] (MainComponent& console) { (console.*step) (generation); });
}

void MainComponent::dubItKillStep (int generation)
{
    if (generation != dubItGeneration)
        return;

    // A kill already on belongs to whoever set it (KILL, the crossover panel, a mapping), and
    // DUB IT's release must leave it on.
    for (size_t i = 0; i < killedBands.size(); ++i)
    {
        if (! engine.crossover.bandKill[(size_t) killedBands[i]].load())
            dubItKillBands[i] = true;

        engine.crossover.setKill (killedBands[i], true);
    }

    scheduleDubItStep (dubItHoldDelayMs, &MainComponent::dubItHoldStep, generation);
}

void MainComponent::dubItHoldStep (int generation)
{
    if (generation != dubItGeneration)
        return;

    if (! engine.delay.hold.load())
        dubItSetHold = true;

    setEchoHold (true);
}

void MainComponent::dubItReleaseHoldStep (int generation)
{
    if (generation != dubItGeneration)
        return;

    // A hold from INF or the echo panel stays: INF is still lit for it.
    if (dubItSetHold)
    {
        dubItSetHold = false;
        setEchoHold (false);
    }

    scheduleDubItStep (dubItReleaseStepMs, &MainComponent::dubItReleaseKillStep, generation);
}

void MainComponent::dubItReleaseKillStep (int generation)
{
    if (generation != dubItGeneration)
        return;

    for (size_t i = 0; i < killedBands.size(); ++i)
    {
        if (dubItKillBands[i])
            engine.crossover.setKill (killedBands[i], false);

        dubItKillBands[i] = false;
    }
}

//==================================================================================================
void MainComponent::reverbThrow (int deck, bool pressed)
{
    if (! juce::isPositiveAndBelow (deck, 2))
        return;

    auto& held = throwHeld[(size_t) deck];

    // Mapping targets and the compact player can repeat a press or release a strip that holds
    // nothing; only a change of what a strip holds counts.
    if (held == pressed)
        return;

    held = pressed;

    if (pressed)
        startThrow();
    else if (! throwHeld[0] && ! throwHeld[1])
        endThrow();
}

void MainComponent::startThrow()
{
    auto& reverb = engine.reverb;

    // While a throw is held or its tail decays, the reverb holds the throw's raised levels; the
    // user's levels are the ones saved by the first press, and only they may come back.
    tailWatcher.reset();

    if (! throwSaved)
    {
        throwSaved = true;
        throwSavedWet = reverb.wetLevel.load();
        throwSavedSendOn = { reverb.send1.load(), reverb.send2.load() };
        throwSavedSendLevel = { reverb.sendLevel1.load(), reverb.sendLevel2.load() };
    }

    reverb.wetLevel.store (juce::jmax (throwSavedWet, throwMinimumWet));
    reverb.dub.exchange (true);
    reverb.send1.exchange (true);
    reverb.sendLevel1.exchange (throwSendLevel);
    reverb.send2.exchange (true);
    reverb.sendLevel2.exchange (throwSendLevel);
    refreshReverbPanel();
}

void MainComponent::endThrow()
{
    auto& reverb = engine.reverb;
    reverb.dub.exchange (false);
    reverb.send1.exchange (throwSavedSendOn[0]);
    reverb.send2.exchange (throwSavedSendOn[1]);
    reverb.sendLevel1.exchange (level (throwSavedSendLevel[0]));
    reverb.sendLevel2.exchange (level (throwSavedSendLevel[1]));

    tailWatcher = std::make_unique<TailWatcher> (reverb, reverbPanel.get(), throwSavedWet);
    tailWatcher->onFinished = [this] { tailFinished(); };
    tailWatcher->start();
    refreshReverbPanel();
}

void MainComponent::tailFinished()
{
    throwSaved = false;
    tailWatcher.reset();
}

void MainComponent::refreshReverbPanel()
{
    if (reverbPanel != nullptr)
        reverbPanel->refreshFromEngine();
}
