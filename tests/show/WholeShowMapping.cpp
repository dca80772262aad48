#include "WholeShow.h"

#include "support/X11KeyEvents.h"

#include "app/AppTestSupport.h"
#include "mapping/MappingTestSupport.h"
#include "mapping/MidiMappingWindow.h"
#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

#include <algorithm>

namespace
{
    // The show's controller sends on a channel of its own, so that no other step's messages
    // reach these mappings by chance.
    constexpr int controllerChannel = 5;
    constexpr int killPadCc = 61;
    constexpr int volumeFaderCc = 62;
    constexpr int cueKey = 'q';
    constexpr int backspaceKeysym = 0xff08;

    /** The id of the item with this text (or starting with it), in the menu or any submenu. */
    int itemIdOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text.startsWith (text) && it.getItem().itemID != 0)
                return it.getItem().itemID;

        return 0;
    }

    juce::MidiMessage controller (int number, int value)
    {
        return juce::MidiMessage::controllerEvent (controllerChannel, number, value);
    }

    double decibels (double level) { return SignalMeter::decibels (level); }
}

//==================================================================================================
void WholeShow::sendController (std::initializer_list<int> values, int number)
{
    std::vector<juce::MidiMessage> messages;
    for (auto v : values)
        messages.push_back (controller (number, v));

    // All of one knob turn reaches the driver's thread before the message thread sees any.
    sendFromMidiThread (console().midiMapper, messages);
    drainMessages();
}

bool WholeShow::pressKey (int keysym, int keyCode)
{
    auto* peer = window().getPeer();
    if (peer == nullptr)
        return false;

    // Held and let go each until the console's key poll has seen it: under load its timer can
    // fall behind the window by more than a few ticks, and a press it never saw flips nothing.
    const auto sendAndWait = [&] (bool down)
    {
        return X11KeyEvents::send (peer->getNativeHandle(), keysym, down)
               && pumpUntil ([&] { return juce::KeyPress::isKeyCurrentlyDown (keyCode) == down; })
               && (pumpFor (100), true)
               && pumpUntil ([&] { return keyPollHasCaughtUp(); });
    };

    return sendAndWait (true) && sendAndWait (false);
}

bool WholeShow::keyPollHasCaughtUp()
{
    auto& mapper = console().midiMapper;
    const bool typing = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;

    // The poll does not run while a key is learned or a text box has the keys.
    if (typing || mapper.keyLearnActive)
        return true;

    for (const auto& [code, id] : mapper.keyMappings)
    {
        const auto seen = mapper.keyDownStates.find (code);
        const auto seenDown = seen != mapper.keyDownStates.end() && seen->second;
        if (seenDown != juce::KeyPress::isKeyCurrentlyDown (code))
            return false;
    }

    return true;
}

double WholeShow::settledToneDb (int channel, double frequency)
{
    // The step before may leave an echo tail or a deck's start on the tone: wait until its level
    // holds still over three looks. Two close looks can fall on either side of an overshoot.
    std::vector<double> looks { channelToneDb (channel, frequency) };
    pumpUntil ([&]
    {
        waitForNextSeconds (0.3);
        looks.push_back (channelToneDb (channel, frequency));
        if (looks.size() < 3)
            return false;

        const auto [lowest, highest] = std::minmax_element (looks.end() - 3, looks.end());
        return *highest - *lowest < 0.3;
    });
    return looks.back();
}

double WholeShow::channelToneDb (int channel, double frequency)
{
    // The median of five short looks: under load the capture now and then slips a few frames,
    // and one slip must not read as a change of level.
    const auto audio = patch->lastSeconds (0.5);
    const auto part = audio.getNumSamples() / 5;
    std::vector<double> looks;
    for (int i = 0; i < 5; ++i)
        looks.push_back (decibels (SignalMeter::toneLevel (audio, channel, frequency, patch->getSampleRate(), i * part, part)));

    std::nth_element (looks.begin(), looks.begin() + 2, looks.end());
    return looks[2];
}

bool WholeShow::channelToneSettles (int channel, double frequency, std::function<bool (double)> heard, int timeoutMs)
{
    return pumpUntil ([&] { return heard (channelToneDb (channel, frequency)); }, timeoutMs);
}

