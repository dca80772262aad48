/*
 * Checks the console's MIDI Learn and Key Assign menus without opening them: a test builds a menu,
 * flattens it into rows, and hands an item id to the matching result handler. The builder fills a
 * list of target ids beside the menu, and the handler finds the target through that list, so item
 * id and list belong to the same build. Results are read from the console's mapper and buttons,
 * and from a second mapper that loads the saved file.
 */
#include "LearnConsoleTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct Row
    {
        juce::String category, text;
        int id;
    };

    /** The menu's submenus as (category, item text, item id), and its other items as ("", text, id). */
    std::vector<Row> rowsOf (const juce::PopupMenu& menu)
    {
        // The texts are copied into the rows, so the result outlives a menu that was passed in as
        // a temporary.
        std::vector<Row> rows;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            // Goes one level deep: a submenu yields its items under its own title, but no row for
            // itself. Separators yield nothing, so they do not shift the expected positions.
            if (item.subMenu != nullptr)
            {
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                    rows.push_back ({ item.text, sub.getItem().text, sub.getItem().itemID });
            }
            else if (! item.isSeparator)
            {
                // The "# " prefix lets a test tell a section header from a plain item with the
                // same text.
                rows.push_back ({ {}, (item.isSectionHeader ? "# " : "") + item.text, item.itemID });
            }
        }

        return rows;
    }
}

class LearnMenuTest : public LearnConsoleTest
{
protected:
    void SetUp() override
    {
        LearnConsoleTest::SetUp();

        // A small registry of our own, so the menus' categories are known.
        auto& mapper = console->midiMapper;
        // The volume is registered before play/stop, yet the menus are expected to show play/stop
        // first, so the expected rows do not follow registration order. The two flags are button
        // and momentary: d1_vol and eq_gain_3 have neither and count as continuous.
        mapper.targets.clear();
        recorder.registerIn (mapper, "d1_vol", false, false, "Deck 1 Volume");
        recorder.registerIn (mapper, "d1_playstop", true, false, "Deck 1 Play/Stop");
        recorder.registerIn (mapper, "xover_kill_2", true, false, "Kill Mids");
        recorder.registerIn (mapper, "reverb_crash", false, true, "Reverb Crash");
        recorder.registerIn (mapper, "eq_gain_3", false, false, "EQ Band 4 Gain");
    }

    int itemIdOf (const std::vector<juce::String>& rowIds, const juce::String& id)
    {
        // Item ids are list positions plus one, because 0 is what a dismissed menu returns:
        // "d1_vol" at index 1 gives 2. An unknown id gives 0 and so selects nothing instead of a
        // wrong row.
        const auto it = std::find (rowIds.begin(), rowIds.end(), id);
        return it == rowIds.end() ? 0 : (int) (it - rowIds.begin()) + 1;
    }
};

TEST_F (LearnMenuTest, MidiLearnMenuListsEveryTargetByCategoryWithItsFirstMapping)
{
    // The stored channel counts from 0 and notes are stored as 128 plus the note number, so these
    // show as "CC 7 Ch 1" and "Note 36 Ch 1". The second mapping of d1_vol must not appear in its
    // label.
    addMapping (console->midiMapper, 0, 7, "d1_vol");
    addMapping (console->midiMapper, 1, 9, "d1_vol");
    addMapping (console->midiMapper, 0, 128 + 36, "xover_kill_2");

    std::vector<juce::String> rowIds;
    const auto rows = rowsOf (console->buildMidiLearnMenu (rowIds));

    // Target ids run on across the submenus, 1 to 5, while the fixed commands start at 9000, clear
    // of the target rows.
    const std::vector<Row> expected {
        { {}, "# MIDI Learn (0 devices)", 0 },
        { "Deck 1", "Deck 1 Play/Stop", 1 },
        { "Deck 1", "Deck 1 Volume  [CC 7 Ch 1]", 2 },
        { "Crossover", "Kill Mids  [Note 36 Ch 1]", 3 },
        { "Effects", "Reverb Crash", 4 },
        { "Other", "EQ Band 4 Gain", 5 },
        { {}, "Clear All Mappings", 9000 },
        { {}, "Refresh MIDI Devices", 9001 },
        { {}, "Run MIDI Audit (dev) -> Desktop", 9002 },
    };

    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ (rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].category, expected[i].category) << i;
        EXPECT_EQ (rows[i].text, expected[i].text) << i;
        EXPECT_EQ (rows[i].id, expected[i].id) << i;
    }

    EXPECT_EQ (rowIds, (std::vector<juce::String> { "d1_playstop", "d1_vol", "xover_kill_2", "reverb_crash", "eq_gain_3" }));
}

