#pragma once

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A left click in the middle of a component, down and up, as the mouse delivers it. */
inline void click (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseEventOn (c, centre, left));
    c.mouseUp (mouseEventOn (c, centre, {}));
}

/** A left press at a point of a component (the expand toggles and mode switch act on the press). */
inline void pressAt (juce::Component& c, juce::Point<float> where)
{
    c.mouseDown (mouseEventOn (c, where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
}

/** Opens a label's editor, types the text and presses return, the way a user edits a read-out. */
inline void typeInto (juce::Label& label, const juce::String& text)
{
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return label.getCurrentTextEditor() == nullptr; }));
}

/** Writes a picture for a person to look at. */
inline void saveArtifact (const juce::Image& image, const juce::String& name)
{
    const auto file = TestEnvironment::artifactsFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** The component painted twice (fonts settle on the first paint), the second time at 2x. */
inline juce::Image snapshot (juce::Component& c)
{
    c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    return c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
}
