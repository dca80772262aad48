/*
 * Fills the table rows for the microphone, sample pads, playlist and view switches. Each row pairs
 * a setter, which takes a control value x, with a getter that reports the present state on the
 * same scale, so a controller can follow changes made elsewhere. Microphone and pad rows write the
 * engine and then bring the on-screen controls into line. Playlist rows act on the panel and on
 * the table and buttons found inside it, and view rows act on the console's own buttons and flags.
 * The panels must exist before the rows are built and must outlive them.
 */
#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/mixer/ExtInputPanel.h"
#include "playlist/PlaylistPanel.h"

#include <cmath>

using namespace TargetPatterns;

namespace
{
    // Searches depth first and returns the first match, or null if there is none. Type has to be
    // named by the caller, because a lambda gives the compiler nothing to deduce it from.
    template <typename Type>
    Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* c = dynamic_cast<Type*> (child); c != nullptr && matches (*c))
                return c;

            // The whole subtree of one child is searched before its next sibling, so a deeply
            // nested match in an early child wins over a direct child that comes later.
            if (auto* found = findChild<Type> (*child, matches))
                return found;
        }

        return nullptr;
    }

    // The panel's buttons are recognised by their midiParam property, not by their text. A button
    // without the property yields an empty string and so cannot match an id, and the result is
    // null when no button carries it.
    juce::Button* playlistButtonFor (PlaylistPanel& panel, const juce::String& parameterId)
    {
        return findChild<juce::Button> (panel, [&] (juce::Button& candidate)
        {
            return candidate.getProperties()["midiParam"].toString() == parameterId;
        });
    }

    /** One screen of rows less one, so that a page step keeps a row of context. */
    int pageOf (const juce::TableListBox& table)
    {
        const auto rowHeight = table.getRowHeight();
        // A table 300 high with rows of 24 shows 12 and steps by 11. A table lower than two rows
        // would give 0 or less, so the step is held at 1, and a row height below 1 falls back to 8
        // instead of dividing by zero.
        return rowHeight < 1 ? 8 : juce::jmax (1, table.getHeight() / rowHeight - 1);
    }
}

