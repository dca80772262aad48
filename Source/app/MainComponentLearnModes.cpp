#include "app/MainComponent.h"

#include "lookandfeel/LearnHighlight.h"

namespace
{
    const juce::Colour midiLearnOnColour (0xff2288ee);
    const juce::Colour keyAssignOnColour (0xffaa44ff);
}

void MainComponent::setMidiLearnMode()
{
    const auto on = midiLearnButton.getToggleState();

    midiLearnActive = on;
    armedLearnComponent = nullptr;
    repaint();

    if (on)
    {
        midiLearnMode = true;
        keyAssignMode = false;
        keyAssignActive = false;
        keyAssignButton.setToggleState (false, juce::dontSendNotification);
        keyAssignButton.removeColour (juce::TextButton::buttonColourId);
        // A key learn armed in KEY ASSIGN would otherwise take the next key press.
        midiMapper.cancelKeyLearn();

        midiMapper.learnArmed = true;
        stampControlTargets();
        midiLearnButton.setColour (juce::TextButton::buttonColourId, midiLearnOnColour);
        addLearnMouseListener();
        return;
    }

    midiLearnMode = false;
    midiMapper.cancelMidiLearn();
    midiLearnButton.removeColour (juce::TextButton::buttonColourId);
    removeLearnMouseListener();
}

void MainComponent::setKeyAssignMode()
{
    armedLearnComponent = nullptr;

    if (keyAssignButton.getToggleState())
    {
        midiLearnMode = false;
        keyAssignMode = true;
        keyAssignActive = true;
        midiLearnActive = false;
        stampControlTargets();
        repaint();

        midiLearnButton.setToggleState (false, juce::dontSendNotification);
        midiMapper.cancelMidiLearn();
        midiLearnButton.removeColour (juce::TextButton::buttonColourId);
        keyAssignButton.setColour (juce::TextButton::buttonColourId, keyAssignOnColour);
        addLearnMouseListener();
        return;
    }

    keyAssignMode = false;
    keyAssignActive = false;
    // Leaving the mode ends a key learn a click armed, so a later key press maps nothing.
    midiMapper.cancelKeyLearn();
    keyAssignButton.removeColour (juce::TextButton::buttonColourId);
    repaint();
    removeLearnMouseListener();
}
