/*
 * Builds the popup menus for MIDI learn and key assignment and carries out what is picked. A
 * target row's item id is its place, from 1, in a list of target ids, and the asynchronous
 * callback keeps a copy of that list, so a result is read against the rows that were shown. An
 * unmapped target starts a learn at once; a mapped one opens a second menu to learn again or
 * clear. Items that are not targets have fixed ids, which must not coincide with a row number.
 */
#include "app/MainComponent.h"

#include "platform/DelayedCall.h"

#include <array>
#include <vector>

namespace
{
    // A submenu title with the id prefixes that lead to it; matching any one of them is enough.
    struct Category
    {
        const char* title;
        std::vector<const char*> prefixes;
    };

    // The order here is the order of the submenus. The first match decides, so a new prefix that
    // begins with an earlier one would not be reached.
    const std::array<Category, 9> learnMenuCategories {{
        { "Deck 1", { "d1_" } },
        { "Deck 2", { "d2_" } },
        { "Both Decks", { "both_" } },
        { "Crossover", { "xover_" } },
        { "Effects", { "delay_", "reverb_", "limiter_" } },
        { "Siren", { "siren_" } },
        { "Mic / Master", { "mic_", "master_" } },
        { "Sample Pads", { "sample_" } },
        { "Playlist", { "pl_" } },
    }};

    constexpr const char* otherCategory = "Other";

    // Returns the place of the first category whose prefix fits, or one past the last when none
    // does. With nine categories an "eq_" id yields 9, the slot addTargetRows keeps for "Other".
    size_t categoryOf (const juce::String& id)
    {
        for (size_t i = 0; i < learnMenuCategories.size(); ++i)
            for (const auto* prefix : learnMenuCategories[i].prefixes)
                if (id.startsWith (prefix))
                    return i;

        return learnMenuCategories.size();
    }

    /** One submenu per category that holds targets, "Other" last; item ids follow the rows. */
    void addTargetRows (juce::PopupMenu& menu, const std::vector<MidiMapper::IdAndName>& targets,
                        std::vector<juce::String>& rowIds, const std::function<juce::String (const juce::String&)>& suffixFor)
    {
        // The groups point into the caller's list and are gone when this method returns, so a
        // temporary list may be passed in. Within a group the targets keep the order of that list.
        std::vector<std::vector<const MidiMapper::IdAndName*>> grouped (learnMenuCategories.size() + 1);

        for (const auto& target : targets)
            grouped[categoryOf (target.first)].push_back (&target);

        for (size_t i = 0; i < grouped.size(); ++i)
        {
            if (grouped[i].empty())
                continue;

            juce::PopupMenu submenu;

            for (const auto* target : grouped[i])
            {
                // The id is stored before the item is added, so the list's new size is the item id
                // and the first row gets 1. JUCE reports a dismissed menu as 0, which no row may
                // therefore use.
                rowIds.push_back (target->first);
                const auto suffix = suffixFor (target->first);
                submenu.addItem ((int) rowIds.size(), suffix.isEmpty() ? target->second : target->second + "  " + suffix);
            }

            menu.addSubMenu (i < learnMenuCategories.size() ? learnMenuCategories[i].title : otherCategory, submenu);
        }
    }

    // Turns an item id back into a target id. With three rows, item 3 gives the last entry, while
    // 0 and 4 give an empty string. The result is a reference: a found id lives only as long as
    // the list, which is why a miss needs the static string.
    const juce::String& rowId (int itemId, const std::vector<juce::String>& rowIds)
    {
        static const juce::String none;
        return itemId >= 1 && itemId <= (int) rowIds.size() ? rowIds[(size_t) itemId - 1] : none;
    }
}

//==================================================================================================
juce::PopupMenu MainComponent::buildMidiLearnMenu (std::vector<juce::String>& rowIds)
{
    // Ids left from an earlier menu would push the numbering of the new rows up.
    rowIds.clear();

    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI Learn (" + juce::String ((int) midiMapper.midiInputs.size()) + " devices)");
    menu.addSeparator();

    addTargetRows (menu, midiMapper.getAllTargets(), rowIds, [this] (const juce::String& id)
    {
        // An empty suffix leaves the row with its plain name, so only mapped targets show a
        // source.
        return midiMapper.hasMidiMapping (id) ? midiMapper.describeMidiSource (id) : juce::String();
    });

    menu.addSeparator();
    menu.addItem (clearAllItemId, "Clear All Mappings");
    menu.addItem (refreshDevicesItemId, "Refresh MIDI Devices");
    menu.addItem (runAuditItemId, "Run MIDI Audit (dev) -> Desktop");
    return menu;
}

juce::PopupMenu MainComponent::buildKeyAssignMenu (std::vector<juce::String>& rowIds)
{
    rowIds.clear();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Key Assign (buttons only)");
    menu.addSeparator();

    addTargetRows (menu, midiMapper.getKeyAssignableTargets(), rowIds, [this] (const juce::String& id)
    {
        return midiMapper.hasKeyMapping (id) ? midiMapper.describeKeySource (id) : juce::String();
    });

    menu.addSeparator();
    // The MIDI menu uses the same item id; each menu reports to its own handler, so only one kind
    // of mapping is cleared.
    menu.addItem (clearAllItemId, "Clear All Key Assignments");
    return menu;
}

