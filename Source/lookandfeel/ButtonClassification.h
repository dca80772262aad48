#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

/** How the look-and-feel tells its button looks apart: by component id and caption, never by
    class. The background and the caption drawing must agree, so both ask these. */
namespace ButtonClassification
{
    /** Exact, case-sensitive match against a list. */
    bool isOneOf (const juce::String& text, std::initializer_list<const char*> options);

    bool isInsideAlertWindow (const juce::Component& component);

    /** One of the twelve lamp-style siren controls. */
    bool isSirenControlId (const juce::String& componentId);

    /** The raised siren slot keys. */
    bool isSirenKey (const juce::Button& button);

    /** The lamp buttons: crossover kill, solo and dialog buttons, limiter modes, DUB IT and friends. */
    bool isLampButton (const juce::Button& button);

    bool isSingleLetterBetween (const juce::String& caption, juce::juce_wchar first, juce::juce_wchar last);

    /** Toggleable by flag or because a click toggles it. */
    bool isToggleable (const juce::Button& button);

    /** "Save" and "OK" are the alert's primary buttons. */
    bool isPrimaryAlertCaption (const juce::String& caption);
}
