#pragma once

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Presses delivered through a component's window, the whole way a real mouse takes: hit test,
    mouse listeners, and the release reported to the component the press began on. */
namespace SirenTest
{
    inline juce::Point<float> windowPoint (juce::Component& target, juce::Point<float> local)
    {
        auto* peer = target.getPeer();
        return peer->getComponent().getLocalPoint (&target, local);
    }

    inline void sendMouse (juce::Component& target, juce::Point<float> windowPosition, juce::ModifierKeys mods)
    {
        static juce::int64 time = juce::Time::currentTimeMillis();
        time += 5;
        target.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPosition, mods,
                                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** Moves the mouse over the centre of the target (or a point of it) and presses the left button. */
    inline void press (juce::Component& target, std::optional<juce::Point<float>> local = {})
    {
        ASSERT_NE (target.getPeer(), nullptr) << "the component must be on the desktop";
        const auto at = windowPoint (target, local.value_or (target.getLocalBounds().getCentre().toFloat()));
        sendMouse (target, at, {});
        sendMouse (target, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    }

    /** Lets the left button go, optionally after moving to a point far off the target. */
    inline void release (juce::Component& target, std::optional<juce::Point<float>> local = {})
    {
        const auto at = windowPoint (target, local.value_or (target.getLocalBounds().getCentre().toFloat()));
        sendMouse (target, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        sendMouse (target, at, {});
    }

    inline void click (juce::Component& target, std::optional<juce::Point<float>> local = {})
    {
        press (target, local);
        release (target, local);
    }

    /** A window holding one component at its top left, with the console's look. */
    class Window
    {
    public:
        Window (juce::Component& content, int width, int height)
            : component (content)
        {
            holder.setLookAndFeel (&lookAndFeel);
            holder.setSize (width, height);
            holder.addAndMakeVisible (content);
            holder.setVisible (true);
            holder.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        }

        ~Window()
        {
            holder.removeFromDesktop();
            holder.removeChildComponent (&component);
            holder.setLookAndFeel (nullptr);
        }

        juce::Component holder;

    private:
        juce::Component& component;
        VavidAvizizaLookAndFeel lookAndFeel;
    };

    inline juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    inline void saveScreenshot (juce::Component& c, const juce::String& name)
    {
        const auto file = TestEnvironment::artifactsFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (render (c), out));
    }
}
