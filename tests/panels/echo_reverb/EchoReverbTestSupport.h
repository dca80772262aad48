#pragma once

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "platform/AppFolders.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

/** The echo and reverb panel tests: the console's look-and-feel installed, an empty presets
    folder, and the problems a panel reports collected instead of shown. */
class EchoReverbPanelTest : public MessageThreadTest
{
protected:
    EchoReverbPanelTest()
    {
        presets().deleteRecursively();
        presets().createDirectory();
    }

    ~EchoReverbPanelTest() override
    {
        presets().deleteRecursively();
    }

    static juce::File presets() { return AppFolders::presets(); }

    /** A press and release of the left button in the middle of a component, as a hand would. */
    static void click (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        c.mouseDown (mouseEventOn (c, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        c.mouseUp (mouseEventOn (c, centre, {}));
    }

    /** The two halves of a click, for controls that act on one of them. */
    static void press (juce::Component& c)
    {
        c.mouseDown (mouseEventOn (c, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    }

    static void release (juce::Component& c)
    {
        c.mouseUp (mouseEventOn (c, { 5.0f, 5.0f }, {}));
    }

    static void pressAt (juce::Component& c, float x, float y)
    {
        c.mouseDown (mouseEventOn (c, { x, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    }

    static juce::File writePreset (const juce::String& fileName, const juce::String& text)
    {
        auto file = presets().getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    /** Keeps an image for a person to look at. */
    static void saveArtifact (const juce::Image& image, const juce::String& name)
    {
        auto file = TestEnvironment::artifactsFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    std::function<void (const juce::String&, const juce::String&)> collectProblems()
    {
        return [this] (const juce::String& title, const juce::String&) { problems.add (title); };
    }

    juce::StringArray problems;

private:
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel installed { lookAndFeel };
};
