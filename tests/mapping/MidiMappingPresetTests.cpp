/*
 * Tests how the MIDI mapping editor handles presets: stepping with the arrows, the menu, saving by
 * name, export and import. A test writes preset files or fills the mapper, opens the window, then
 * acts through clicks, modal dialogs or direct calls to the editor. It checks the editor's
 * selection, the mapper's controller and key tables, and the files on disk, which have to agree
 * after a success and stay as they were after a failure. Dialogs are waited for before they are
 * answered, and the change counter shows whether the tables were really replaced.
 */
#include "mapping/MappingEditorTestSupport.h"

#include "persistence/XmlReader.h"

namespace
{
    class MidiMappingPresetTest : public MappingEditorTest
    {
    protected:
        static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

        /** The presets A, B and C, each mapping a different controller and key. */
        void writeThreePresets()
        {
            // Written out of order and in mixed case on purpose: the tests expect a, B, C, which
            // neither the order of writing nor a plain character-code sort (B, C, a) would give.
            writePreset ("B", document (2, "master_gain", 98, "sample_pad1"));
            writePreset ("a", document (1, "master_gain", 97, "sample_pad1"));
            writePreset ("C", document (3, "master_gain", 99, "sample_pad1"));
        }

        // Gives -1 for an empty table and also for more than one mapping, so a matching number
        // proves that a load replaced the table instead of adding to it.
        int onlyController() const
        {
            return mapper.mappings.size() == 1 ? mapper.mappings.begin()->second.cc : -1;
        }

        // Flattens the menu with its submenus into pairs of id and text, in display order. Entries
        // with id 0, such as separators, cannot be chosen and are skipped.
        static std::vector<std::pair<int, juce::String>> items (const juce::PopupMenu& menu)
        {
            std::vector<std::pair<int, juce::String>> result;
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().itemID != 0)
                    result.emplace_back (it.getItem().itemID, it.getItem().text);
            return result;
        }

        /** The alert in front: its title and message, after which it is dismissed. */
        std::pair<juce::String, juce::String> takeAlert()
        {
            auto* alert = waitForModal<juce::AlertWindow>();
            if (alert == nullptr)
                return {};

            // The description reads "title. message", so the message is what follows the first
            // "title. ". Both strings are copied before the alert is answered, because the window
            // may be gone afterwards.
            const auto title = alert->getName();
            const auto message = alert->getDescription().fromFirstOccurrenceOf (title + ". ", false, false);
            answerModal (0);
            return { title, message };
        }
    };
}

TEST_F (MidiMappingPresetTest, ArrowsStepThroughThePresetsWithWrapAround)
{
    openWindow();
    click (editor().nextArrow);
    EXPECT_EQ (editor().presetBoxText(), "(no presets saved)");
    EXPECT_EQ (editor().presetIndex, -1);

    // The files appear after the window was opened, so the next click finds them only if the arrow
    // reads the folder again.
    writeThreePresets();
    click (editor().nextArrow);
    EXPECT_EQ (editor().presetName, "a") << "right from no selection loads the first";
    EXPECT_EQ (onlyController(), 1);
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 97, "sample_pad1" } })) << "keys are replaced too";
    EXPECT_EQ (changes, 1);
    ASSERT_EQ (editor().rows.size(), 2);

    // Clears only the selection; the loaded tables and the change count stay as they are.
    editor().presetIndex = -1;
    click (editor().previousArrow);
    EXPECT_EQ (editor().presetName, "C") << "left from no selection loads the last";
    click (editor().nextArrow);
    EXPECT_EQ (editor().presetIndex, 0) << "right from the last wraps to the first";
    EXPECT_EQ (onlyController(), 1);
    click (editor().previousArrow);
    EXPECT_EQ (editor().presetName, "C");
    saveScreenshot ("mapping-editor-preset-selected.png");

    // A preset that does not load still takes the selection, but nothing else changes.
    writePreset ("D", "<zembraxmidi><MidiMappings/></zembraxmidi>");
    // D follows C at index 3, but its root tag is spelled in lower case, unlike the ZembraxMidi
    // that a save writes, so the load is refused.
    click (editor().nextArrow);
    EXPECT_EQ (editor().presetIndex, 3);
    EXPECT_EQ (editor().presetName, "C");
    EXPECT_EQ (onlyController(), 3);
    // Four loads took effect: a, C, a, C. The refused D adds none.
    EXPECT_EQ (changes, 4);
}