TEST_F (LearnMenuTest, KeyAssignMenuListsOnlyButtonsWithTheirKey)
{
    console->midiMapper.keyMappings['q'] = "d1_playstop";

    std::vector<juce::String> rowIds;
    const auto rows = rowsOf (console->buildKeyAssignMenu (rowIds));

    ASSERT_EQ (rows.size(), 5u);
    EXPECT_EQ (rows[0].text, "# Key Assign (buttons only)");
    // The key is stored as the code of a lower-case 'q' but shown in upper case.
    EXPECT_EQ (rows[1].category + "|" + rows[1].text, "Deck 1|Deck 1 Play/Stop  [Key: Q]");
    EXPECT_EQ (rows[2].category + "|" + rows[2].text, "Crossover|Kill Mids");
    EXPECT_EQ (rows[3].category + "|" + rows[3].text, "Effects|Reverb Crash");
    EXPECT_EQ (rows[4].text, "Clear All Key Assignments");
    // The same number as "Clear All Mappings" in the other menu; which kind is cleared depends on
    // the handler that receives it.
    EXPECT_EQ (rows[4].id, 9000);
    EXPECT_EQ (rowIds.size(), 3u) << "no \"Other\": the equaliser gain takes no key";
}

TEST_F (LearnMenuTest, RowsArmALearnWithoutEnteringAMode)
{
    std::vector<juce::String> rowIds;
    console->buildMidiLearnMenu (rowIds);
    // Item id 2 here, the second entry of the list just built.
    console->handleMidiLearnMenuResult (itemIdOf (rowIds, "d1_vol"), rowIds);

    EXPECT_TRUE (console->midiMapper.learnWaiting);
    EXPECT_EQ (console->midiMapper.learnTargetId, "d1_vol");
    EXPECT_TRUE (console->midiLearnButton.getToggleState());
    EXPECT_FALSE (console->midiLearnMode || midiLearnActive);

    // JUCE counts channels from 1, so this message is reported as "ch 2". The expected
    // confirmation says "DECK 1 VOL", not the registered name "Deck 1 Volume".
    sendMidi (cc (2, 20, 64));
    EXPECT_TRUE (console->midiMapper.hasMidiMapping ("d1_vol"));
    EXPECT_EQ (console->learnMessage, "DECK 1 VOL  ->  CC 20  ch 2");

    console->buildKeyAssignMenu (rowIds);
    console->handleKeyAssignMenuResult (itemIdOf (rowIds, "xover_kill_2"), rowIds);
    EXPECT_TRUE (console->midiMapper.keyLearnActive);
    EXPECT_TRUE (console->keyAssignButton.getToggleState());
    EXPECT_FALSE (console->keyAssignMode || keyAssignActive);

    // Dismissed menus and ids out of range do nothing.
    console->midiMapper.cancelMidiLearn();
    // Covers zero, a negative id, one past the list and the last number before the fixed commands,
    // each with an empty list, so a lookup without a range check would read past its end.
    for (int itemId : { 0, -1, (int) rowIds.size() + 1, 8999 })
        console->handleKeyAssignMenuResult (itemId, {});
    console->handleMidiLearnMenuResult (0, rowIds);
    EXPECT_FALSE (console->midiMapper.learnWaiting);
}

