/*
 * Exercises the deck strip's sample pads, its right-click and hold buttons, and its drag-hover
 * state. The tests call the mouse, wheel, drag and menu handlers directly with made-up events,
 * then read the component's fields and the calls its hooks received. For pads, makePad builds the
 * component and PadEvents, attached afterwards, records what it reports. One test pumps the
 * message loop because it opens a real popup menu, one renders pads into an image, and the last
 * builds a whole strip through DeckStripRig.
 */
#include "panels/deck/PlayerPanel.h"

#include "panels/deck/DeckStripRig.h"

#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MalformedNames.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Pad = PlayerPanel::SamplePadButton;

    const auto leftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto rightDown = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto ctrlLeftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const auto ctrlOnly = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // Fills a pad's hooks and keeps the calls in order, so a test can compare whole sequences. The
    // hooks capture this, so the object must stay at its address for as long as the pad can still
    // call them.
    struct PadEvents
    {
        explicit PadEvents (Pad& pad)
        {
            pad.onTriggered = [this] (int p) { triggered.push_back (p); };
            pad.onLoadRequested = [this] (int p) { loadRequests.push_back (p); };
            pad.onCleared = [this] (int p) { cleared.push_back (p); };
            // The pad index is dropped here; the tests compare the volumes alone.
            pad.onVolumeChanged = [this] (int, float v) { volumes.push_back (v); };
            // Index and path become one string, so pad 3 receiving /music/dub.wav is kept as
            // 3:/music/dub.wav.
            pad.onFileDropped = [this] (int p, const juce::String& path) { drops.add (juce::String (p) + ":" + path); };
            pad.onDragActivity = [this] { ++dragActivity; };
        }

        std::vector<int> triggered, loadRequests, cleared;
        std::vector<float> volumes;
        juce::StringArray drops;
        int dragActivity = 0;
    };

    /** The texts of a menu, sub-menus as "title > item". */
    juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        // The iterator walks one level only, so sub-menus are read by recursion. Their entries
        // follow the parent's own text, and a deeper level would gain one more prefix.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            texts.add (item.text);

            if (item.subMenu != nullptr)
                for (auto& sub : menuTexts (*item.subMenu))
                    texts.add (item.text + " > " + sub);
        }

        return texts;
    }

    juce::MouseWheelDetails wheelBy (float deltaY)
    {
        // The braces zero the fields other than deltaY, which would otherwise be indeterminate.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        return details;
    }

    std::unique_ptr<Pad> makePad (int width, const juce::String& label = "kick.wav")
    {
        auto pad = std::make_unique<Pad>();
        pad->setSize (width, 40);
        // Index 3 is what the hooks are expected to report back in these tests.
        pad->padIndex = 3;
        pad->label = label;
        return pad;
    }
}

//==================================================================================================
TEST (DeckPadButton, CtrlDragIsAFaderAlongTheVolumeBar)
{
    auto pad = makePad (134);
    PadEvents events (*pad);

    // The expected values fit a track that leaves 8 pixels free at both ends: on a 134-pixel pad
    // it is 118 long, so x = 67 gives (67 - 8) / 118 = 0.5. Positions beyond the ends, such as 0
    // and 300, stop at 0 and 1.
    const struct { int x; float volume; } cases[] { { 67, 0.5f }, { 8, 0.0f }, { 0, 0.0f }, { 126, 1.0f }, { 300, 1.0f } };
    for (auto& c : cases)
    {
        pad->setVolumeFromX (c.x);
        EXPECT_FLOAT_EQ (pad->volume, c.volume) << c.x;
    }

    // Drops anything the direct calls above reported, so the list below holds the mouse gesture
    // alone.
    events.volumes.clear();
    pad->mouseDown (mouseEventOn (*pad, { 67.0f, 20.0f }, ctrlLeftDown));
    EXPECT_TRUE (pad->faderDrag);
    EXPECT_TRUE (events.triggered.empty()) << "a Ctrl-press sets the volume and does not play";
    pad->mouseDrag (mouseEventOn (*pad, { 126.0f, 20.0f }, ctrlLeftDown));
    // x = 8 would set the volume to 0, so a fader still following the mouse would add a third
    // value to the list.
    pad->mouseDrag (mouseEventOn (*pad, { 8.0f, 20.0f }, leftDown));
    EXPECT_EQ (events.volumes, (std::vector<float> { 0.5f, 1.0f })) << "letting go of Ctrl stops the fader";
    pad->mouseUp (mouseEventOn (*pad, { 8.0f, 20.0f }, {}));
    EXPECT_FALSE (pad->faderDrag);

    // A narrow pad has no track to speak of; the fader still stays within 0..1.
    auto tiny = makePad (10);
    // Taking 8 pixels off both sides of a 10-pixel pad gives 10 - 16 = -6, so the plain track
    // length is no usable divisor at this width.
    tiny->setVolumeFromX (9);
    EXPECT_FLOAT_EQ (tiny->volume, 1.0f);

    auto empty = makePad (134, Pad::emptyLabel);
    PadEvents emptyEvents (*empty);
    empty->mouseDown (mouseEventOn (*empty, { 67.0f, 20.0f }, ctrlLeftDown));
    EXPECT_FALSE (empty->faderDrag);
    EXPECT_TRUE (emptyEvents.volumes.empty() && emptyEvents.triggered.empty());
}