//==================================================================================================
void WholeShow::learnedControllerKeyAndSoftTakeover()
{
    auto& c = console();
    constexpr double tone = 330.0;   // deck 2's track, above the bass/mid split: the kill takes it
    const auto bassMidSplit = engine().crossover.getSplitFrequency (1);
    ASSERT_GT (tone, bassMidSplit * 1.5) << "the tone lies in the mid band";
    const auto normal = settledToneDb (0, tone);
    ASSERT_GT (normal, -30.0) << "deck 2 plays";
    juce::StringArray said;

    // The confirmation as the console shows it the moment a learn completes: under load the
    // message loop may take longer than the 2.2 s it stays up.
    juce::String confirmed;
    const auto midiLearned = c.midiMapper.onMidiLearned;
    const auto keyLearned = c.midiMapper.onKeyLearned;
    c.midiMapper.onMidiLearned = [&, midiLearned] (const juce::String& id, int number, int channel)
    {
        midiLearned (id, number, channel);
        confirmed = c.learnMessage;
    };
    c.midiMapper.onKeyLearned = [&, keyLearned] (const juce::String& id, int keyCode)
    {
        keyLearned (id, keyCode);
        confirmed = c.learnMessage;
    };
    const juce::ScopeGuard restoreCallbacks { [&c, midiLearned, keyLearned]
    {
        c.midiMapper.onMidiLearned = midiLearned;
        c.midiMapper.onKeyLearned = keyLearned;
    } };

    // --- a pad on the controller learned to the deck KILL, which has no place on screen: the
    // MIDI learn menu is the console's way to it.
    {
        std::vector<juce::String> rowIds;
        const auto menu = c.buildMidiLearnMenu (rowIds);
        const auto item = itemIdOf (menu, "Kill Mid+High (deck KILL)");
        ASSERT_GT (item, 0);
        ASSERT_EQ (rowIds[(size_t) item - 1], "xover_kill_mh");
        c.handleMidiLearnMenuResult (item, rowIds);
        ASSERT_TRUE (c.midiMapper.learnWaiting);
        EXPECT_TRUE (c.midiLearnButton.getToggleState()) << "MIDI LEARN lit while the learn waits";

        sendController ({ 127, 0 }, killPadCc);
        ASSERT_TRUE (c.midiMapper.hasMidiMapping ("xover_kill_mh"));
        EXPECT_TRUE (confirmed.startsWith ("XOVER KILL MH  ->  CC " + juce::String (killPadCc))) << confirmed;
        EXPECT_FALSE (engine().crossover.bandKill[2].load()) << "the learning press drives nothing";
        pumpFor (100);
        screenshot ("04_kill_learned");

        sendController ({ 127, 0 }, killPadCc);
        EXPECT_TRUE (engine().crossover.bandKill[2].load() && engine().crossover.bandKill[3].load());
        EXPECT_TRUE (c.deck1Panel->killButton.getToggleState() && c.deck2Panel->killButton.getToggleState());
        EXPECT_FALSE (engine().crossover.bandKill[0].load() || engine().crossover.bandKill[1].load());
        EXPECT_TRUE (channelToneSettles (0, tone, [&] (double db) { return db < normal - 12.0; }, eventTimeoutMs))
            << "the kill takes the mid band's tone away: " << channelToneDb (0, tone) << " dB";
        const auto killed = settledToneDb (0, tone);

        sendController ({ 127, 0 }, killPadCc);
        EXPECT_FALSE (engine().crossover.bandKill[2].load() || engine().crossover.bandKill[3].load());
        EXPECT_TRUE (channelToneSettles (0, tone, [&] (double db) { return db > normal - 1.0; }, eventTimeoutMs))
            << "released, the tone is back: " << channelToneDb (0, tone) << " dB";
        said.add ("kill on CC " + juce::String (killPadCc) + " (split " + juce::String (bassMidSplit, 0) + " Hz): "
                  + juce::String (tone, 0) + " Hz " + juce::String (normal, 1) + " dB, killed "
                  + juce::String (killed, 1) + " dB, released " + juce::String (channelToneDb (0, tone), 1) + " dB");
    }

    // --- deck 2's volume learned in MIDI LEARN mode, then given soft takeover in the editor.
    auto& volume = c.deck2Panel->volumeSlider;
    {
        // The menu's learn left MIDI LEARN lit: its next click switches it off, the one after on.
        ASSERT_TRUE (PanelTest::clickThroughWindow (c.midiLearnButton));
        EXPECT_FALSE (c.midiLearnButton.getToggleState() || c.midiLearnMode);
        ASSERT_TRUE (PanelTest::clickThroughWindow (c.midiLearnButton));
        ASSERT_TRUE (c.midiLearnMode);

        const auto before = volume.getValue();
        ASSERT_TRUE (PanelTest::clickThroughWindow (volume));
        ASSERT_EQ (c.midiMapper.learnTargetId, "d2_vol");
        EXPECT_EQ (volume.getValue(), before) << "a click to pick the knob does not turn it";
        sendController ({ 90 }, volumeFaderCc);
        ASSERT_TRUE (c.midiMapper.hasMidiMapping ("d2_vol"));
        EXPECT_EQ (volume.getValue(), before) << "the learning move drives nothing";
        ASSERT_TRUE (PanelTest::clickThroughWindow (c.midiLearnButton));
        ASSERT_FALSE (c.midiLearnMode);

        c.handleSettingsMenuResult (itemIdOf (c.buildSettingsMenu(), "View / Edit Mappings..."));
        ASSERT_NE (c.midiMappingWindow, nullptr);
        auto& editor = c.midiMappingWindow->getEditor();
        ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing() && editor.rows.size() == 2; }));
        MidiMappingEditor::Row* row = nullptr;
        for (auto* r : editor.rows)
            if (r->entry.param == "d2_vol")
                row = r;
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (row->stButton.isShowing()) << "a fader's row offers soft takeover";
        ASSERT_TRUE (PanelTest::clickThroughWindow (row->stButton));
        pumpFor (200);
        const auto mapping = c.midiMapper.mappings.find (MidiMapping::keyFor (volumeFaderCc, controllerChannel - 1));
        ASSERT_NE (mapping, c.midiMapper.mappings.end());
        ASSERT_TRUE (mapping->second.st) << "ST switched on in the editor";
        PanelTest::saveScreenshot (c.midiMappingWindow->createComponentSnapshot (c.midiMappingWindow->getLocalBounds()),
                                   "whole_show_04_mapping_editor.png");
        c.midiMappingWindow->closeButtonPressed();
    }

    // The performer turns the knob on screen down; the controller's fader still sits high.
    AppTest::dragThroughWindow (volume, volume.getLocalBounds().getCentre(), 0, 180);
    ASSERT_FALSE (HasFatalFailure());
    const auto dragged = (float) volume.getValue();
    ASSERT_TRUE (dragged > 0.15f && dragged < 0.5f) << dragged;
    const auto expectedDown = normal + decibels (dragged);
    ASSERT_TRUE (channelToneSettles (0, tone, [&] (double db) { return std::abs (db - expectedDown) < 1.5; }, eventTimeoutMs))
        << "the knob turned down: " << channelToneDb (0, tone) << " dB, " << expectedDown << " expected";
    const auto knobLevel = settledToneDb (0, tone);

    // The controller moves from the bottom, short of the knob: nothing may jump.
    const auto shortOf = juce::roundToInt (dragged * 127.0f) - 12;
    sendController ({ 2, shortOf / 3, shortOf / 2, shortOf }, volumeFaderCc);
    EXPECT_FLOAT_EQ ((float) volume.getValue(), dragged) << "short of the knob, the controller sends nothing";
    EXPECT_FLOAT_EQ (targetValue ("d2_vol"), dragged);
    waitForNextSeconds (0.5);
    const auto heldLevel = channelToneDb (0, tone);
    EXPECT_NEAR (heldLevel, knobLevel, 0.5) << "the output does not jump";

    // It meets and passes the knob: from then on it has the volume, up to where it was.
    sendController ({ shortOf + 24 }, volumeFaderCc);
    EXPECT_NEAR (volume.getValue(), (shortOf + 24) / 127.0, 1.0e-3) << "crossing, the controller takes over";
    sendController ({ 100, 120, 127 }, volumeFaderCc);
    EXPECT_FLOAT_EQ ((float) volume.getValue(), 1.0f);
    EXPECT_TRUE (channelToneSettles (0, tone, [&] (double db) { return db > normal - 1.0; }, eventTimeoutMs))
        << "the controller brings the level back up: " << channelToneDb (0, tone) << " dB";
    said.add ("soft takeover on CC " + juce::String (volumeFaderCc) + ": knob at " + juce::String (dragged, 3) + " "
              + juce::String (knobLevel, 1) + " dB, controller short of it " + juce::String (heldLevel, 1)
              + " dB, taken over to 1.0 " + juce::String (channelToneDb (0, tone), 1) + " dB");

    // --- a key assigned to deck 1's CUE; in split cue mode the cue takes the right channel.
    {
        c.handleSettingsMenuResult (itemIdOf (c.buildSettingsMenu(), "SPLIT L/R"));
        ASSERT_EQ (engine().cueMode.load(), 1);
        const auto rightBefore = channelToneDb (1, tone);

        ASSERT_TRUE (PanelTest::clickThroughWindow (c.keyAssignButton));
        ASSERT_TRUE (c.keyAssignMode);
        auto& cue = c.deck1Panel->cueButton;
        ASSERT_TRUE (cue.isShowing());
        ASSERT_TRUE (PanelTest::clickThroughWindow (cue));
        ASSERT_TRUE (c.midiMapper.keyLearnActive);
        ASSERT_EQ (c.midiMapper.keyLearnTargetId, "d1_cue");
        ASSERT_TRUE (pressKey (cueKey, cueKey));
        ASSERT_TRUE (c.midiMapper.hasKeyMapping ("d1_cue")) << "the key press reached the console";
        EXPECT_EQ (confirmed, "DECK 1 CUE  ->  KEY Q");
        screenshot ("04_key_assigned");
        ASSERT_TRUE (PanelTest::clickThroughWindow (c.keyAssignButton));
        ASSERT_FALSE (c.keyAssignMode);

        // The click that picked CUE also pressed it: the key now flips it from on.
        const auto cuedByClick = engine().cueDeck1.load();
        EXPECT_TRUE (juce::Process::isForegroundProcess()) << "mapped keys act only with the console in front";
        juce::String cueLevels;

        for (int press = 0; press < 2; ++press)
        {
            const auto wasCued = engine().cueDeck1.load();
            ASSERT_TRUE (pressKey (cueKey, cueKey));
            EXPECT_NE (engine().cueDeck1.load(), wasCued) << "press " << press;
            EXPECT_EQ (cue.getToggleState(), engine().cueDeck1.load()) << "CUE shows the deck's cue";

            // Deck 1 stands still: cued, the right channel carries its silence; the left the mix.
            const auto cued = engine().cueDeck1.load();
            EXPECT_TRUE (channelToneSettles (1, tone, [&] (double db) { return cued ? db < normal - 40.0 : db > normal - 1.0; },
                                             5000))
                << "right channel " << channelToneDb (1, tone) << " dB with deck 1 " << (cued ? "cued" : "not cued");
            EXPECT_TRUE (channelToneSettles (0, tone, [&] (double db) { return std::abs (db - normal) < 1.0; }, eventTimeoutMs))
                << "the left channel keeps the mix: " << channelToneDb (0, tone) << " dB";
            cueLevels << (cued ? " cued: right " : " uncued: right ") << juce::String (channelToneDb (1, tone), 1)
                      << " dB, left " << juce::String (channelToneDb (0, tone), 1) << " dB;";
        }

        // Typed into the playlist's search box, the same key is only a letter.
        auto* searchBox = PanelTest::find<juce::TextEditor> (*c.playlistPanel, [] (juce::TextEditor& t)
        {
            return t.getTextToShowWhenEmpty() == "Search..." && t.isShowing();
        });
        ASSERT_NE (searchBox, nullptr);
        auto& search = *searchBox;
        const auto cuedBeforeTyping = engine().cueDeck1.load();
        ASSERT_TRUE (PanelTest::clickThroughWindow (search));
        ASSERT_TRUE (search.hasKeyboardFocus (true));
        ASSERT_TRUE (pressKey (cueKey, cueKey));
        EXPECT_EQ (search.getText(), "q");
        EXPECT_EQ (c.playlistPanel->getNumRows(), 0) << "no track's name holds a q";
        EXPECT_EQ (engine().cueDeck1.load(), cuedBeforeTyping) << "typing a mapped letter only types";
        ASSERT_TRUE (pressKey (backspaceKeysym, juce::KeyPress::backspaceKey));
        EXPECT_TRUE (search.isEmpty());
        EXPECT_EQ (c.playlistPanel->getNumRows(), trackFiles.size()) << "every track is listed again";
        c.grabKeyboardFocus();   // as a click on the console's background gives it back

        if (engine().cueDeck1.load())
            ASSERT_TRUE (pressKey (cueKey, cueKey));
        c.handleSettingsMenuResult (itemIdOf (c.buildSettingsMenu(), "CUE OFF"));
        EXPECT_EQ (engine().cueMode.load(), 0);
        said.add ("key Q on deck 1 CUE (split cue, cued by the pick " + juce::String (cuedByClick ? "yes" : "no")
                  + ", right before " + juce::String (rightBefore, 1) + " dB):" + cueLevels);
    }

    // What a restart would read back: the learned mappings and the key are in the mapping file.
    const auto saved = MidiMapper::getMidiMappingsFile().loadFileAsString();
    for (auto* id : { "xover_kill_mh", "d2_vol", "d1_cue" })
        EXPECT_TRUE (saved.contains ("param=\"" + juce::String (id) + "\"")) << id;

    // Left as found: deck 2 at its normal level, no kill, no cue.
    EXPECT_TRUE (deckPlays (1));
    EXPECT_FALSE (engine().crossover.bandKill[2].load() || engine().crossover.bandKill[3].load());
    EXPECT_FALSE (engine().cueDeck1.load());
    EXPECT_TRUE (channelToneSettles (1, tone, [&] (double db) { return db > normal - 1.0; }, eventTimeoutMs))
        << "both channels carry the mix again: right " << channelToneDb (1, tone) << " dB";
    log.step ("4 mapping: " + said.joinIntoString ("; "));
    screenshot ("04_mapped");
}