void MainComponent::showMidiLearnMenu()
{
    // Opened before the menu is built, because its header shows the number of inputs.
    if (midiMapper.midiInputs.empty())
        openMidiDevices();

    std::vector<juce::String> rowIds;
    auto menu = buildMidiLearnMenu (rowIds);
    juce::Component::SafePointer<MainComponent> console (this);

    // The call returns before anything is picked. The callback therefore copies the row list,
    // which is local here, and checks that the console still exists.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&midiLearnButton),
                        [console, rowIds] (int result)
                        {
                            if (console != nullptr)
                                console->handleMidiLearnMenuResult (result, rowIds);
                        });
}

void MainComponent::showKeyAssignMenu()
{
    std::vector<juce::String> rowIds;
    auto menu = buildKeyAssignMenu (rowIds);
    juce::Component::SafePointer<MainComponent> console (this);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&keyAssignButton),
                        [console, rowIds] (int result)
                        {
                            if (console != nullptr)
                                console->handleKeyAssignMenuResult (result, rowIds);
                        });
}

//==================================================================================================
void MainComponent::lightLearnButton (juce::TextButton& button)
{
    // Lit without its click action: the menus arm one learn and leave the modes as they are.
    button.setToggleState (true, juce::dontSendNotification);
}

void MainComponent::handleMidiLearnMenuResult (int itemId, const std::vector<juce::String>& rowIds)
{
    if (itemId == clearAllItemId)
    {
        midiMapper.clearMidiMappings();
        saveMidiMappingsFile (true);
        return;
    }

    if (itemId == refreshDevicesItemId)
    {
        // The devices are reopened after a delay, and the console may be gone by then.
        juce::Component::SafePointer<MainComponent> console (this);
        DelayedCall::after (midiRefreshDelayMs, [console]
        {
            if (console != nullptr)
                console->openMidiDevices();
        });
        return;
    }

    if (itemId == runAuditItemId)
    {
        runMidiAudit();
        return;
    }

    const auto& id = rowId (itemId, rowIds);

    // Empty when the menu was dismissed, since item 0 belongs to no row.
    if (id.isEmpty())
        return;

    // A target that already has a source is not learned over at once; the second menu asks first.
    if (midiMapper.hasMidiMapping (id))
    {
        showMidiMappingRowMenu (id);
        return;
    }

    midiMapper.beginMidiLearn (id);
    lightLearnButton (midiLearnButton);
}

void MainComponent::showMidiMappingRowMenu (const juce::String& id)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Re-learn");
    menu.addItem (2, "Clear mapping");

    juce::Component::SafePointer<MainComponent> console (this);
    // The id is copied into the callback, because the reference may point into a row list that is
    // gone by the time a choice arrives.
    menu.showMenuAsync (juce::PopupMenu::Options(), [console, id] (int choice)
    {
        if (console != nullptr)
            console->handleMidiMappingRowResult (id, choice);
    });
}

void MainComponent::handleMidiMappingRowResult (const juce::String& id, int choice)
{
    // A dismissed menu gives 0, which fits neither branch and changes nothing.
    if (choice == 1)
    {
        // The old source goes before the wait begins, so the target has none until a message
        // arrives. This branch does not save; handleMidiLearned does so once the learn succeeds.
        midiMapper.removeMidiMappingsFor (id);
        midiMapper.beginMidiLearn (id);
        lightLearnButton (midiLearnButton);
    }
    else if (choice == 2)
    {
        midiMapper.removeMidiMappingsFor (id);
        // Forced: when this was the last mapping, the old file must not bring it back next start.
        saveMidiMappingsFile (true);
    }
}

//==================================================================================================
void MainComponent::handleKeyAssignMenuResult (int itemId, const std::vector<juce::String>& rowIds)
{
    if (itemId == clearAllItemId)
    {
        midiMapper.clearKeyMappings();
        saveMidiMappingsFile (true);
        return;
    }

    const auto& id = rowId (itemId, rowIds);

    if (id.isEmpty())
        return;

    if (midiMapper.hasKeyMapping (id))
    {
        showKeyMappingRowMenu (id);
        return;
    }

    midiMapper.beginKeyLearn (id);
    lightLearnButton (keyAssignButton);
    // The popup may have taken the keyboard focus, and the key to be learned has to reach the
    // console.
    grabKeyboardFocus();
}

void MainComponent::showKeyMappingRowMenu (const juce::String& id)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Re-assign");
    menu.addItem (2, "Clear key");

    juce::Component::SafePointer<MainComponent> console (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [console, id] (int choice)
    {
        if (console != nullptr)
            console->handleKeyMappingRowResult (id, choice);
    });
}

void MainComponent::handleKeyMappingRowResult (const juce::String& id, int choice)
{
    if (choice == 1)
    {
        // As with MIDI, the target has no key until a new one is pressed, and handleKeyLearned
        // saves the result.
        midiMapper.removeKeyMappingsFor (id);
        midiMapper.beginKeyLearn (id);
        lightLearnButton (keyAssignButton);
        grabKeyboardFocus();
    }
    else if (choice == 2)
    {
        midiMapper.removeKeyMappingsFor (id);
        saveMidiMappingsFile (true);
    }
}
