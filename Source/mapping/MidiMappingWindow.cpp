/*
 * Wraps a mapping editor in a resizable window that shows itself as soon as it is built and is
 * merely hidden when closed.
 */
#include "mapping/MidiMappingWindow.h"

namespace
{
    MidiMappingEditor* makeEditor (MidiMapper& mapper, std::function<void()> onChanged)
    {
        return new MidiMappingEditor (mapper, std::move (onChanged));
    }
}

MidiMappingWindow::MidiMappingWindow (MidiMapper& mapper, std::function<void()> onChanged)
    : juce::DocumentWindow ("MIDI Mappings", juce::Colour (0xff0f0d0b), juce::DocumentWindow::closeButton),
      editor (*makeEditor (mapper, std::move (onChanged)))
{
    setUsingNativeTitleBar (false);
    // The window takes ownership of the editor here, so the reference must not be deleted
    // separately. The true sizes the window to its content.
    setContentOwned (&editor, true);
    setResizable (true, false);
    setResizeLimits (360, 240, 3840, 2160);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void MidiMappingWindow::closeButtonPressed()
{
    setVisible (false);
}