TEST_F (MidiMappingPresetTest, MenuListsThePresetsAndItsResultsLoadDeleteAndReveal)
{
    openWindow();
    EXPECT_EQ (items (editor().buildPresetMenu()),
               (std::vector<std::pair<int, juce::String>> { { 1, "Save current as..." }, { 2, "Reveal presets folder" } }));

    writeThreePresets();
    editor().refreshPresetList();
    // Load items are numbered 100 plus the list index and delete items 1000 plus it, so the same
    // preset appears under two ids; 1 and 2 are the fixed commands.
    EXPECT_EQ (items (editor().buildPresetMenu()),
               (std::vector<std::pair<int, juce::String>> { { 1, "Save current as..." }, { 100, "a" }, { 101, "B" }, { 102, "C" },
                                                            { 1000, "a" }, { 1001, "B" }, { 1002, "C" },
                                                            { 2, "Reveal presets folder" } }));

    // 101 - 100 = 1, the second preset in the list, which is B with controller 2.
    editor().presetMenuChosen (101);
    EXPECT_EQ (editor().presetIndex, 1);
    EXPECT_EQ (onlyController(), 2);

    const auto menu = editor().buildPresetMenu();
    juce::PopupMenu::MenuItemIterator it (menu, true);
    // The empty loop stops with the iterator standing on the wanted item, which the next line then
    // examines.
    while (it.next() && it.getItem().itemID != 101) {}
    EXPECT_TRUE (it.getItem().isTicked) << "the selected preset is ticked";

    editor().presetMenuChosen (2);
    EXPECT_EQ (revealed, juce::StringArray (MidiMappingEditor::presetsFolder().getFullPathName()));

    // Deleting the selected preset clears the selection but keeps the tables.
    editor().presetMenuChosen (1001);
    EXPECT_FALSE (MidiMappingEditor::presetsFolder().getChildFile ("B.xml").exists());
    EXPECT_EQ (editor().presetIndex, -1);
    EXPECT_EQ (editor().presetName, "select preset");
    EXPECT_EQ (onlyController(), 2);
    // The list is read again after the deletion, leaving a and C.
    EXPECT_EQ (editor().presetFiles.size(), 2);

    editor().presetMenuChosen (0);
    // 1099 would mean index 99 in a list of two, so the index has to be checked against the list
    // before any file is deleted.
    editor().presetMenuChosen (1099);
    EXPECT_EQ (editor().presetFiles.size(), 2) << "a dismissed menu and a stale item do nothing";
}

TEST_F (MidiMappingPresetTest, ClickInThePresetBoxOpensTheMenu)
{
    openWindow();
    clickAt (editor(), editor().presetBoxBounds.getCentre());
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // Returns true only if a menu was open, which shows that the modal component seen above was
    // the menu and not some other dialog.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    drainMessages();
}

TEST_F (MidiMappingPresetTest, WithNineHundredOrMorePresetsNoLoadItemMeetsADeleteItem)
{
    // Padding to four digits makes the alphabetical order equal the numeric one, so pN stands at
    // index N. The remainder keeps the controller numbers within 0 to 127.
    for (int i = 0; i < 905; ++i)
        writePreset ("p" + juce::String (i).paddedLeft ('0', 4), document (i % 128, "master_gain"));

    openWindow();
    editor().refreshPresetList();
    // Load ids have room for 100 to 999, that is 900 presets. The 901st would get 100 + 900 =
    // 1000, the delete id of the first preset, so both groups end at 900.
    int loads = 0, deletions = 0;
    for (auto& [id, text] : items (editor().buildPresetMenu()))
    {
        loads += id >= 100 && id < 1000;
        deletions += id >= 1000;
    }
    EXPECT_EQ (loads, 900);
    EXPECT_EQ (deletions, 900);

    editor().presetMenuChosen (100 + 899);
    EXPECT_EQ (editor().presetIndex, 899);
    EXPECT_EQ (editor().presetFiles.size(), 905) << "the last load item loads, it deletes nothing";

    // 904 is the last of the 905 files and lies beyond the menu's limit. Wrapping at 900 instead
    // would end at 905 % 900 = 5, not at 0.
    editor().presetIndex = 904;
    click (editor().nextArrow);
    EXPECT_EQ (editor().presetIndex, 0) << "the arrows still reach every preset";
}

