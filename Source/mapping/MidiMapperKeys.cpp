#include "mapping/MidiMapper.h"

#include "platform/KeyboardKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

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

    // The key that completed the learn is still down; seen as down already, neither the poll nor
    // its repeats make it fire.
    keyDownStates[code] = isKeyDown (code);
    keyEvents[code] = { 0, keyDownStates[code] };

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
    keyEvents.clear();
}

bool MidiMapper::hasKeyMapping (const juce::String& id) const
{
    for (const auto& [code, mappedId] : keyMappings)
        if (mappedId == id)
            return true;

    return false;
}

bool MidiMapper::noteKeyPress (int keyCode)
{
    const int code = foldKeyCode (keyCode);

    if (keyMappings.count (code) == 0)
        return false;

    auto& events = keyEvents[code];

    if (! events.pressCounted)
    {
        events.pressCounted = true;
        ++events.pressesSincePoll;
    }

    return true;
}

void MidiMapper::noteKeyRelease()
{
    for (auto& [code, events] : keyEvents)
        if (events.pressCounted && ! isKeyDown (code))
            events.pressCounted = false;
}

//==================================================================================================
void MidiMapper::timerCallback()
{
    updateFeedback();
    pollKeys();

    // With no key to watch and no controller to drive back, the 16 ms tick only wakes the
    // framework's timer thread; learning or loading a mapping starts it again.
    if (! timerHasWork())
        stopTimer();
}

bool MidiMapper::timerHasWork() const noexcept
{
    return ! keyMappings.empty() || (! mappings.empty() && hasFeedbackOutput());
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
    {
        // Presses made while typing or learning are not for the mappings.
        for (auto& entry : keyEvents)
            entry.second.pressesSincePoll = 0;

        return;
    }

    for (const auto& [code, id] : keyMappings)
        pollKey (code, id);
}

void MidiMapper::pollKey (int code, const juce::String& id)
{
    const bool down = isKeyDown (code);
    auto& stored = keyDownStates[code];
    auto& events = keyEvents[code];
    const int presses = std::exchange (events.pressesSincePoll, 0);

    // Seen down by the poll, the press is counted: its key event, should it come later, is not a
    // second press.
    events.pressCounted = down;

    if (presses == 0 && down == stored)
        return;

    const auto* target = findTarget (id);
    const auto drive = [&] (bool keyDown)
    {
        if (target != nullptr)
            driveKey (*target, keyDown);
    };

    if (presses == 0)
    {
        stored = down;
        drive (down);
        return;
    }

    // Each press since the last poll acts once, even when its key came up again before this poll
    // could see it down; a key still held from before was let go in between.
    for (int i = 0; i < presses; ++i)
    {
        if (stored)
            drive (false);

        drive (true);
        stored = true;
    }

    if (! down)
    {
        drive (false);
        stored = false;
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
                                 : KeyboardKeys::isDown (keyCode);
}

void MidiMapper::startTimerIfStopped()
{
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}
