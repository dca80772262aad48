/*
 * Saves, recalls, deletes, exports and imports whole mapping sets as XML files. Presets and
 * exports are written from the same document and read back by the same mapper call, so either kind
 * of file loads through either route. The selection is presetIndex, a position in the sorted
 * presetFiles, with -1 for none, and presetName is the text shown for it. refreshPresetList
 * rereads the folder and renews the name from the index, so callers that want another name must
 * set it after the refresh or drop the index first. Every successful load reports the change and
 * rebuilds the rows.
 */
#include "mapping/MidiMappingEditor.h"

#include "app/FileChooserLauncher.h"
#include "lookandfeel/ThemePalette.h"
#include "mapping/MidiMapper.h"
#include "persistence/XmlFile.h"
#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"

#include <algorithm>

namespace
{
    // The same words are the initial value of presetName and the fallback in presetBoxText; keep
    // the three alike.
    const juce::String noSelectionName ("select preset");
    const juce::String savePresetTitle ("Save MIDI Preset");
    const juce::String exportTitle ("Export MIDI Mapping");
    const juce::String importTitle ("Import MIDI Mapping");

    /** Both choosers start in the user's documents folder itself, where people keep such files. */
    juce::File documentsFolder()
    {
        return AppFolders::userDocuments();
    }

    // Builds the document in memory only; the callers choose the file and report a failed write.
    juce::XmlElement mappingDocument (const MidiMapper& mapper)
    {
        juce::XmlElement root (MidiMapper::documentRootName);
        mapper.writeMappings (root);
        return root;
    }
}

juce::File MidiMappingEditor::presetsFolder()
{
    const auto folder = AppFolders::appData().getChildFile ("MidiPresets");
    // Runs on every call, so a folder removed while the program is running is made again before
    // the next listing or save.
    folder.createDirectory();
    return folder;
}

//==================================================================================================
void MidiMappingEditor::refreshPresetList()
{
    presetFiles = RegularFiles::findIn (presetsFolder(), "*.xml");
    // The order ignores case and fixes what an index means for the arrows and the menu.
    std::sort (presetFiles.begin(), presetFiles.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
    });

    // Files may have vanished since the last listing. Index 4 with 3 files left becomes 2, and
    // with none left it becomes -1.
    if (presetIndex >= presetFiles.size())
        presetIndex = presetFiles.size() - 1;

    // With no selection the name is left as it is; this keeps an imported file's name on show when
    // the list is refreshed.
    if (presetIndex >= 0)
        presetName = presetFiles[presetIndex].getFileNameWithoutExtension();

    repaint();
}

// Leaves presetIndex to its callers: stepPreset moves it before loading, loadPreset only after a
// load that worked. On failure the rows and the name stay as they were.
bool MidiMappingEditor::loadPresetFile (const juce::File& file)
{
    if (! mapper.loadMappingsFile (file))
        return false;

    changed();
    presetName = file.getFileNameWithoutExtension();
    rebuildRows();
    return true;
}

void MidiMappingEditor::stepPreset (int step)
{
    // Read afresh on each step, so presets added or removed on disk since the last one are taken
    // into account.
    refreshPresetList();

    if (presetFiles.isEmpty())
    {
        presetIndex = -1;
        presetName = "(no presets saved)";
        repaint();
        return;
    }

    const auto count = presetFiles.size();

    // Without a selection, the right arrow starts at the first preset and the left arrow at the
    // last.
    if (presetIndex < 0)
        presetIndex = step > 0 ? 0 : count - 1;
    else
        presetIndex = ((presetIndex + step) % count + count) % count;

    // The selection moves on even past a file that does not load, so the arrows never get stuck.
    loadPresetFile (presetFiles[presetIndex]);
    repaint();
}

void MidiMappingEditor::loadPreset (int index)
{
    if (juce::isPositiveAndBelow (index, presetFiles.size()) && loadPresetFile (presetFiles[index]))
        presetIndex = index;

    repaint();
}

void MidiMappingEditor::deletePreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presetFiles.size()))
        return;

    presetFiles[index].deleteFile();
    // Dropped before the refresh, which would otherwise select and name whichever file moved into
    // this position. The mapper's current mappings are not touched.
    presetIndex = -1;
    presetName = noSelectionName;
    refreshPresetList();
}

//==================================================================================================
juce::PopupMenu MidiMappingEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (saveItemId, "Save current as...");

    if (! presetFiles.isEmpty())
    {
        juce::PopupMenu loads, deletions;
        // With 900 listed, load IDs run from 100 to 999 and delete IDs from 1000 to 1899. Presets
        // past that limit are still reached with the arrows.
        const auto listed = juce::jmin (presetFiles.size(), maxListedPresets);

        for (int i = 0; i < listed; ++i)
        {
            const auto name = presetFiles[i].getFileNameWithoutExtension();
            loads.addItem (firstLoadItemId + i, name, true, i == presetIndex);
            deletions.addItem (firstDeleteItemId + i, name);
        }

        menu.addSeparator();
        menu.addSubMenu ("Load preset", loads);
        menu.addSubMenu ("Delete preset", deletions);
    }

    menu.addSeparator();
    menu.addItem (revealItemId, "Reveal presets folder");
    return menu;
}

