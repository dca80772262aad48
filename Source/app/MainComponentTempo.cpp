/*
 * Picks the active deck's file for tempo detection and takes the detected BPM over as the master
 * tempo.
 */
#include "app/MainComponent.h"

#include "panels/echo_reverb/DelayPanel.h"

juce::String MainComponent::activeDeckFilePath() const
{
    // Deck 2 is used only when it plays alone; with both or neither playing, deck 1 wins.
    const auto useDeck1 = isDeckPlaying (0) || ! isDeckPlaying (1);
    return (useDeck1 ? engine.deck1Player : engine.deck2Player).filePath;
}

void MainComponent::detectMasterTempo()
{
    const auto path = activeDeckFilePath();

    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        if (delayPanel != nullptr)
            delayPanel->updateBpmLabel();
        return;
    }

    tempoDetection.request (path);
}

void MainComponent::applyDetectedTempo (double bpm)
{
    if (bpm > 0.0)
        setMasterTempo (bpm);

    if (delayPanel != nullptr)
        delayPanel->updateBpmLabel();
}
