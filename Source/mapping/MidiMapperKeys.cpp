#include "mapping/MidiMapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

void MidiMapper::beginKeyLearn (const juce::String& id)
{
    const auto* target = findTarget (id);

    if (target == nullptr || ! target->takesKeys())
        return;

    keyLearnTargetId = id;
    keyLearnActive = true;
}

int MidiMapper::foldKeyCode (int keyCode) noexcept
{
    return keyCode >= 'A' && keyCode <= 'Z' ? keyCode + ('a' - 'A') : keyCode;
}

void MidiMapper::learnKey (int keyCode)
{
    if (! keyLearnActive || keyLearnTargetId.isEmpty())
        return;

    const auto id = keyLearnTargetId;
    const int code = foldKeyCode (keyCode);

    removeKeyMappingsFor (id);
    keyMappings[code] = id;

    // The key that completed the learn is still down; seen as down already, it does not fire.
    keyDownStates[code] = isKeyDown (code);

    keyLearnActive = false;
    keyLearnTargetId.clear();
    startTimerIfStopped();

    if (onKeyLearned)
        onKeyLearned (id, code);
}

void MidiMapper::cancelKeyLearn()
{
    keyLearnActive = false;
    keyLearnTargetId.clear();
}

void MidiMapper::removeKeyMappingsFor (const juce::String& id)
{
    for (auto it = keyMappings.begin(); it != keyMappings.end();)
        it = it->second == id ? keyMappings.erase (it) : std::next (it);
}

void MidiMapper::clearKeyMappings()
{
    keyMappings.clear();
    keyDownStates.clear();
}

bool MidiMapper::hasKeyMapping (const juce::String& id) const
{
    for (const auto& [code, mappedId] : keyMappings)
        if (mappedId == id)
            return true;

    return false;
}

//==================================================================================================
void MidiMapper::timerCallback()
{
    updateFeedback();
    pollKeys();
}

bool MidiMapper::keyPollMayRun() const
{
    if (keyMappings.empty() || keyLearnActive)
        return false;

    const bool inFront = environment.isInForeground ? environment.isInForeground()
                                                    : juce::Process::isForegroundProcess();

    if (! inFront)
        return false;

    // Typing a preset or file name must never fire a mapping.
    if (environment.isTextEditorFocused)
        return ! environment.isTextEditorFocused();

    return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) == nullptr;
}

void MidiMapper::pollKeys()
{
    if (! keyPollMayRun())
        return;

    for (const auto& [code, id] : keyMappings)
    {
        const bool down = isKeyDown (code);
        auto& stored = keyDownStates[code];

        if (down == stored)
            continue;

        stored = down;

        if (const auto* target = findTarget (id))
            driveKey (*target, down);
    }
}

void MidiMapper::driveKey (const MidiTarget& target, bool down)
{
    if (! target.setter)
        return;

    if (target.momentary)
        target.setter (down ? 1.0f : 0.0f);
    else if (target.button && down && target.getter)
        target.setter (target.getter() > 0.5f ? 0.0f : 1.0f);
}

bool MidiMapper::isKeyDown (int keyCode) const
{
    return environment.isKeyDown ? environment.isKeyDown (keyCode)
                                 : juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

void MidiMapper::startTimerIfStopped()
{
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}