void MidiMappingEditor::showPresetMenu()
{
    // The menu's IDs are positions in presetFiles, so the list has to be current before the menu
    // is built from it.
    refreshPresetList();
    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (presetBoxBounds)),
                                     [safe] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->presetMenuChosen (result);
                                     });
}

void MidiMappingEditor::presetMenuChosen (int result)
{
    // Delete IDs are tested before load IDs because they also pass the load test: 1002 deletes
    // index 2, 102 loads index 2. A dismissed menu gives 0 and matches nothing.
    if (result == saveItemId)
        showSavePresetDialog();
    else if (result == revealItemId && revealFolder)
        revealFolder (presetsFolder());
    else if (result >= firstDeleteItemId)
        deletePreset (result - firstDeleteItemId);
    else if (result >= firstLoadItemId)
        loadPreset (result - firstLoadItemId);
}

//==================================================================================================
void MidiMappingEditor::showSavePresetDialog()
{
    // Not leaked: the last argument of enterModalState makes the dialog delete itself when it is
    // dismissed. The callback runs before that, while the typed name can still be read.
    auto* dialog = new juce::AlertWindow (savePresetTitle, "Name this mapping preset:", juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", "My Mapping");
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    for (auto* child : dialog->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setComponentID ("plainDialog");
            button->setColour (juce::TextButton::textColourOffId, ThemePalette::text);
            button->setColour (juce::TextButton::textColourOnId, ThemePalette::text);
        }
    }

    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, safeDialog] (int result)
    {
        if (result == 1 && safe != nullptr && safeDialog != nullptr)
            safe->savePresetAs (safeDialog->getTextEditorContents ("name"));
    }), true);
}

bool MidiMappingEditor::savePresetAs (const juce::String& typedName)
{
    // A name made only of characters that file names cannot hold leaves nothing to name a file by.
    const auto name = juce::File::createLegalFileName (typedName.trim()).trim();

    if (name.isEmpty())
        return false;

    // The extension is appended, not replaced, so a name with a dot such as "Set 1.2" is kept
    // whole.
    const auto file = presetsFolder().getChildFile (name + ".xml");

    if (! XmlFile::write (file, mappingDocument (mapper)))
    {
        showWarning (savePresetTitle, "Could not save the preset to:\n" + file.getFullPathName());
        return false;
    }

    refreshPresetList();

    // The new file can land anywhere in the sorted list, so its index is looked up by path. Case
    // is ignored because a file system may keep the spelling of an existing file.
    for (int i = 0; i < presetFiles.size(); ++i)
        if (presetFiles[i].getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            presetIndex = i;

    // Set after the refresh, which may have put the previously selected preset's name here.
    presetName = name;
    repaint();
    return true;
}

//==================================================================================================
void MidiMappingEditor::exportMappings()
{
    // Held in a member because the chooser works asynchronously and must outlive this call.
    fileChooser = std::make_unique<juce::FileChooser> (exportTitle, documentsFolder().getChildFile ("Zembrax Mapping.xml"), "*.xml");
    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    FileChooserLauncher::launch (*fileChooser, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                                 [safe] (const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr)
                                         safe->exportChosen (chooser.getResult());
                                 });
}

bool MidiMappingEditor::exportChosen (const juce::File& chosen)
{
    // Cancelling is not an error and shows no warning.
    if (chosen == juce::File())
        return false;

    // "Live" becomes "Live.xml", while a typed extension such as "Live.txt" is kept.
    const auto file = chosen.getFileExtension().isEmpty() ? chosen.withFileExtension ("xml") : chosen;

    if (! XmlFile::write (file, mappingDocument (mapper)))
    {
        showWarning (exportTitle, "Could not write:\n" + file.getFullPathName());
        return false;
    }

    return true;
}

void MidiMappingEditor::importMappings()
{
    fileChooser = std::make_unique<juce::FileChooser> (importTitle, documentsFolder(), "*.xml");
    juce::Component::SafePointer<MidiMappingEditor> safe (this);
    FileChooserLauncher::launch (*fileChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe] (const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr)
                                         safe->importChosen (chooser.getResult());
                                 });
}

bool MidiMappingEditor::importChosen (const juce::File& chosen)
{
    // A cancelled chooser gives an empty file, which does not exist and so ends here too.
    if (! chosen.existsAsFile() || ! mapper.loadMappingsFile (chosen))
        return false;

    changed();
    // The imported file is not added to the presets, so none is selected and the next arrow press
    // starts from an end of the list.
    presetIndex = -1;
    presetName = chosen.getFileNameWithoutExtension();
    rebuildRows();
    return true;
}

//==================================================================================================
void MidiMappingEditor::showWarning (const juce::String& title, const juce::String& message)
{
    // Returns at once with the dialog still open; the null callback means nothing waits for its
    // answer.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (TRANS ("OK"))
                                      .withAssociatedComponent (this),
                                  nullptr);
}