void MainComponent::addInputPadPlaylistAndViewTargets (TargetTable& rows)
{
    rows["mic_gain"] = continuous ("Mic Gain",
        [this] (float x)
        {
            // The gain runs to four times unity: x = 0.25 stores 1.0 and x = 1 stores 4.0. The
            // getter divides by the same 4. The input panel is refreshed only while there is one.
            engine.micGain.store (juce::jlimit (0.0f, 4.0f, 4.0f * x));
            if (audioMenus.inputPanel != nullptr)
                audioMenus.inputPanel->refreshFromEngine();
        },
        [this] { return unit (engine.micGain.load() / 4.0f); });

    // Set from the value rather than inverted on each press: a toggle mapping or a key hands this
    // button 0 while the mic is muted, which must unmute it.
    rows["mic_mute"] = button ("Mic Mute (toggle)",
        [this] (float x)
        {
            engine.micMuted.store (isOn (x));
            // Both strips carry a mute button for the one microphone, so both are brought to the
            // state just stored.
            for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
                mirror (strip->micMuteButton, isOn (x));
        },
        [this] { return fromFlag (engine.micMuted.load()); });

    rows["mic_on"] = button ("Mic On/Off",
        [this] (float x) { engine.setMicEnabled (isOn (x)); },
        [this] { return fromFlag (engine.micEnabled.load()); });

    // Pads count from 0 in the engine and from 1 in the ids, so pad 0 is sample_1. The
    // registration list names sample_1 to sample_8, and it has to change along with numPads.
    for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
    {
        const auto number = juce::String (pad + 1);
        rows["sample_" + number] = button ("Sample Pad " + number,
            onPress ([this, pad]
            {
                // Pressing a pad that holds no sample does nothing.
                if (engine.pads.slots[(size_t) pad].loaded.load())
                    engine.pads.triggerPad (pad);
            }),
            alwaysOff);
    }

    // The strips are fetched at each call instead of being captured once, so the setters use
    // whatever panels the console holds at that moment.
    const auto strips = [this] { return std::array<PlayerPanel*, 2> { deck1Panel.get(), deck2Panel.get() }; };

    rows["sample_vol"] = continuous ("Sample Master Volume",
        [this, strips] (float x)
        {
            // The engine takes the new level at once, while the knobs on both strips notify their
            // listeners later. The getter therefore reads the engine, which already holds the
            // value.
            engine.pads.masterVolume.store (unit (x));
            for (auto* strip : strips())
                strip->padVolumeKnob->getSlider().setValue (x, juce::sendNotificationAsync);
        },
        [this] { return engine.pads.masterVolume.load(); });

    rows["sample_delay"] = continuous ("Sample Delay Send",
        [this, strips] (float x)
        {
            engine.padDelaySend.store (unit (x));
            for (auto* strip : strips())
                strip->padDelaySendKnob->getSlider().setValue (x, juce::sendNotificationAsync);
        },
        [this] { return engine.padDelaySend.load(); });

    //==============================================================================================
    auto* playlist = playlistPanel.get();
    // The test accepts any table, so this is the first one in the panel's tree. The rows below use
    // it without a null check, which makes a table in the panel a precondition.
    auto* table = findChild<juce::TableListBox> (*playlist, [] (juce::TableListBox&) { return true; });
    jassert (table != nullptr);

    rows["pl_load_next"] = button ("Load Next Track to Idle Deck", onPress ([playlist] { playlist->loadNextTrack(); }), alwaysOff);

    // The buttons are looked up once, here, and captured as pointers. If one is not found its row
    // still exists, but setting it does nothing and it reads 0.
    for (auto [id, name] : { std::pair { "pl_play1", "Playlist: Play to Deck 1" }, std::pair { "pl_play2", "Playlist: Play to Deck 2" } })
    {
        auto* play = playlistButtonFor (*playlist, id);
        rows[id] = button (name,
                           [play] (float x) { if (play != nullptr) setWhenDifferent (*play, isOn (x)); },
                           [play] { return play != nullptr ? stateOf (*play) : 0.0f; });
    }

    // triggerClick() posts the click to the message queue, so the track change happens after the
    // setter has returned.
    auto* playNext = playlistButtonFor (*playlist, "pl_playnext");
    rows["pl_playnext"] = button ("Playlist: Play Next", onPress ([playNext] { if (playNext != nullptr) playNext->triggerClick(); }),
                                  alwaysOff);

    // Makes the press handler for one deck. The selected row is a position in the visible list and
    // has to be translated into a track first; a negative result, as with no selection, loads
    // nothing.
    const auto loadSelected = [playlist, table] (int deck)
    {
        return onPress ([playlist, table, deck]
        {
            if (const auto track = playlist->trackForVisibleRow (table->getSelectedRow()); track >= 0)
                playlist->loadRowIntoDeck (track, deck, false);
        });
    };

    rows["pl_load1"] = button ("Playlist: Load Selected to Deck 1", loadSelected (0), alwaysOff);
    rows["pl_load2"] = button ("Playlist: Load Selected to Deck 2", loadSelected (1), alwaysOff);
    rows["pl_drop1"] = button ("Playlist: Drop Selected to Deck 1 (vinyl)", onPress ([playlist] { playlist->dropSelectedTrack(); }), alwaysOff);
    rows["pl_sel_up"] = button ("Playlist: Selection Up", onPress ([playlist] { playlist->moveSelection (-1); }), alwaysOff);
    rows["pl_sel_down"] = button ("Playlist: Selection Down", onPress ([playlist] { playlist->moveSelection (1); }), alwaysOff);
    // The page size is worked out at each press, so it follows a table that has been resized. Up
    // is the same step with its sign turned.
    rows["pl_page_up"] = button ("Playlist: Page Up", onPress ([playlist, table] { playlist->moveSelection (-pageOf (*table)); }), alwaysOff);
    rows["pl_page_down"] = button ("Playlist: Page Down", onPress ([playlist, table] { playlist->moveSelection (pageOf (*table)); }), alwaysOff);

    rows["pl_scroll"] = continuous ("Playlist: Scroll Selection",
        [playlist, table] (float x)
        {
            const auto rowsShown = playlist->getNumRows();

            // An empty list has no row to select, and the limits below would otherwise run from 0
            // to -1.
            if (rowsShown < 1)
                return;

            // Adding a half before the floor rounds to the nearest row. With 11 rows, x = 0.34
            // gives 3.4, then 3.9, and so row 3. The limit keeps values outside 0 to 1 on a real
            // row.
            const auto row = (int) std::floor (x * (float) (rowsShown - 1) + 0.5f);
            table->selectRow (juce::jlimit (0, rowsShown - 1, row));
        },
        [playlist, table]
        {
            const auto rowsShown = playlist->getNumRows();
            const auto selected = table->getSelectedRow();
            // The inverse of the setter: row 5 of 11 reads 0.5. A single row would divide by zero,
            // so that case reads 0, as does no selection.
            return rowsShown > 1 && selected >= 0 ? (float) selected / (float) (rowsShown - 1) : 0.0f;
        });

    //==============================================================================================
    const auto showDecks = [this] (bool single)
    {
        // The flag is set before applyDeckViewMode(), which takes no argument. The button is
        // switched without notification because the view is applied directly here.
        singleDeckMode = single;
        (single ? oneDeckButton : twoDecksButton).setToggleState (true, juce::dontSendNotification);
        applyDeckViewMode();
    };

    rows["view_1deck"] = button ("View: Single Deck", onPress ([showDecks] { showDecks (true); }),
                                 [this] { return fromFlag (singleDeckMode); });
    rows["view_2decks"] = button ("View: Two Decks", onPress ([showDecks] { showDecks (false); }),
                                  [this] { return fromFlag (! singleDeckMode); });

    // A drawer that has not been built yet counts as closed, whatever the flag says.
    const auto drawerShown = [this] { return playlistDrawer != nullptr && playlistDrawerOpen; };

    // The PLAYLIST button's own action opens and closes the drawer (building it the first time).
    rows["view_playlist"] = button ("View: Toggle Playlist",
        [this, drawerShown] (float x)
        {
            const auto state = isOn (x);

            // The click handler toggles, so it runs only when the wanted state differs from the
            // present one. Sending 1 with the drawer already open must not close it.
            if (state != drawerShown() && playlistButton.onClick)
                playlistButton.onClick();

            // Set silently afterwards, so that the button shows the requested state without
            // running the drawer's action a second time.
            playlistButton.setToggleState (state, juce::dontSendNotification);
        },
        [drawerShown] { return fromFlag (drawerShown()); });
}
