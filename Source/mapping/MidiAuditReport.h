#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

/** The mapping audit's findings: which registered ids no control on screen reaches, which ids
    controls resolve to that nothing registered, and which interactive controls resolve to no id.
    The console fills it by walking its controls; the report text is built from it alone. Every
    listing is in code point order, so two runs over the same console give the same text apart
    from the date line. */
class MidiAuditReport
{
public:
    static constexpr const char* fileName = "ZBX_MIDI_Audit.txt";

    /** Look-and-feel styles and decorations, never reported as controls without an id. */
    static constexpr std::array<const char*, 6> ignoredComponentIds {
        "dots", "noring", "valueLabel", "preset_screen", "line_screen", "dubSiren"
    };

    static bool isIgnoredComponentId (const juce::String& componentId);

    void addRegistered (const juce::String& id, const juce::String& displayName);
    void addResolved (const juce::String& id);
    void addUnresolved (const juce::String& line);

    /** The section counts the alert names: entries, not the "(none)" lines. */
    int countOrphaned() const;
    int countDeadIds() const;
    int countUnmapped() const noexcept   { return unresolvedLines.size(); }

    int countRegistered() const noexcept { return (int) registered.size(); }
    int countResolved() const noexcept   { return (int) resolveCounts.size(); }

    /** The report's lines joined with "\n", without a line end after the last one. */
    juce::String toText (juce::Time when) const;

private:
    std::map<juce::String, juce::String> registered;
    std::map<juce::String, int> resolveCounts;
    juce::StringArray unresolvedLines;
};
