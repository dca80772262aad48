#pragma once

#include "mapping/MidiTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <utility>

/** What the registry's setters and getters have in common: the on/off threshold, the three kinds
    of target and the few ways a value reaches a control. */
namespace TargetPatterns
{
    /** Exactly 0.5 counts as off, or as a release, in every setter. */
    inline bool isOn (float x) noexcept               { return x > 0.5f; }
    inline float fromFlag (bool on) noexcept          { return on ? 1.0f : 0.0f; }
    inline float unit (float x) noexcept              { return juce::jlimit (0.0f, 1.0f, x); }
    inline float stateOf (const juce::Button& b)      { return fromFlag (b.getToggleState()); }

    /** (v - lo) / (hi - lo), limited to 0..1. */
    inline float positionIn (float lo, float hi, float v) noexcept    { return unit ((v - lo) / (hi - lo)); }

    /** lo * (hi / lo)^x and back: frequencies move evenly in octaves. */
    inline float exponential (float lo, float hi, float x) noexcept   { return lo * std::pow (hi / lo, x); }
    inline float exponentialPosition (float lo, float hi, float v) noexcept
    {
        return std::log (v / lo) / std::log (hi / lo);
    }

    inline MidiTarget continuous (juce::String name, std::function<void (float)> set, std::function<float()> get)
    {
        return { std::move (name), std::move (set), std::move (get), false, false };
    }

    inline MidiTarget button (juce::String name, std::function<void (float)> set, std::function<float()> get)
    {
        return { std::move (name), std::move (set), std::move (get), true, false };
    }

    inline MidiTarget momentary (juce::String name, std::function<void (float)> set, std::function<float()> get)
    {
        return { std::move (name), std::move (set), std::move (get), false, true };
    }

    /** A setter that acts on a press and ignores the release. */
    inline std::function<void (float)> onPress (std::function<void()> action)
    {
        return [action = std::move (action)] (float x) { if (isOn (x)) action(); };
    }

    /** The getter of one-shot actions: every press then asks for "on", so every press acts. */
    inline float alwaysOff() noexcept                 { return 0.0f; }

    /** The button's own click handling runs once per change, and not at all for the state it has. */
    inline void setWhenDifferent (juce::Button& b, bool state)
    {
        if (b.getToggleState() != state)
            b.setToggleState (state, juce::sendNotificationSync);
    }

    /** Shows a state the setter has already written to the engine. */
    inline void mirror (juce::Button& b, bool state)
    {
        b.setToggleState (state, juce::dontSendNotification);
        b.repaint();
    }

    /** Knobs with skewed ranges follow the controller along their own mapping. */
    inline void setProportion (juce::Slider& s, float x)
    {
        s.setValue (s.proportionOfLengthToValue (unit (x)), juce::sendNotificationSync);
    }

    inline float proportionOf (juce::Slider& s)
    {
        return (float) s.valueToProportionOfLength (s.getValue());
    }
}
