/*
 * Builds the preset menu's rows and turns a chosen id back into a list position. Saved presets use
 * two runs of ids, one to load and one to delete, in which the same offset means the same file.
 */
#include "panels/echo_reverb/PresetMenu.h"

#include "panels/echo_reverb/PresetFileValues.h"

juce::PopupMenu PresetMenu::begin (const Ids& ids)
{
    juce::PopupMenu menu;
    menu.addItem (ids.save, "Save Preset...");
    menu.addItem (ids.load, "Load Preset...");
    menu.addSeparator();
    menu.addItem (ids.init, "Reset to Default (INIT)");
    menu.addSeparator();
    return menu;
}

void PresetMenu::addSavedPresets (juce::PopupMenu& menu, const juce::StringArray& names, const Ids& ids)
{
    if (names.isEmpty())
        return;

    menu.addSeparator();
    menu.addSectionHeader ("Saved Presets");

    juce::PopupMenu deletions;

    for (int i = 0; i < names.size(); ++i)
    {
        // Both runs need room for all the names, or their ids would overlap other rows.
        menu.addItem (ids.firstSaved + i, names[i]);
        deletions.addItem (ids.firstDelete + i, names[i]);
    }

    menu.addSeparator();
    // Added only once it is filled, because the menu takes its own copy.
    menu.addSubMenu ("Delete Preset", deletions);
}

juce::StringArray PresetMenu::namesOf (const juce::Array<juce::File>& files, int limit)
{
    juce::StringArray names;

    for (int i = 0; i < juce::jmin (files.size(), limit); ++i)
        names.add (PresetFileValues::displayName (files[i]));

    return names;
}

int PresetMenu::indexIn (int id, int first, int count) noexcept
{
    // With first 100 and count 5, 104 gives 4 and 105 gives -1.
    return id >= first && id < first + count ? id - first : -1;
}

void PresetMenu::deleteConfirmed (int alertResult, const juce::File& file, const ProblemReporter& reportProblem)
{
    // 1 is the alert's "Delete" button. The file may have vanished while the question was open,
    // which then passes without a report.
    if (alertResult != 1 || ! file.existsAsFile())
        return;

    if (! file.deleteFile() && reportProblem)
        reportProblem ("Preset Not Deleted", "Could not delete " + file.getFullPathName() + ".");
}

juce::String PresetMenu::deleteQuestion (const juce::File& file)
{
    return "Delete \"" + PresetFileValues::displayName (file) + "\"?";
}