TEST_F (LearnMenuTest, SingleRemovalsTakeOnlyTheFirstMappingAndAreSavedEvenWhenNothingIsLeft)
{
    auto& mapper = console->midiMapper;
    addMapping (mapper, 0, 7, "d1_vol");
    addMapping (mapper, 1, 9, "d1_vol");
    mapper.keyMappings['q'] = "d1_playstop";
    // Saved while still full, so a removal that is not written out would show up when the file is
    // loaded again below.
    ASSERT_TRUE (console->saveMidiMappingsFile (false));

    // Result 2 of a row menu removes. The first call takes CC 7 and leaves CC 9; the second call
    // takes that one as well.
    console->handleMidiMappingRowResult ("d1_vol", 2);
    ASSERT_EQ (mapper.mappings.size(), 1u);
    EXPECT_EQ (mapper.mappings.begin()->second.cc, 9);

    console->handleMidiMappingRowResult ("d1_vol", 2);
    console->handleKeyMappingRowResult ("d1_playstop", 2);

    // A fresh mapper stands in for the next start. The load has to succeed too, so the file must
    // exist even with no mapping in it.
    MidiMapper restarted;
    ASSERT_TRUE (restarted.loadMappingsFile (MidiMapper::getMidiMappingsFile()));
    EXPECT_TRUE (restarted.mappings.empty()) << "the last removal must not come back at the next start";
    EXPECT_TRUE (restarted.keyMappings.empty());
}

TEST_F (LearnMenuTest, ReassignRemovesTheOldKeyAtOnceAndRelearnTheOldMapping)
{
    auto& mapper = console->midiMapper;
    mapper.keyMappings['q'] = "d1_playstop";
    addMapping (mapper, 0, 7, "d1_vol");

    // Result 1 of a row menu reassigns: the old key is gone before a new one is pressed, so giving
    // up halfway leaves the target without a key.
    console->handleKeyMappingRowResult ("d1_playstop", 1);
    EXPECT_FALSE (mapper.hasKeyMapping ("d1_playstop"));
    EXPECT_TRUE (mapper.keyLearnActive);
    EXPECT_TRUE (console->keyAssignButton.getToggleState());

    console->handleMidiMappingRowResult ("d1_vol", 1);
    EXPECT_FALSE (mapper.hasMidiMapping ("d1_vol"));
    EXPECT_TRUE (mapper.learnWaiting);
    EXPECT_TRUE (console->midiLearnButton.getToggleState());

    console->handleMidiMappingRowResult ("d1_vol", 0);
    console->handleKeyMappingRowResult ("d1_playstop", 0);
    // Learns armed from row menus can wait side by side, unlike those of the two modes, where
    // entering one cancels the other.
    EXPECT_TRUE (mapper.learnWaiting && mapper.keyLearnActive) << "a dismissed row menu changes nothing";
}

TEST_F (LearnMenuTest, FixedItemsClearSaveRefreshLaterAndAudit)
{
    auto& mapper = console->midiMapper;
    addMapping (mapper, 0, 7, "d1_vol");
    mapper.keyMappings['q'] = "d1_playstop";
    ASSERT_TRUE (console->saveMidiMappingsFile (false));

    // Fixed commands need no target list, so an empty one will do. Each menu clears its own kind:
    // the key mapping survives this call and goes with the next.
    console->handleMidiLearnMenuResult (9000, {});
    EXPECT_TRUE (mapper.mappings.empty());
    EXPECT_FALSE (mapper.keyMappings.empty());
    console->handleKeyAssignMenuResult (9000, {});
    EXPECT_TRUE (mapper.keyMappings.empty());

    MidiMapper restarted;
    ASSERT_TRUE (restarted.loadMappingsFile (MidiMapper::getMidiMappingsFile()));
    EXPECT_TRUE (restarted.mappings.empty() && restarted.keyMappings.empty());

    // The start-up opens come on their own, later on a loaded machine: only the refresh may count.
    ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    const auto opened = console->getMidiDeviceOpenCount();
    console->handleMidiLearnMenuResult (9001, {});
    // The handler only queues the refresh; the count rises by exactly one once messages are
    // pumped.
    EXPECT_EQ (console->getMidiDeviceOpenCount(), opened) << "not at once";
    EXPECT_TRUE (pumpUntil ([&] { return console->getMidiDeviceOpenCount() == opened + 1; }));

    console->handleMidiLearnMenuResult (9002, {});
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "MIDI Audit complete");

    // A refresh still pending when the console goes must not reach it.
    console->handleMidiLearnMenuResult (9001, {});
    // Destroys the console while the refresh is queued, then pumps for 200 ms so that it would
    // fire. There is nothing to expect here: the test passes by not touching the deleted console.
    console.reset();
    pumpFor (200);
}
