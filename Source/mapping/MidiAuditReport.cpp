/*
 * Collects the audit's findings and turns them into counts and a text report. The caller first
 * adds registered ids, resolved ids and unresolved lines in any order; comparing the two maps then
 * yields the orphaned and dead ids. Nothing is worked out while adding, so the counts and the text
 * reflect whatever has been added when they are asked for.
 */
#include "mapping/MidiAuditReport.h"

#include <algorithm>

namespace
{
    constexpr const char* indent = "   ";
    constexpr const char* noneLine = "   (none)";

    void addSection (juce::StringArray& lines, const juce::String& heading, const juce::StringArray& entries)
    {
        lines.add (heading);

        if (entries.isEmpty())
            lines.add (noneLine);

        for (const auto& entry : entries)
            lines.add (indent + entry);
    }
}

bool MidiAuditReport::isIgnoredComponentId (const juce::String& componentId)
{
    // Compares the whole id and its case, so an id that merely contains an ignored word is still
    // reported.
    return std::any_of (ignoredComponentIds.begin(), ignoredComponentIds.end(),
                        [&] (const char* ignored) { return componentId == ignored; });
}

void MidiAuditReport::addRegistered (const juce::String& id, const juce::String& displayName)
{
    // emplace leaves an existing entry alone: if an id is added twice, the first name stays.
    registered.emplace (id, displayName);
}

void MidiAuditReport::addResolved (const juce::String& id)
{
    // A new id starts at 0, so the first control makes it 1 and a second one makes it 2, which
    // puts it in section D.
    ++resolveCounts[id];
}

void MidiAuditReport::addUnresolved (const juce::String& line)
{
    unresolvedLines.add (line);
}

// With a and b registered and b, b and c resolved, a is the one orphan, c the one dead id, and b
// is listed as shared with x2.
int MidiAuditReport::countOrphaned() const
{
    return (int) std::count_if (registered.begin(), registered.end(),
                                [this] (const auto& entry) { return resolveCounts.count (entry.first) == 0; });
}

int MidiAuditReport::countDeadIds() const
{
    return (int) std::count_if (resolveCounts.begin(), resolveCounts.end(),
                                [this] (const auto& entry) { return registered.count (entry.first) == 0; });
}

juce::String MidiAuditReport::toText (juce::Time when) const
{
    // juce::String's ordering compares code points, so the maps are already in report order.
    juce::StringArray orphaned, dead, unmapped, shared;

    for (const auto& [id, name] : registered)
        if (resolveCounts.count (id) == 0)
            orphaned.add (id + "   (" + name + ")");

    for (const auto& [id, count] : resolveCounts)
    {
        if (registered.count (id) == 0)
            dead.add (id);

        // Tested separately from the check above, so an unregistered id that two controls resolve
        // to appears in both B and D.
        if (count > 1)
            shared.add (id + "  x" + juce::String (count));
    }

    // Sorts a copy, which leaves the collected lines in the order they were added. Equal lines are
    // all kept.
    unmapped = unresolvedLines;
    std::sort (unmapped.begin(), unmapped.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    juce::StringArray lines;
    lines.add ("ZEMBRAX - MIDI Learn Audit");
    lines.add (when.toString (true, true, true, false));
    // The second number counts distinct ids, not controls: three controls on one id add 1.
    lines.add ("Registered params: " + juce::String (countRegistered())
               + "    Controls resolving to a param: " + juce::String (countResolved()));
    lines.add ({});
    addSection (lines, "== A. REGISTERED but NO on-screen control resolves to it (menu-only / orphaned) ==", orphaned);
    lines.add ({});
    addSection (lines, "== B. CONTROL resolves to an UNREGISTERED id (dead click - assigns nothing) ==", dead);
    lines.add ({});
    addSection (lines, "== C. INTERACTIVE controls with NO param id (missing registration or stamp) ==", unmapped);
    lines.add ({});
    addSection (lines, "== D. ids resolved from MORE THAN ONE control (informational) ==", shared);

    return lines.joinIntoString ("\n");
}
