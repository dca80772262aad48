#pragma once

#include "mapping/MidiMapper.h"
#include "support/MessageThreadTest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <thread>
#include <vector>

/** A registry entry whose setter records every call and whose getter reads the value back. */
struct RecordingTarget
{
    float value = 0.0f;
    std::vector<float> calls;

    void registerIn (MidiMapper& mapper, const juce::String& id, bool button = false, bool momentary = false,
                     const juce::String& name = {})
    {
        mapper.registerTarget (id, name.isEmpty() ? id : name,
                               [this] (float v) { calls.push_back (v); value = v; },
                               [this] { return value; },
                               button, momentary);
    }
};

/** Feeds messages to the mapper the way a MIDI driver does: from another thread, all of them
    before the message thread gets to any. */
inline void sendFromMidiThread (MidiMapper& mapper, const std::vector<juce::MidiMessage>& messages)
{
    std::thread driver ([&mapper, &messages]
    {
        for (const auto& message : messages)
            mapper.handleIncomingMidiMessage (nullptr, message);
    });
    driver.join();
}

inline juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

inline juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

inline juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0);
}

/** A mapping as a file or the editor would leave it. */
inline MidiMapping makeMapping (int number, int channel, const juce::String& id, int mode = MidiMappingMode::Auto)
{
    MidiMapping mapping;
    mapping.cc = number;
    mapping.ch = channel;
    mapping.param = id;
    mapping.mode = mode;
    return mapping;
}

inline void addMapping (MidiMapper& mapper, const MidiMapping& mapping)
{
    mapper.mappings[mapping.key()] = mapping;
}

/** A mapper on the message thread with a fresh registry for each test. */
class MidiMapperTest : public MessageThreadTest
{
protected:
    void send (const std::vector<juce::MidiMessage>& messages)
    {
        sendFromMidiThread (mapper, messages);
        drainMessages();
    }

    MidiMapper mapper;
};