TEST (DeckPadButton, MenuShowsTheVolumeAndMarksTheNearestChoice)
{
    auto pad = makePad (60, Pad::emptyLabel);
    EXPECT_EQ (menuTexts (pad->buildMenu()), juce::StringArray ("Load Sample..."));

    pad->label = "kick";
    // The title drops the fraction: 0.555 shows as 55%, not 56%. A choice is marked when the
    // volume is close to it, not only when equal: 0.27 is 2 points from 25% and marks it, while
    // 0.8 is 5 points from 75% and marks nothing.
    const struct { float volume; const char* title; const char* marked; } cases[] {
        { 0.75f, "Volume: 75%", "75% (*)" },
        { 0.8f, "Volume: 80%", nullptr },
        { 0.555f, "Volume: 55%", "50%" },
        { 1.0f, "Volume: 100%", "100% (*)" },
        { 0.27f, "Volume: 27%", "25% (*)" },
    };

    for (auto& c : cases)
    {
        pad->volume = c.volume;
        const auto texts = menuTexts (pad->buildMenu());
        SCOPED_TRACE (texts.joinIntoString (" | "));
        // Three top-level entries plus the four choices under the volume title make 7. The assert
        // leaves the test before a shorter list is indexed.
        ASSERT_EQ (texts.size(), 7);
        EXPECT_EQ (texts[0], "Load Sample...");
        EXPECT_EQ (texts[1], "Clear Pad");
        EXPECT_EQ (texts[2], c.title);

        int marks = 0;
        for (auto& t : texts)
            marks += t.endsWith (" (*)") ? 1 : 0;

        // A text without the star, as for 0.555, is treated like a null one: no choice may carry
        // the mark.
        if (c.marked == nullptr || ! juce::String (c.marked).endsWith ("(*)"))
            EXPECT_EQ (marks, 0);
        else
            EXPECT_TRUE (texts.contains (juce::String (c.title) + " > " + c.marked));
    }
}

TEST (DeckPadButton, MenuResults)
{
    auto pad = makePad (60);
    PadEvents events (*pad);
    pad->playing = true;

    // 0 is what a popup menu returns when it is closed without a choice; 9 and 14 lie just outside
    // the volume items 10 to 13.
    for (auto ignored : { 0, 3, 9, 14, -1 })
        pad->handleMenuResult (ignored);
    EXPECT_TRUE (events.loadRequests.empty() && events.cleared.empty() && events.volumes.empty());

    pad->handleMenuResult (Pad::loadSampleItem);
    EXPECT_EQ (events.loadRequests, std::vector<int> { 3 });

    const struct { int item; float volume; } choices[] { { 10, 0.25f }, { 11, 0.5f }, { 12, 0.75f }, { 13, 1.0f } };
    for (auto& c : choices)
    {
        pad->handleMenuResult (c.item);
        EXPECT_FLOAT_EQ (pad->volume, c.volume);
    }
    EXPECT_EQ (events.volumes, (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f }));

    // Clearing resets the pad as well as reporting it: the label goes back to empty and playing,
    // set at the start for this check, goes off.
    pad->handleMenuResult (Pad::clearPadItem);
    EXPECT_EQ (events.cleared, std::vector<int> { 3 });
    EXPECT_EQ (pad->label, Pad::emptyLabel);
    EXPECT_FALSE (pad->playing);
}

