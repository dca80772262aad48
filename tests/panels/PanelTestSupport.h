#pragma once

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Finding a panel's children the way a user sees them, and pressing them with the mouse. */
namespace PanelTest
{
    /** The first component of type T below root (depth first) that satisfies the test. */
    template <typename T>
    T* find (juce::Component& root, const std::function<bool (T&)>& test)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* typed = dynamic_cast<T*> (child); typed != nullptr && test (*typed))
                return typed;

            if (auto* below = find<T> (*child, test))
                return below;
        }

        return nullptr;
    }

    inline juce::TextButton& button (juce::Component& root, const juce::String& caption)
    {
        auto* b = find<juce::TextButton> (root, [&] (juce::TextButton& t) { return t.getButtonText() == caption; });
        if (b == nullptr)
            throw std::runtime_error (("no button " + caption).toStdString());
        return *b;
    }

    /** A control by the start of its tooltip. */
    template <typename T>
    T& withTooltip (juce::Component& root, const juce::String& tooltipStart)
    {
        auto* c = find<T> (root, [&] (T& t) { return t.getTooltip().startsWith (tooltipStart); });
        if (c == nullptr)
            throw std::runtime_error (("no control with tooltip " + tooltipStart).toStdString());
        return *c;
    }

    inline juce::Label* labelWithText (juce::Component& root, const juce::String& text)
    {
        return find<juce::Label> (root, [&] (juce::Label& l) { return l.getText() == text; });
    }

    /** A left-button press and release in the middle of the component. */
    inline void click (juce::Component& c, juce::ModifierKeys extra = {})
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (mouseEventOn (c, centre, extra.withFlags (juce::ModifierKeys::leftButtonModifier)));
        c.mouseUp (mouseEventOn (c, centre, extra));
    }

    /** A vertical drag on a rotary dial by dy pixels (negative is up). */
    inline void drag (juce::Component& c, float dy)
    {
        const auto start = c.getLocalBounds().getCentre().toFloat();
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEventOn (c, start, mods));
        for (int step = 1; step <= 10; ++step)
            c.mouseDrag (mouseEventOn (c, start.translated (0.0f, dy * (float) step / 10.0f), mods));
        c.mouseUp (mouseEventOn (c, start.translated (0.0f, dy), {}));
    }

    /** Shows the component on the desktop, as its drawer would. */
    inline void showOnDesktop (juce::Component& c)
    {
        c.setVisible (true);
        c.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }

    /** Runs the message loop until the desktop holds no more than `windows` windows. A closed menu
        or box gives its answer within the message that deletes its window, so the answer has
        come once the window has gone. */
    inline bool waitForWindowsToGo (int windows)
    {
        return pumpMessagesUntil ([windows] { return juce::Desktop::getInstance().getNumComponents() <= windows; });
    }

    inline juce::File saveScreenshot (const juce::Image& image, const juce::String& name)
    {
        const auto file = TestEnvironment::artifactsFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }
}

namespace PanelTest
{
    /** A left click delivered through the component's window, the whole way a real click takes
        (keyboard focus included). The component must be on the desktop. */
    inline bool clickThroughWindow (juce::Component& target)
    {
        auto* peer = target.getPeer();
        if (peer == nullptr)
            return false;

        const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (mouse, position, {}, pressure, 0.0f, time);
        peer->handleMouseEvent (mouse, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure, 0.0f, time + 1);
        peer->handleMouseEvent (mouse, position, {}, pressure, 0.0f, time + 2);
        return true;
    }
}