TEST_F (MidiMappingPresetTest, NamingDialogSavesUnderALegalNameAndSelectsIt)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    mapper.keyMappings[97] = "sample_pad1";
    openWindow();

    click (editor().saveButton);
    auto* dialog = waitForModal<juce::AlertWindow>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save MIDI Preset");
    EXPECT_TRUE (dialog->getDescription().endsWith ("Name this mapping preset:"));
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "My Mapping");
    for (auto* caption : { "Save", "Cancel" })
        EXPECT_EQ (PanelTest::button (*dialog, caption).getComponentID(), "plainDialog");

    // The user clicks into the field and types once it has the focus, which selects its text.
    click (*field);
    ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); }));
    pumpFor (50);
    field->selectAll();
    // With the old text selected, the first character typed replaces "My Mapping". The field takes
    // characters that are illegal in a file name; they are dropped on saving, as are the outer
    // spaces, which turns " Dub/Set? " into "DubSet".
    for (auto character : juce::String (" Dub/Set? "))
        field->keyPressed (juce::KeyPress ((int) character, {}, character));
    EXPECT_EQ (field->getText(), " Dub/Set? ");

    // Return is handed on by the field to the dialog, whose Save button it stands for.
    juce::Component::SafePointer<juce::AlertWindow> closing (dialog);
    EXPECT_FALSE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The cast calls keyPressed through the base class, where it is public. The key is passed on
    // by hand because the field was called directly, without the normal key dispatch.
    EXPECT_TRUE (static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return closing == nullptr; }));

    const auto file = MidiMappingEditor::presetsFolder().getChildFile ("DubSet.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (editor().presetName, "DubSet");
    EXPECT_EQ (editor().presetIndex, 0);

    const auto root = XmlReader::parseFile (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ZembraxMidi");
    // A separate mapper reads the file, so the counts below come from the disk and not from the
    // tables the editor holds.
    MidiMapper reader;
    reader.readMappings (*root);
    EXPECT_EQ (reader.mappings.size(), 1u);
    EXPECT_EQ (reader.keyMappings.size(), 1u);

    // Escape saves nothing; the same name again overwrites without asking.
    click (editor().saveButton);
    dialog = waitForModal<juce::AlertWindow>();
    ASSERT_NE (dialog, nullptr);
    closing = dialog;
    static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return closing == nullptr; }));
    EXPECT_EQ (MidiMappingEditor::presetsFolder().findChildFiles (juce::File::findFiles, false).size(), 1);

    mapper.mappings.clear();
    // The file now holds no mappings. The reader still has one from the first read, so ending up
    // empty shows both that the file was overwritten and that reading replaces the table.
    EXPECT_TRUE (editor().savePresetAs ("DubSet"));
    reader.readMappings (*XmlReader::parseFile (file));
    EXPECT_TRUE (reader.mappings.empty());
}