// TEST_F takes its suite name from the fixture class, and one suite cannot mix TEST with TEST_F,
// so the menu test has a suite of its own.
class DeckPadMenuTest : public MessageThreadTest {};

TEST_F (DeckPadMenuTest, AMenuOutlivingItsPadIsHarmless)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel scoped (lookAndFeel);

    auto pad = makePad (60);
    PadEvents events (*pad);
    pad->addToDesktop (0);
    pad->setVisible (true);

    pad->mouseDown (mouseEventOn (*pad, { 20.0f, 20.0f }, rightDown));
    EXPECT_TRUE (events.triggered.empty()) << "a right-click opens the menu, it does not play";
    pumpFor (50);

    // The pad is destroyed while its menu is still open. The answer to the dismissal comes through
    // the message loop, so the second pump gives it time to arrive with the pad already gone. The
    // recorder is still alive and would show a load or clear request.
    pad.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (100);
    EXPECT_TRUE (events.loadRequests.empty() && events.cleared.empty());
}

TEST (DeckPadButton, ClicksDoubleClicksAndTheWheel)
{
    auto pad = makePad (60);
    PadEvents events (*pad);

    pad->mouseDown (mouseEventOn (*pad, { 20.0f, 20.0f }, leftDown));
    pad->mouseDown (mouseEventOn (*pad, { 20.0f, 20.0f }, leftDown));
    // The two presses have already triggered the pad; the double-click itself must add nothing.
    pad->mouseDoubleClick (mouseEventOn (*pad, { 20.0f, 20.0f }, leftDown));
    EXPECT_EQ (events.triggered, (std::vector<int> { 3, 3 })) << "a double-click on a loaded pad plays it twice";
    EXPECT_TRUE (events.loadRequests.empty());

    pad->volume = 0.5f;
    // The volume moves by half of deltaY: 0.5 + 0.1 * 0.5 = 0.55. With deltaY 5 the sum would be
    // 3.05, and it is held at 1.
    pad->mouseWheelMove (mouseEventOn (*pad, { 20.0f, 20.0f }, {}), wheelBy (0.1f));
    EXPECT_NEAR (pad->volume, 0.55f, 1.0e-6f);
    pad->mouseWheelMove (mouseEventOn (*pad, { 20.0f, 20.0f }, {}), wheelBy (5.0f));
    EXPECT_EQ (pad->volume, 1.0f);

    auto empty = makePad (60, Pad::emptyLabel);
    PadEvents emptyEvents (*empty);
    empty->mouseDown (mouseEventOn (*empty, { 20.0f, 20.0f }, leftDown));
    empty->mouseWheelMove (mouseEventOn (*empty, { 20.0f, 20.0f }, {}), wheelBy (0.1f));
    EXPECT_TRUE (emptyEvents.triggered.empty() && emptyEvents.volumes.empty());
    // 0.8 is the volume a new pad starts with, so the wheel has left the empty pad unchanged.
    EXPECT_EQ (empty->volume, 0.8f);

    empty->mouseDoubleClick (mouseEventOn (*empty, { 20.0f, 20.0f }, rightDown));
    EXPECT_TRUE (emptyEvents.loadRequests.empty()) << "not with the right button";
    empty->mouseDoubleClick (mouseEventOn (*empty, { 20.0f, 20.0f }, leftDown));
    EXPECT_EQ (emptyEvents.loadRequests, std::vector<int> { 3 });

    // Hooks left empty are skipped.
    auto bare = makePad (60);
    bare->mouseDown (mouseEventOn (*bare, { 20.0f, 20.0f }, leftDown));
    bare->mouseWheelMove (mouseEventOn (*bare, { 20.0f, 20.0f }, {}), wheelBy (0.1f));
    bare->handleMenuResult (Pad::clearPadItem);
    bare->filesDropped ({ "/tmp/a.wav" }, 1, 1);
}

