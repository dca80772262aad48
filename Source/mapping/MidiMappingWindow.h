#pragma once

#include "mapping/MidiMappingEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MidiMapper;

/** The "MIDI Mappings" window around the mapping editor. It is built once and kept: closing it
    only hides it, so the next request shows the same editor again. */
class MidiMappingWindow : public juce::DocumentWindow
{
public:
    MidiMappingWindow (MidiMapper& mapper, std::function<void()> onChanged);

    void closeButtonPressed() override;

    MidiMappingEditor& getEditor() noexcept   { return editor; }

private:
    MidiMappingEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingWindow)
};
