/*
 * Opens the MIDI ports and reports the state of mapped targets back to the controllers as
 * controller or note messages. Opening the devices ends with reopening the outputs, which pushes
 * every mapped value once; after that the feedback tick sends just the values that changed. Both
 * paths build their messages in sendFeedback and hand them to sendToOutputs. The tick alone fills
 * feedbackLastSent, so clearing that table makes it send everything again.
 */
#include "mapping/MidiMapper.h"

#include "engine/dsp/ParameterWord.h"

#include <cmath>

void MidiMapper::openMidiDevices()
{
    // Without this, a second call would add new inputs to the list beside the ones already open.
    closeMidiInputs();

    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        // A device that cannot be opened gives null and is left out, so the others still open.
        if (auto input = juce::MidiInput::openDevice (device.identifier, this))
        {
            input->start();
            midiInputs.push_back (std::move (input));
        }
    }

    openMidiOutputs();
}

void MidiMapper::closeMidiInputs()
{
    for (auto& input : midiInputs)
        input->stop();

    midiInputs.clear();
}

void MidiMapper::openMidiOutputs()
{
    midiOutputs.clear();

    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        if (auto output = juce::MidiOutput::openDevice (device.identifier))
            midiOutputs.push_back (std::move (output));

    if (! hasFeedbackOutput())
        return;

    // A controller plugged in since the last open gets every value again.
    feedbackLastSent.clear();
    startTimerIfStopped();
    // This push records nothing in feedbackLastSent, so the next tick that runs sends each value
    // once more.
    sendAllFeedback();
}

bool MidiMapper::hasFeedbackOutput() const noexcept
{
    return ! midiOutputs.empty() || environment.outputSink != nullptr;
}

void MidiMapper::sendToOutputs (const juce::MidiMessage& message)
{
    if (environment.outputSink)
    {
        // A set sink takes the message alone; the open outputs do not get it as well.
        environment.outputSink (message);
        return;
    }

    for (auto& output : midiOutputs)
        output->sendMessageNow (message);
}

int MidiMapper::toFeedbackValue (float normalisedValue) noexcept
{
    // nearbyint rounds halves to the even neighbour: 0.5 gives 64.
    return (int) std::nearbyint (ParameterWord::clamped (0.0f, 1.0f, normalisedValue) * 127.0f);
}

void MidiMapper::sendFeedback (const juce::String& id, int value)
{
    const auto* mapping = firstMappingFor (id);
    const auto* target = findTarget (id);

    if (mapping == nullptr || target == nullptr || ! target->getter)
        return;

    // The tick passes its own value because a held lamp needs 127 while the getter already reads
    // 0.
    if (value < 0)
        value = toFeedbackValue (target->getter());

    // Any-channel mappings answer on MIDI channel 1.
    const int midiChannel = juce::jlimit (0, 15, mapping->ch) + 1;

    if (! mapping->isNote())
    {
        sendToOutputs (juce::MidiMessage::controllerEvent (midiChannel, juce::jmax (0, mapping->cc),
                                                           juce::jlimit (0, 127, value)));
        return;
    }

    const int note = juce::jmin (127, mapping->cc - MidiMapping::noteOffset);

    // For a note the value only selects on or off: 1 and 127 both send the same fixed velocity.
    if (value > 0)
        sendToOutputs (juce::MidiMessage::noteOn (midiChannel, note, (juce::uint8) feedbackNoteVelocity));
    else
        sendToOutputs (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0));
}

void MidiMapper::sendAllFeedback()
{
    // Copied first: a getter may not change the table, but the ids must outlive any such change.
    std::vector<juce::String> ids;

    for (const auto& [key, mapping] : mappings)
        ids.push_back (mapping.param);

    for (const auto& id : ids)
        sendFeedback (id, -1);
}

void MidiMapper::updateFeedback()
{
    // A controller being learned must not be driven back while it is moved.
    if (! hasFeedbackOutput() || learnWaiting || keyLearnActive)
        return;

    const double nowMs = now();

    for (const auto& [key, mapping] : mappings)
    {
        const auto* target = findTarget (mapping.param);

        if (target == nullptr || ! target->getter)
            continue;

        // Comparing in whole steps of 0 to 127 keeps target changes smaller than a step from
        // sending anything.
        int value = toFeedbackValue (target->getter());

        // A pad last seen on at 1000 ms and read as 0 at 1100 ms still counts as 127, since 100 is
        // below 150; at 1150 ms the 0 goes through and the note off is sent.
        if (mapping.isNote())
        {
            // A pad lamp stays lit for a while after a short trigger.
            if (value > 0)
                noteLampTimes[mapping.param] = nowMs;
            else if (const auto lit = noteLampTimes.find (mapping.param);
                     lit != noteLampTimes.end() && nowMs - lit->second < noteLampHoldMs)
                value = 127;
        }

        const auto sent = feedbackLastSent.find (mapping.param);

        if (sent != feedbackLastSent.end() && sent->second == value)
            continue;

        feedbackLastSent[mapping.param] = value;
        sendFeedback (mapping.param, value);
    }
}

double MidiMapper::now() const
{
    return environment.nowMs ? environment.nowMs() : juce::Time::getMillisecondCounterHiRes();
}
