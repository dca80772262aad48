#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

void MainComponent::installPanelCallbacks()
{
    // The meter getters, expand callbacks, pad, siren and crossover callbacks belong to the
    // controls and wiring work; they are installed here, in this order, when it lands.
}

void MainComponent::installDeckStripCallbacks()
{
    // The strips' callbacks, the echo panel's band and feedback callbacks and the engine's input
    // capture callback come with the controls and wiring work. The pad records are shared now.
    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
    {
        strip->pads = engine.pads.slots.data();
        strip->refreshPadLabels();
    }
}

void MainComponent::setUpHeaderControls()
{
    // Captions are set by the members; what follows is only what the start-up state needs. The
    // controls' colours, tooltips and actions come with the controls and wiring work.
    for (auto* b : { &playlistButton, &masterButton, &settingsButton, &midiLearnButton, &keyAssignButton,
                     &micButton, &lineButton, &themeButton, &oneDeckButton, &twoDecksButton, &recButton,
                     &radioButton, &audioSetupButton, &sessionButton })
        b->setComponentID ("header");

    for (auto* c : std::initializer_list<juce::Component*> {
             &playlistButton, &masterButton, &radioButton, &audioSetupButton, &themeButton, &sessionButton, &initButton })
        addAndMakeVisible (*c);

    playlistPanel->expanded = playlistExpanded;
    playlistPanel->vinylStopMode = &vinylStopMode;

    addAndMakeVisible (playlistArrowButton);
    for (auto* c : std::initializer_list<juce::Component*> {
             &settingsButton, &midiLearnButton, &keyAssignButton, &micButton, &lineButton })
        addAndMakeVisible (*c);

    for (auto* b : { &oneDeckButton, &twoDecksButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (77);
        addAndMakeVisible (*b);
    }
    oneDeckButton.setToggleState (true, juce::dontSendNotification);
    applyDeckViewMode();

    vinylStopButton.setClickingTogglesState (true);
    vinylStopButton.setToggleState (true, juce::dontSendNotification);
    vinylStopMode = true;
    engine.vinylStopMode.exchange (true);
    addAndMakeVisible (vinylStopButton);

    cueModeBox.addItem ("CUE OFF", 1);
    cueModeBox.addItem ("SPLIT L/R", 2);
    cueModeBox.addItem ("EXT DEVICE", 3);
    cueModeBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (cueModeBox);

    addAndMakeVisible (extInButton);
    addAndMakeVisible (recButton);
    addChildComponent (recTimeLabel);
    addAndMakeVisible (cueDeviceButton);
}
