#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"

void MainComponent::radioModeOff()
{
    engine.radio.stop();
    engine.radioActive.exchange (false);

    radioMode = false;
    radioSwitchPending = false;
    radioStation = 0;

    radioButton.setToggleState (false, juce::dontSendNotification);
    radioButton.setButtonText ("RADIO");

    if (deck1Panel != nullptr)
        deck1Panel->setRadioMode (false, {}, {}, {});

    repaint();
}

void MainComponent::radioFailover()
{
    // The station failover comes with the radio mode work; the timer already calls it at its
    // place, after the radio display.
}
