/*
 * Feeds the console keys and dropped files and checks what it takes, what it passes on and what
 * then happens. The first tests call its handlers directly; the later ones send X key events to
 * the window on screen and wait until a listener has counted them. There the key mapper's timer is
 * stopped and its poll is called by hand, so a test decides which events fall between two polls.
 * Setters that note their values keep taking a key apart from acting on it.
 */
#include "ConsoleFixture.h"

#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"
#include "support/MalformedNames.h"
#include "support/X11KeyEvents.h"

#include <unistd.h>

namespace
{
    const auto shiftCtrl = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
}

class ConsoleInputTest : public ConsoleFixture
{
protected:
    // Calls the handler itself, so no focus is needed. The text character is 0, which leaves the
    // code and the modifiers to decide.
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
    // The modifiers must match exactly: Ctrl alone is too few, and Alt or a held mouse button on
    // top of the pair is too many. The code counts as C or c.
    const struct { int code; juce::ModifierKeys mods; bool switches; } keys[] {
        { 'C', shiftCtrl, true },
        { 'c', shiftCtrl, true },
        { 'C', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), false },
        { 'C', shiftCtrl.withFlags (juce::ModifierKeys::altModifier), false },
        { 'C', shiftCtrl.withFlags (juce::ModifierKeys::leftButtonModifier), false },
        { 'X', shiftCtrl, false },
    };

    // The rows share one console: the first turns compact on, the second turns it off, and the
    // other four must leave it off.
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
    // An armed learn comes before the console's own shortcut. The mapping is filed under the
    // lower-case 'c', although 'C' came with Shift and Ctrl.
    EXPECT_TRUE (press ('C', shiftCtrl));
    EXPECT_FALSE (c().compactMode);
    EXPECT_EQ (c().midiMapper.keyMappings[(int) 'c'], "view_playlist");

    c().midiMapper.beginKeyLearn ("d1_play");
    EXPECT_TRUE (press ('a'));
    ASSERT_EQ (c().midiMapper.keyMappings[(int) 'a'], "d1_play");

    // The one entry 'a' takes the press in upper case, with Shift or without. The refused 'b' also
    // shows that learning ended with 'a', since an armed mapper takes the next key.
    EXPECT_TRUE (press ('A'));
    EXPECT_TRUE (press ('A', juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (press ('b')) << "an unmapped key goes on up the window";
    EXPECT_TRUE (driven.isEmpty()) << "consuming a key does not act on it";

    // The mapped action runs through the mapper's key poll.
    bool aDown = false;
    // The poll reads the keyboard, the foreground and the text focus through these hooks. No
    // message runs before pumpUntil(), so the first poll to use them already finds 'a' down.
    c().midiMapper.environment.isKeyDown = [&] (int code) { return code == 'a' && aDown; };
    c().midiMapper.environment.isInForeground = [] { return true; };
    c().midiMapper.environment.isTextEditorFocused = [] { return false; };
    aDown = true;
    EXPECT_TRUE (pumpUntil ([&] { return driven.contains ("d1_play"); }));
}

TEST_F (ConsoleInputTest, DropsTakeAudioExtensionsOnly)
{
    // None of these paths is created here, so the name alone decides. A dot in a folder's name is
    // no extension, a trailing slash rules out even track.wav, and in a mixed drop one sound file
    // is enough.
    const struct { juce::StringArray paths; bool taken; } drops[] {
        { { "/m/Track.MP3" }, true },
        { { "/m/a.wav" }, true }, { { "/m/a.AIFF" }, true }, { { "/m/a.aif" }, true }, { { "/m/a.flac" }, true },
        { { "/m/a.ogg" }, true }, { { "/m/a.m4a" }, true }, { { "/m/a.mp4" }, true },
        // The other names the same formats go by.
        { { "/m/a.wave" }, true }, { { "/m/a.W64" }, true }, { { "/m/a.aifc" }, true }, { { "/m/a.oga" }, true },
        { { "/m/a.m4b" }, true }, { { "/m/a.aac" }, true }, { { "/m/a.mp2" }, true }, { { "/m/a.mp1" }, true },
        { { "/m/a.mpa" }, true }, { { "/m/a.3gp" }, true }, { { "/m/a.3g2" }, true }, { { "/m/a.m4v" }, true },
        { { "/m/a.mov" }, true },
        { { "notes.txt" }, false }, { { "/m/a.wv" }, false }, { { "/m/a.opus" }, false },
        { { "/m/Music.dir/track" }, false },
        { { "/m/track.wav/" }, false },
        { {}, false },
        { { "notes.txt", "/m/Track.mp3" }, true },
    };

    for (const auto& drop : drops)
        EXPECT_EQ (c().isInterestedInFileDrag (drop.paths), drop.taken) << drop.paths.joinIntoString (", ");
}

TEST_F (ConsoleInputTest, DroppedPathsThatAreNotUtf8AreLeftOut)
{
    // The desktop names dropped files by percent-escapes, which the framework decodes into
    // whatever bytes they give; each bad name here is a real sound file.
    const auto track = wav ("Dub One.wav");
    juce::StringArray offered;

    for (const auto& bad : MalformedNames::all())
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + bad.bytes;
        ASSERT_EQ (::link (track.getFullPathName().toRawUTF8(), path.c_str()), 0) << bad.what;
        offered.add (MalformedNames::asKeptByTheFramework (path));
    }

    // Bad names alone are refused. One good path makes the list welcome, but the bad ones are
    // still in it when it is dropped, so filesDropped() has to leave them out itself.
    EXPECT_FALSE (c().isInterestedInFileDrag (offered));

    offered.add (track.getFullPathName());
    EXPECT_TRUE (c().isInterestedInFileDrag (offered));
    c().filesDropped (offered, 700, 600);

    auto& playlist = *c().playlistPanel;
    ASSERT_EQ (playlist.getTracks().size(), 1u);
    EXPECT_EQ (playlist.getTrackPath (0), track.getFullPathName());
}

