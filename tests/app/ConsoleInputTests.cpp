#include "ConsoleFixture.h"

#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    const auto shiftCtrl = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
}

class ConsoleInputTest : public ConsoleFixture
{
protected:
    bool press (int code, juce::ModifierKeys mods = {})
    {
        return c().keyPressed (juce::KeyPress (code, mods, 0), &c());
    }

    /** A key target the mapper drives; counts the setter's calls. */
    void registerKeyTarget (const juce::String& id)
    {
        c().midiMapper.registerTarget (id, id, [this, id] (float v) { if (v > 0.5f) driven.add (id); },
                                       [] { return 0.0f; }, true, true);
    }

    juce::StringArray driven;
};

//==================================================================================================
TEST_F (ConsoleInputTest, OnlyShiftCtrlCSwitchesTheCompactPlayerBothWays)
{
    const struct { int code; juce::ModifierKeys mods; bool switches; } keys[] {
        { 'C', shiftCtrl, true },
        { 'c', shiftCtrl, true },
        { 'C', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), false },
        { 'C', shiftCtrl.withFlags (juce::ModifierKeys::altModifier), false },
        { 'C', shiftCtrl.withFlags (juce::ModifierKeys::leftButtonModifier), false },
        { 'X', shiftCtrl, false },
    };

    for (const auto& key : keys)
    {
        const auto before = c().compactMode;
        EXPECT_EQ (press (key.code, key.mods), key.switches) << (char) key.code << " " << key.mods.getRawFlags();
        EXPECT_EQ (c().compactMode, key.switches ? ! before : before);
    }

    EXPECT_FALSE (c().compactMode) << "two switches: back in the full console";
}

TEST_F (ConsoleInputTest, KeyAssignLearnsEveryKeyAndMappedKeysAreKeptFromTheWindow)
{
    registerKeyTarget ("view_playlist");
    registerKeyTarget ("d1_play");

    // Armed by KEY ASSIGN, even the compact switch is just the key to learn.
    c().midiMapper.beginKeyLearn ("view_playlist");
    EXPECT_TRUE (press ('C', shiftCtrl));
    EXPECT_FALSE (c().compactMode);
    EXPECT_EQ (c().midiMapper.keyMappings[(int) 'c'], "view_playlist");

    c().midiMapper.beginKeyLearn ("d1_play");
    EXPECT_TRUE (press ('a'));
    ASSERT_EQ (c().midiMapper.keyMappings[(int) 'a'], "d1_play");

    EXPECT_TRUE (press ('A'));
    EXPECT_TRUE (press ('A', juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (press ('b')) << "an unmapped key goes on up the window";
    EXPECT_TRUE (driven.isEmpty()) << "consuming a key does not act on it";

    // The mapped action runs through the mapper's key poll.
    bool aDown = false;
    c().midiMapper.environment.isKeyDown = [&] (int code) { return code == 'a' && aDown; };
    c().midiMapper.environment.isInForeground = [] { return true; };
    c().midiMapper.environment.isTextEditorFocused = [] { return false; };
    aDown = true;
    EXPECT_TRUE (pumpUntil ([&] { return driven.contains ("d1_play"); }));
}

TEST_F (ConsoleInputTest, DropsTakeAudioExtensionsOnly)
{
    const struct { juce::StringArray paths; bool taken; } drops[] {
        { { "/m/Track.MP3" }, true },
        { { "/m/a.wav" }, true }, { { "/m/a.AIFF" }, true }, { { "/m/a.aif" }, true }, { { "/m/a.flac" }, true },
        { { "/m/a.ogg" }, true }, { { "/m/a.m4a" }, true },
        { { "notes.txt" }, false },
        { { "/m/Music.dir/track" }, false },
        { { "/m/track.wav/" }, false },
        { { "/m/a.mp4" }, false },
        { {}, false },
        { { "notes.txt", "/m/Track.mp3" }, true },
    };

    for (const auto& drop : drops)
        EXPECT_EQ (c().isInterestedInFileDrag (drop.paths), drop.taken) << drop.paths.joinIntoString (", ");
}

TEST_F (ConsoleInputTest, DropAddsToTheCollapsedPlaylistAndExpandsItWithoutLoadingADeck)
{
    auto& playlist = *c().playlistPanel;
    playlist.expanded = false;
    c().playlistExpanded = false;
    c().resized();
    const auto collapsedHeight = playlist.getHeight();

    const auto track = wav ("Dub One.wav");
    c().filesDropped ({ track.getFullPathName(), folder.getChildFile ("notes.txt").getFullPathName() }, 700, 600);

    ASSERT_EQ (playlist.getTracks().size(), 1u);
    EXPECT_EQ (playlist.getTrackPath (0), track.getFullPathName());
    EXPECT_TRUE (playlist.expanded);
    EXPECT_TRUE (c().playlistExpanded);
    EXPECT_GT (playlist.getHeight(), collapsedHeight) << "the console was laid out again";

    pumpFor (300);
    EXPECT_FALSE (c().engine.deck1Player.loaded.load());
    EXPECT_FALSE (c().engine.deck1Player.loading.load());
    EXPECT_FALSE (c().engine.deck2Player.loaded.load());
}
