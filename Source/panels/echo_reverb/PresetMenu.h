#pragma once

#include "app/FileChooserLauncher.h"
#include "panels/echo_reverb/PresetFileValues.h"

/** The preset menu of the effect panels and the dialogs it opens: the rows every panel shows in the
    same order with the same texts, and the asynchronous shows whose results go back to the panel
    only while it still exists. Each panel keeps its own ids, factory rows and result methods. */
class PresetMenu
{
public:
    /** The ids of the rows every preset menu has. */
    struct Ids
    {
        int save, load, init, firstSaved, firstDelete;
    };

    using ProblemReporter = PresetFileValues::ProblemReporter;

    /** "Save Preset...", "Load Preset..." and "Reset to Default (INIT)", the factory rows to follow. */
    static juce::PopupMenu begin (const Ids& ids);

    /** The saved presets as quick-load rows and a "Delete Preset" submenu; nothing when there are none. */
    static void addSavedPresets (juce::PopupMenu& menu, const juce::StringArray& names, const Ids& ids);

    /** The menu names of the first `limit` files. */
    static juce::StringArray namesOf (const juce::Array<juce::File>& files, int limit);

    /** The position of an id in the run of `count` ids from `first`, or -1 outside it. */
    static int indexIn (int id, int first, int count) noexcept;

    /** Deletes the file when the alert was answered "Delete"; a file that stays is reported. */
    static void deleteConfirmed (int alertResult, const juce::File& file, const ProblemReporter& reportProblem);

    /** Shows the menu below the target; the chosen id goes to `handle (owner, id)`. */
    template <typename Owner, typename Handler>
    static void show (juce::PopupMenu menu, Owner& owner, juce::Component& target, Handler handle)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                            [safe = juce::Component::SafePointer<Owner> (&owner), handle] (int result)
                            {
                                if (safe != nullptr)
                                    handle (*safe, result);
                            });
    }

    /** Asks whether to delete the file; the alert's answer goes to `handle (owner, answer, file)`. */
    template <typename Owner, typename Handler>
    static void confirmDelete (Owner& owner, const juce::File& file, Handler handle)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Delete Preset",
                                            deleteQuestion (file), "Delete", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create (
                                                [safe = juce::Component::SafePointer<Owner> (&owner), file, handle] (int result)
                                                {
                                                    if (safe != nullptr)
                                                        handle (*safe, result, file);
                                                }));
    }

    /** Launches the chooser to save (or else to open) a file; a chosen file goes to `handle (owner, file)`,
        a cancelled chooser goes nowhere. */
    template <typename Owner, typename Handler>
    static void launch (juce::FileChooser& chooser, bool saving, Owner& owner, Handler handle)
    {
        const auto mode = saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode;
        FileChooserLauncher::launch (chooser, mode | juce::FileBrowserComponent::canSelectFiles,
                                     [safe = juce::Component::SafePointer<Owner> (&owner), handle] (const juce::FileChooser& fc)
                                     {
                                         if (safe != nullptr && fc.getResult() != juce::File())
                                             handle (*safe, fc.getResult());
                                     });
    }

private:
    static juce::String deleteQuestion (const juce::File& file);
};