TEST_F (MidiMappingPresetTest, NamesThatLeaveNoFileNameSaveNothing)
{
    openWindow();
    // Nothing is left of each of these names once illegal characters and spaces are removed, so
    // the save has to be refused before a file is created.
    for (auto* name : { "", "   ", "???", " /:*?\"<>| " })
    {
        EXPECT_FALSE (editor().savePresetAs (name)) << name;
        EXPECT_EQ (editor().presetName, "select preset");
    }
    EXPECT_EQ (MidiMappingEditor::presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (MidiMappingPresetTest, AFailedSaveWarnsAndKeepsTheSelection)
{
    writeThreePresets();
    // A folder that already bears the target's name makes the write fail without any change to
    // permissions.
    MidiMappingEditor::presetsFolder().getChildFile ("Blocked.xml").createDirectory();
    openWindow();
    editor().loadPreset (1);
    ASSERT_EQ (editor().presetName, "B");

    EXPECT_FALSE (editor().savePresetAs ("Blocked"));
    const auto path = MidiMappingEditor::presetsFolder().getChildFile ("Blocked.xml").getFullPathName();
    EXPECT_EQ (takeAlert(), std::make_pair (juce::String ("Save MIDI Preset"), "Could not save the preset to:\n" + path));
    EXPECT_EQ (editor().presetName, "B");
    EXPECT_EQ (editor().presetIndex, 1);
}

TEST_F (MidiMappingPresetTest, ExportWritesTheDocumentWhereTheUserChose)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    openWindow();

    click (editor().exportButton);
    auto* box = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Export MIDI Mapping");
    auto* browser = PanelTest::find<juce::FileBrowserComponent> (*box, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getSelectedFile (0), documents().getChildFile ("Zembrax Mapping.xml"));
    EXPECT_TRUE (browser->isSaveMode());
    answerModal (0);
    // JUCE's chooser runs asynchronously and must outlive the call that launched it, so the editor
    // holds it in a member.
    EXPECT_NE (editor().fileChooser, nullptr) << "the chooser is kept";

    // From here on the editor is handed paths directly, as if the user had chosen them.
    const auto folder = TestEnvironment::makeTempFolder ("export");
    ASSERT_TRUE (editor().exportChosen (folder.getChildFile ("Club Set")));
    const auto written = folder.getChildFile ("Club Set.xml");
    ASSERT_TRUE (written.existsAsFile()) << "a name without extension gets .xml";
    EXPECT_TRUE (written.loadFileAsString().contains ("\r\n"));

    // The table is emptied first, so that controller 7 can only come from the exported file.
    mapper.mappings.clear();
    ASSERT_TRUE (editor().importChosen (written));
    EXPECT_EQ (onlyController(), 7) << "read back";

    const auto blocked = folder.getChildFile ("taken.xml");
    blocked.createDirectory();
    EXPECT_FALSE (editor().exportChosen (blocked));
    EXPECT_EQ (takeAlert(), std::make_pair (juce::String ("Export MIDI Mapping"), "Could not write:\n" + blocked.getFullPathName()));
    EXPECT_FALSE (editor().exportChosen ({})) << "a cancelled chooser writes nothing";
}

TEST_F (MidiMappingPresetTest, ImportReplacesBothTablesAndShowsTheFileName)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    mapper.keyMappings[120] = "sample_pad1";
    writeThreePresets();
    documents().createDirectory();
    openWindow();
    // Loading C replaces controller 7 and key 120 set above, so controller 3 is the state that the
    // refused imports below must leave alone.
    editor().loadPreset (2);

    click (editor().importButton);
    auto* box = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Import MIDI Mapping");
    auto* browser = PanelTest::find<juce::FileBrowserComponent> (*box, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), documents());
    EXPECT_FALSE (browser->isSaveMode());
    answerModal (0);

    const auto folder = TestEnvironment::makeTempFolder ("import");
    const auto foreign = folder.getChildFile ("foreign.xml");
    // The mapping inside is valid but sits below a different root element, so an import that
    // searched the whole tree would wrongly accept it.
    foreign.replaceWithText ("<ZembraxSession>" + document (9, "master_gain") + "</ZembraxSession>");
    const auto changesBefore = changes;
    EXPECT_FALSE (editor().importChosen (foreign));
    EXPECT_FALSE (editor().importChosen (folder)) << "a folder is no file";
    EXPECT_FALSE (editor().importChosen (folder.getChildFile ("missing.xml")));
    EXPECT_EQ (onlyController(), 3);
    EXPECT_EQ (changes, changesBefore);

    // The name has two dots, and only the last part, ".xml", may be cut off for display.
    const auto good = folder.getChildFile ("Studio Rig.v2.xml");
    good.replaceWithText (document (11, "d1_play", 122, "sample_pad1"));
    ASSERT_TRUE (editor().importChosen (good));
    EXPECT_EQ (onlyController(), 11);
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 122, "sample_pad1" } }));
    EXPECT_EQ (editor().presetBoxText(), "Studio Rig.v2") << "an import shows the file's name";
    EXPECT_EQ (editor().presetIndex, -1);
    EXPECT_EQ (changes, changesBefore + 1);
    // One row for the controller and one for the key.
    EXPECT_EQ (editor().rows.size(), 2);
}
