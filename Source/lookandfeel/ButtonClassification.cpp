/*
 * Sorts buttons into kinds by their component id, caption, toggle flags or parent components. The
 * functions keep no state of their own; fixed names go through isOneOf, which wants the whole
 * string, while numbered or suffixed ids are matched by their prefix.
 */
#include "lookandfeel/ButtonClassification.h"

bool ButtonClassification::isOneOf (const juce::String& s, std::initializer_list<const char*> options)
{
    for (auto* option : options)
        if (s == option)
            return true;

    return false;
}

bool ButtonClassification::isInsideAlertWindow (const juce::Component& c)
{
    return c.findParentComponentOfClass<juce::AlertWindow>() != nullptr;
}

bool ButtonClassification::isSirenControlId (const juce::String& id)
{
    return isOneOf (id, { "siren_trigger", "siren_hold", "siren_retrig", "siren_manual", "siren_bend", "siren_engine",
                          "siren_engine2", "siren_wailf", "siren_wails", "siren_rise", "siren_dive", "siren_route" });
}

bool ButtonClassification::isSirenKey (const juce::Button& b)
{
    // Either sign is enough: an id that starts with the slot prefix, or a caption such as "SET
    // S1".
    return b.getComponentID().startsWith ("siren_slot") || b.getButtonText().startsWith ("SET S");
}

bool ButtonClassification::isLampButton (const juce::Button& b)
{
    const auto id = b.getComponentID();
    const auto caption = b.getButtonText();

    return id.startsWith ("xover_kill_") || id.startsWith ("xover_solo_") || id.startsWith ("xover_dlg")
        || isOneOf (id, { "lim_soft", "lim_medium", "lim_hard", "lim_enable", "dubSiren", "cp_drawer_tab" })
        || isOneOf (caption, { "DUB IT", "DUB", "PHASE", "THROW", "SPIN" });
}

bool ButtonClassification::isSingleLetterBetween (const juce::String& caption, juce::juce_wchar first, juce::juce_wchar last)
{
    // The length is tested first, so an empty or longer caption is turned down before its first
    // character is compared. Both ends belong to the range.
    return caption.length() == 1 && caption[0] >= first && caption[0] <= last;
}

bool ButtonClassification::isToggleable (const juce::Button& b)
{
    return b.isToggleable() || b.getClickingTogglesState();
}

bool ButtonClassification::isPrimaryAlertCaption (const juce::String& caption)
{
    return caption.equalsIgnoreCase ("Save") || caption.equalsIgnoreCase ("OK");
}