TEST (DeckPadButton, FileDropsAndTheirFilter)
{
    auto pad = makePad (60);
    PadEvents events (*pad);

    // One matching file is enough for the whole list, and the case of the extension does not
    // matter. Only the end of the file name counts: a folder called sample.wav or a file called
    // just wav does not qualify.
    const struct { juce::StringArray files; bool wanted; } cases[] {
        { { "/music/notes.txt" }, false },
        { { "/music/notes.txt", "/music/dub.WAV" }, true },
        { { "/video/clip.mp4" }, true },
        { { "/music/a.m4a" }, true },
        { { "/music/a.aif" }, true },
        { { "/music/a.aiff" }, true },
        { { "/music/a.flac", "/x" }, true },
        { { "/music/a.ogg" }, true },
        { { "/music/a.mp3" }, true },
        { { "/music/a.m4b" }, true }, { { "/music/a.AAC" }, true }, { { "/music/a.aifc" }, true }, { { "/music/a.mov" }, true },
        { { "/music/a.wma" }, false },
        { { "/music/sample.wav/readme" }, false },
        { { "/music/wav" }, false },
        { {}, false },
    };

    for (auto& c : cases)
        EXPECT_EQ (pad->isInterestedInFileDrag (c.files), c.wanted) << c.files.joinIntoString (",");

    pad->fileDragEnter ({ "/music/dub.wav" }, 5, 5);
    EXPECT_TRUE (pad->dragOver);
    pad->fileDragMove ({ "/music/dub.wav" }, 6, 5);
    pad->fileDragExit ({ "/music/dub.wav" });
    EXPECT_FALSE (pad->dragOver);
    // Enter, move and exit each count once as drag activity.
    EXPECT_EQ (events.dragActivity, 3);

    pad->fileDragEnter ({ "/music/notes.txt", "/music/dub.wav" }, 5, 5);
    // No exit comes before the drop, so filesDropped has to take the highlight off itself.
    pad->filesDropped ({ "/music/notes.txt", "/music/dub.wav" }, 5, 5);
    EXPECT_FALSE (pad->dragOver);
    EXPECT_EQ (events.drops, juce::StringArray ("3:/music/notes.txt")) << "the first file is reported, audio or not";

    // A drop without files reports nothing, so the single entry from before remains.
    pad->filesDropped ({}, 5, 5);
    EXPECT_EQ (events.drops.size(), 1);
}

TEST (DeckPadButton, DroppedPathsThatAreNotUtf8AreNeverReported)
{
    auto pad = makePad (60);
    PadEvents events (*pad);

    for (const auto& bad : MalformedNames::all())
    {
        SCOPED_TRACE (bad.what);
        // Built by adding: a list made from a brace list copies through StringRef, which sizes
        // by decoding as the framework's reader does.
        juce::StringArray offered;
        offered.add (MalformedNames::asKeptByTheFramework ("/music/" + bad.bytes));
        EXPECT_FALSE (pad->isInterestedInFileDrag (offered));

        // The malformed path stays first in the list, so the pad has to pass over it and report
        // the second one. A readable first path is reported even when it is not audio, as
        // notes.txt is in the test above.
        offered.add ("/music/dub.wav");
        pad->filesDropped (offered, 5, 5);
        EXPECT_EQ (events.drops.strings.getLast(), "3:/music/dub.wav");
    }
}

TEST (DeckPadButton, LabelShortening)
{
    // At most the last suffix goes, so take.final.wav keeps its inner dot. A suffix such as
    // .backup stays, a name that starts with its only dot is not emptied, and a bare trailing dot
    // is removed.
    const struct { const char* label; const char* shown; } cases[] {
        { "kick.wav", "kick" }, { "loop.flac", "loop" }, { "take.final.wav", "take.final" },
        { "notes.backup", "notes.backup" }, { ".hidden", ".hidden" }, { "snare", "snare" },
        { "tone.aiff", "tone" }, { "ends.", "ends" }, { "---", "---" },
    };

    for (auto& c : cases)
        EXPECT_EQ (Pad::shortenedLabel (c.label), c.shown) << c.label;
}

