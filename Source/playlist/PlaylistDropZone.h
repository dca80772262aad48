#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The hint drawn in place of the empty track list: a dashed box with a download arrow and a tray
    over "Drag & drop audio files here". It takes no clicks, so drops reach the panel beneath. */
class PlaylistDropZone : public juce::Component
{
public:
    PlaylistDropZone();

    void paint (juce::Graphics& g) override;

    static constexpr const char* hintText = "Drag & drop audio files here";

private:
    void paintArrowAndTray (juce::Graphics& g, juce::Rectangle<float> box);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistDropZone)
};