TEST_F (ConsoleInputTest, DropAddsToTheCollapsedPlaylistAndExpandsItWithoutLoadingADeck)
{
    auto& playlist = *c().playlistPanel;
    // The playlist and the console each hold an expanded flag. Both are cleared before resized(),
    // so the height taken next is the collapsed one.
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

//==================================================================================================
namespace
{
    /** Hears the window's key events before the console does, so that a test knows when the X
        server's events have arrived. */
    struct KeyEventWitness : public juce::KeyListener
    {
        int presses = 0, releases = 0;

        bool keyPressed (const juce::KeyPress&, juce::Component*) override           { ++presses; return false; }
        bool keyStateChanged (bool down, juce::Component*) override                  { releases += down ? 0 : 1; return false; }
    };
}

/** Real key events from the X server to the console's window, with the mapper's poll run by hand
    so that a press and its release surely fall between two polls. */
class ConsoleKeyEventsTest : public ConsoleInputTest
{
protected:
    void SetUp() override
    {
        // The console must exist before it is shown, and needs its window before it can take the
        // focus. The focus comes from the X server later, hence the wait.
        ConsoleInputTest::SetUp();
        showOnDesktop();
        c().addKeyListener (&witness);
        c().midiMapper.environment.isInForeground = [] { return true; };
        c().grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return c().hasKeyboardFocus (false); }));
    }

    void TearDown() override
    {
        c().removeKeyListener (&witness);
        ConsoleInputTest::TearDown();
    }

    /** Maps the key to the console's own target, noting every value the target is handed. */
    void mapKey (int code, const juce::String& id, std::vector<float>& handed)
    {
        // The target is copied, since the same id is then registered anew. The new setter notes
        // the value and calls the old one, so the console still acts; it holds the vector by
        // reference, which must outlive the mapping.
        auto& mapper = c().midiMapper;
        const auto target = *mapper.findTarget (id);
        mapper.registerTarget (id, target.name,
                               [setter = target.setter, &handed] (float v) { handed.push_back (v); setter (v); },
                               target.getter, target.button, target.momentary);
        mapper.beginKeyLearn (id);
        mapper.learnKey (code);
        mapper.stopTimer();
    }

    // Returns once the window has heard the event, so the next poll() surely comes after it. A
    // failed send, or a wait that runs out, gives false.
    bool sendKey (int code, bool down)
    {
        auto& heard = down ? witness.presses : witness.releases;
        const auto before = heard;
        return X11KeyEvents::send (c().getPeer()->getNativeHandle(), code, down)
               && pumpUntil ([&] { return heard > before; });
    }

    void poll (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            c().midiMapper.timerCallback();
    }

    KeyEventWitness witness;
    std::vector<float> mute, siren, pad;
};

TEST_F (ConsoleKeyEventsTest, ATapBetweenTwoPollsActsOnceOnAToggleAHoldAndATrigger)
{
    mapKey ('m', "mic_mute", mute);
    mapKey ('s', "siren_trigger", siren);
    mapKey ('p', "sample_1", pad);

    for (int key : { 'm', 's', 'p' })
    {
        ASSERT_TRUE (sendKey (key, true));
        ASSERT_TRUE (sendKey (key, false));
        ASSERT_FALSE (juce::KeyPress::isKeyCurrentlyDown (key)) << "the poll never sees it down";
    }

    // Three polls leave room for a press and a release handed out separately, and for a stray
    // repeat to show. The hold needs its closing 0, while the toggle and the trigger get a single
    // 1.
    poll (3);

    EXPECT_EQ (mute, std::vector<float> ({ 1.0f }));
    EXPECT_TRUE (c().engine.micMuted.load());
    EXPECT_EQ (siren, std::vector<float> ({ 1.0f, 0.0f })) << "pressed and let go";
    EXPECT_EQ (pad, std::vector<float> ({ 1.0f }));
}

TEST_F (ConsoleKeyEventsTest, AHeldKeyActsOnPressAndReleaseAndItsRepeatsDoNothing)
{
    mapKey ('m', "mic_mute", mute);
    mapKey ('s', "siren_trigger", siren);

    ASSERT_TRUE (sendKey ('m', true));
    ASSERT_TRUE (sendKey ('s', true));
    poll();

    // Repeats come as further presses with no release between them. Polling after each round gives
    // every repeat its chance to act.
    for (int repeat = 0; repeat < 3; ++repeat)
    {
        ASSERT_TRUE (sendKey ('m', true));
        ASSERT_TRUE (sendKey ('s', true));
        poll();
    }

    EXPECT_EQ (mute, std::vector<float> ({ 1.0f }));
    EXPECT_EQ (siren, std::vector<float> ({ 1.0f }));

    ASSERT_TRUE (sendKey ('m', false));
    ASSERT_TRUE (sendKey ('s', false));
    poll (2);

    EXPECT_EQ (mute, std::vector<float> ({ 1.0f })) << "a toggle does nothing on release";
    EXPECT_TRUE (c().engine.micMuted.load());
    EXPECT_EQ (siren, std::vector<float> ({ 1.0f, 0.0f }));
}