TEST (DeckPadButton, PaintsItsStates)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel scoped (lookAndFeel);

    const auto paintPad = [] (Pad& pad) { return renderComponent (pad); };

    struct State { const char* label; bool playing; bool dragOver; float volume; bool learn; };
    const State states[] {
        { "---", false, false, 0.8f, false },  { "kick.wav", false, false, 0.8f, false },
        { "take.final.wav", true, false, 0.5f, false }, { "siren rise.ogg", false, true, 1.0f, false },
        { "---", false, false, 0.8f, true },   { "bass drop long name.wav", false, false, 0.2f, true },
    };

    // Six pads 64 wide at a pitch of 70 leave gaps of 6; the last one ends at 10 + 5 * 70 + 64 =
    // 424, inside the 430-pixel board.
    juce::Image board (juce::Image::ARGB, 6 * 70 + 10, 60, true);
    juce::Graphics g (board);
    g.fillAll (juce::Colour (0xff15130f));

    juce::Image plain, learning;

    for (int i = 0; i < (int) std::size (states); ++i)
    {
        auto& s = states[i];
        // Lives for one round of the loop, so it covers both the building and the painting of this
        // pad.
        ScopedLearnModes modes (s.learn, false);
        auto pad = makePad (64, s.label);
        pad->padIndex = i;
        pad->playing = s.playing;
        pad->dragOver = s.dragOver;
        pad->volume = s.volume;

        const auto image = paintPad (*pad);
        g.drawImageAt (image, 10 + i * 70, 10);

        // Entries 0 and 4 of the table are the same but for learn, so their images are kept for
        // the comparison after the loop.
        if (i == 0) plain = image;
        if (i == 4) learning = image;
    }

    EXPECT_FALSE (imagesEqual (plain, learning)) << "the learn highlight shows on an empty pad";

    const auto file = TestEnvironment::artifactsFolder().getChildFile ("deck-strip-pads.png");
    // FileOutputStream continues at the end of an existing file, so a picture left by an earlier
    // run has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (board, out));

    auto tiny = makePad (3);
    EXPECT_TRUE (isFullyTransparent (paintPad (*tiny))) << "nothing below 4 pixels";
}

//==================================================================================================
TEST (DeckRightClickTextButton, RightClicksReachOnlyTheHook)
{
    PlayerPanel::RightClickTextButton slot ("S1");
    slot.setSize (40, 24);
    // A JUCE button takes the down state only while visible, and the left press further down
    // relies on that.
    slot.setVisible (true);

    std::vector<bool> presses;
    int clicks = 0;
    slot.onMouseDown = [&] (const juce::MouseEvent& e) { presses.push_back (e.mods.isRightButtonDown()); };
    slot.onClick = [&] { ++clicks; };

    slot.mouseDown (mouseEventOn (slot, { 20.0f, 12.0f }, rightDown));
    EXPECT_EQ (slot.getState(), juce::Button::buttonNormal);
    // A JUCE button works out its pressed state again on a drag, so holding back the right
    // mouseDown alone would not be enough.
    slot.mouseDrag (mouseEventOn (slot, { 21.0f, 12.0f }, rightDown));
    EXPECT_EQ (slot.getState(), juce::Button::buttonNormal) << "a twitching right-click never presses the slot";
    slot.mouseUp (mouseEventOn (slot, { 21.0f, 12.0f }, {}));
    EXPECT_EQ (clicks, 0);

    slot.mouseDown (mouseEventOn (slot, { 20.0f, 12.0f }, leftDown));
    EXPECT_EQ (slot.getState(), juce::Button::buttonDown) << "a left press is a normal press as well";
    // The hook runs for both buttons: true is the right press, false the left one.
    EXPECT_EQ (presses, (std::vector<bool> { true, false }));

    slot.onMouseDown = nullptr;
    // With the hook removed, a right press must still be harmless.
    slot.mouseDown (mouseEventOn (slot, { 20.0f, 12.0f }, rightDown));
}

