#include "app/MainComponent.h"

void MainComponent::mouseDown (const juce::MouseEvent&) {}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void MainComponent::filesDropped (const juce::StringArray&, int, int) {}

bool MainComponent::keyPressed (const juce::KeyPress&, juce::Component*)
{
    return false;
}
