#pragma once

#include "ConsoleSessionTestSupport.h"

#include "engine/DeviceTestHelpers.h"

// What the header and the input drawers show against what runs, with the console in its window
// and its engine on the JACK dummy server ("system": 48 kHz, 8 capture channels). The dialogs are
// recorded and answered through their named results.
class ConsoleOnJack : public ConsoleSessionTest
{
protected:
    void SetUp() override
    {
        ConsoleSessionTest::SetUp();
        auto& engine = console->engine;
        ASSERT_TRUE (useJack (engine.deviceManager));
        engine.startFromSettings();
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

        showOnDesktop();
        // Clicks count once the start-up steps are done.
        ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    }

    void TearDown() override
    {
        console->engine.sessionRecorder.stop();
        console->engine.stemRecorder.stop();
        ConsoleSessionTest::TearDown();
    }

    /** A click that must land on the control itself, through the window. */
    static bool clickWhereSeen (juce::Component& target)
    {
        auto* peer = target.getPeer();
        if (peer == nullptr || ! target.isShowing())
            return false;

        auto& top = peer->getComponent();
        auto* hit = top.getComponentAt (top.getLocalPoint (&target, target.getLocalBounds().getCentre()));
        return (hit == &target || target.isParentOf (hit)) && PanelTest::clickThroughWindow (target);
    }

    juce::Image snapshot (juce::Rectangle<int> area) { return console->createComponentSnapshot (area); }
};
