#pragma once

#include "panels/PanelTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Mouse events delivered through a window, the whole way a real pointer takes. */
namespace AppTest
{
    inline juce::Point<float> inPeer (juce::Component& target, juce::Point<int> local)
    {
        auto* peer = target.getPeer();
        return peer->getComponent().getLocalPoint (&target, local.toFloat());
    }

    inline void mouseEvent (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods, juce::int64 time)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (target, local), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** Moves the pointer to a point of the target (no button held). */
    inline void hover (juce::Component& target, juce::Point<int> local)
    {
        mouseEvent (target, local, {}, juce::Time::currentTimeMillis());
    }

    /** A press at a point of the target, a drag by dx, dy in ten steps and a release. The point is
        taken where the press happens: a target that moves during the drag does not move the pointer. */
    inline void dragThroughWindow (juce::Component& target, juce::Point<int> local, int dx, int dy)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto start = inPeer (target, local);
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        auto time = juce::Time::currentTimeMillis();
        const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, time++);
        };

        send (start, {});
        send (start, left);
        for (int step = 1; step <= 10; ++step)
            send (start.translated ((float) dx * (float) step / 10.0f, (float) dy * (float) step / 10.0f), left);
        send (start.translated ((float) dx, (float) dy), {});
    }

    /** A plain component standing in for the console: on the desktop, at a given size. */
    struct Console : juce::Component
    {
        Console (int width, int height)
        {
            setSize (width, height);
            setOpaque (true);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setTopLeftPosition (0, 0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff303030)); }
    };

    /** The menu as lines: "[header]", "---", "id text *" (ticked), "> sub-menu" with its items indented. */
    inline juce::StringArray describeMenu (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSectionHeader)
                lines.add (indent + "[" + item.text + "]");
            else if (item.isSeparator)
                lines.add (indent + "---");
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + "> " + item.text + (item.isTicked ? " *" : ""));
                lines.addArray (describeMenu (*item.subMenu, indent + "  "));
            }
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : "")
                           + (item.isEnabled ? "" : " (disabled)"));
        }
        return lines;
    }
}