TEST (DeckHoldButtons, LitExactlyWhileHeld)
{
    PlayerPanel::ThrowButton throwButton;
    PlayerPanel::PhaseActionButton phaseButton;

    // A braced list needs one common element type, hence the casts to the shared base.
    for (auto* button : { static_cast<PlayerPanel::HoldActionButton*> (&throwButton),
                          static_cast<PlayerPanel::HoldActionButton*> (&phaseButton) })
    {
        button->setSize (60, 24);
        std::vector<bool> holds;
        button->onHold = [&] (bool down) { holds.push_back (down); };

        button->mouseDown (mouseEventOn (*button, { 10.0f, 10.0f }, leftDown));
        EXPECT_TRUE (button->getToggleState());
        // x = 200 lies far outside the 60-pixel button; the hold must end wherever the mouse is
        // released.
        button->mouseUp (mouseEventOn (*button, { 200.0f, 10.0f }, {}));
        EXPECT_FALSE (button->getToggleState()) << "released outside the button, still let go";
        EXPECT_EQ (holds, (std::vector<bool> { true, false }));

        // Checks that the light works without a hook, and also drops the reference to holds, which
        // ends with this round while the buttons live on.
        button->onHold = nullptr;
        button->mouseDown (mouseEventOn (*button, { 10.0f, 10.0f }, leftDown));
        button->mouseUp (mouseEventOn (*button, { 10.0f, 10.0f }, {}));
        EXPECT_FALSE (button->getToggleState());
    }
}

//==================================================================================================
TEST (DeckStripDragHover, PadAreaAndPadsLightUp)
{
    // Declared before the rig so that JUCE's GUI side is up before the strip is built and is shut
    // down only after it has gone.
    juce::ScopedJuceInitialiser_GUI gui;
    DeckStripRig rig;
    auto& strip = *rig.strip;
    // Set by hand so the test does not depend on the layout: (650, 350) falls inside this area and
    // (100, 100) outside it.
    strip.padsBounds = { 600, 300, 280, 100 };

    for (int i = 0; i < PlayerPanel::numPads; ++i)
        EXPECT_EQ (strip.padButtons[(size_t) i].padIndex, i);

    const auto before = juce::Time::getMillisecondCounter();
    strip.fileDragEnter ({ "/music/dub.wav" }, 650, 350);
    EXPECT_TRUE (strip.fileDragOver);
    EXPECT_TRUE (strip.fileDragOverPads);
    EXPECT_TRUE (strip.isPadDropHover());
    EXPECT_GE (strip.lastPadActivityMs, before);

    strip.fileDragMove ({ "/music/dub.wav" }, 100, 100);
    EXPECT_TRUE (strip.fileDragOver);
    EXPECT_FALSE (strip.fileDragOverPads);
    EXPECT_FALSE (strip.isPadDropHover());

    // The strip's own flag is false at this point, so the hover can only come from the pad's
    // dragOver.
    strip.padButtons[5].fileDragEnter ({ "/music/dub.wav" }, 3, 3);
    EXPECT_TRUE (strip.isPadDropHover()) << "a drag over one pad counts as over the pads";
    strip.padButtons[5].fileDragExit ({ "/music/dub.wav" });

    strip.fileDragExit ({ "/music/dub.wav" });
    EXPECT_FALSE (strip.fileDragOver || strip.fileDragOverPads || strip.isPadDropHover());

    // A drag from inside the application, with no description, no source component and position
    // (0, 0), which is outside padsBounds. It shares fileDragOver with file drags.
    const juce::DragAndDropTarget::SourceDetails row ({}, nullptr, {});
    strip.itemDragEnter (row);
    EXPECT_TRUE (strip.fileDragOver);
    EXPECT_FALSE (strip.isPadDropHover());
    strip.itemDragExit (row);
    EXPECT_FALSE (strip.fileDragOver);
}
