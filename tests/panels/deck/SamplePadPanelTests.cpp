/*
 * Tests the sample pad panel as a user meets it: mouse events and file drags are fed into the
 * native window that holds it, and the results are read from the engine's slots, the pads' labels
 * and flags, and the painted pixels. The fixture wires one engine, one operations object and one
 * panel together and counts the panel's two callbacks. Loads and repaint state arrive later on the
 * message thread, so tests pump messages until a condition holds before they check it. Samples put
 * straight into the engine bypass the panel, which then needs refreshPadLabels() before its labels
 * agree.
 */
#include "app/PadOperations.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/SamplePadPanel.h"
#include "persistence/XmlReader.h"
#include "support/MessageThreadTest.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

namespace
{
    // The sample lasts a twentieth of a second, far below the length at which a pad refuses a
    // file. The file name without its extension is what the pad later shows as its label.
    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 330.0, 0.4f, 0 }, 1, 0.05, 48000.0);
    }

    // Looks only at components placed on the desktop themselves, not at their children, and needs
    // the name to match exactly.
    bool desktopHasWindowTitled (const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == title)
                return true;

        return false;
    }

    /** The panel at 400 x 200 in a window of its own with the console's look, so that presses and
        drops take the whole way through the window. */
    class SamplePadPanelTest : public MessageThreadTest
    {
    protected:
        // The holder must be on the desktop before a test sends input, because only then does
        // getPeer() return the window that the mouse and drag helpers talk to. The panel fills the
        // holder from 0, 0, so panel and window coordinates are the same.
        SamplePadPanelTest()
        {
            panel->onPadsChanged = [this] { ++padsChangedCalls; };
            panel->onLayoutChanged = [this] { ++layoutChangedCalls; };

            holder.setLookAndFeel (&lookAndFeel);
            holder.setSize (400, 200);
            holder.addAndMakeVisible (*panel);
            panel->setBounds (0, 0, 400, 200);
            holder.setVisible (true);
            holder.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        }

        // Open menus go first, then the panel, while the engine and operations it was built on
        // still exist. The look is detached last because lookAndFeel is declared after holder and
        // so is destroyed before it; without this the holder would still refer to a dead look.
        ~SamplePadPanelTest() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            panel.reset();
            holder.removeFromDesktop();
            holder.setLookAndFeel (nullptr);
        }

        // Opens the panel without pressing its fold box. Setting the flag moves nothing by itself,
        // so the layout is run by hand.
        void expand()
        {
            panel->expanded = true;
            panel->resized();
        }

        SamplePadPanel::PadButton& pad (int i)   { return *panel->padButtons[(size_t) i]; }

        // Turns a point inside any component into the window's coordinates. The centre of pad 6 in
        // the open panel is 41, 38 locally; the pad starts at 182, 115, which gives 223, 153.
        juce::Point<float> windowPoint (juce::Component& target, juce::Point<int> local)
        {
            return holder.getLocalPoint (&target, local).toFloat();
        }

        void sendMouse (juce::Point<float> at, juce::ModifierKeys mods)
        {
            // Shared by all tests in the process and moved on by 5 ms per event, so that no two
            // events carry the same time or run backwards.
            static juce::int64 time = juce::Time::currentTimeMillis();
            time += 5;
            holder.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        }

        // Sends a move without buttons, then the button down, then the button up, all at one
        // point. The window itself finds the component under that point, so a target with empty
        // bounds or one that is covered does not get the press.
        void press (juce::Component& target, juce::Point<int> local,
                    juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
        {
            const auto at = windowPoint (target, local);
            sendMouse (at, {});
            sendMouse (at, juce::ModifierKeys (button));
            sendMouse (at, {});
        }

        void press (juce::Component& target, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
        {
            press (target, target.getLocalBounds().getCentre(), button);
        }

        /** Drags the files over a point of the target and lets them go there. */
        void drop (juce::Component& target, const juce::StringArray& files, std::optional<juce::Point<int>> local = {})
        {
            juce::ComponentPeer::DragInfo info;
            info.files = files;
            // Without a point the drop lands on the target's centre. For the open panel that is
            // 200, 100, which lies on pad 2, so tests that want the panel itself to take the drop
            // pass a point in the header.
            info.position = holder.getLocalPoint (&target, local.value_or (target.getLocalBounds().getCentre()));
            holder.getPeer()->handleDragMove (info);
            holder.getPeer()->handleDragDrop (info);
            drainMessages();   // the framework hands a drop over in a message of its own
        }

        // True once no pad has a load waiting, false if that does not happen before pumpUntil
        // gives up. It says nothing about whether the loads succeeded.
        bool settled()
        {
            return pumpUntil ([this]
            {
                for (int i = 0; i < SamplePadEngine::numPads; ++i)
                    if (operations.isLoadPending (i))
                        return false;
                return true;
            });
        }

        // Loads at once through the engine, so neither the change callback nor the labels are
        // touched. A failed assertion here leaves only this helper; the test goes on with the
        // failure recorded.
        void loadDirectly (int i, const juce::File& file)
        {
            ASSERT_TRUE (pads.loadPadSample (i, file.getFullPathName()));
        }

        // The order of these members matters: the paths and WAV files are built from folder,
        // operations needs pads and padsFile, and the panel needs both pads and operations.
        // Destruction runs the other way round.
        juce::File folder = TestEnvironment::makeTempFolder ("padpanel");
        juce::File padsFile = folder.getChildFile ("Zembrax").getChildFile ("sample_pads.xml");
        juce::File kick = writeWav (folder, "kick.wav");
        juce::File horn = writeWav (folder, "horn.wav");
        juce::File snare = writeWav (folder, "snare.wav");
        SamplePadEngine pads;
        PadOperations operations { pads, padsFile };
        // Held by pointer so that the destructor can drop the panel ahead of the other members.
        std::unique_ptr<SamplePadPanel> panel = std::make_unique<SamplePadPanel> (pads, operations);
        int padsChangedCalls = 0;
        int layoutChangedCalls = 0;
        juce::Component holder;
        VavidAvizizaLookAndFeel lookAndFeel;
    };
}

TEST_F (SamplePadPanelTest, LaysOutTheHeaderPadsFaderAndMeter)
{
    EXPECT_FALSE (panel->expanded) << "the panel starts folded";
    for (auto& button : panel->padButtons)
        EXPECT_TRUE (button->getBounds().isEmpty());
    EXPECT_TRUE (panel->padVolumeSlider.getBounds().isEmpty());
    EXPECT_TRUE (panel->padMeter.getBounds().isEmpty());
    EXPECT_EQ (panel->clearAllButton.getBounds(), juce::Rectangle<int> (294, 6, 72, 22)) << "the header stays";

    expand();
    EXPECT_EQ (panel->clearAllButton.getBounds(), juce::Rectangle<int> (294, 6, 72, 22));
    EXPECT_EQ (panel->padMeter.getBounds(), juce::Rectangle<int> (380, 28, 14, 166));
    EXPECT_EQ (panel->padVolumeSlider.getBounds(), juce::Rectangle<int> (358, 28, 20, 166));

    // Four columns 87 px apart and two rows 81 px apart, with 4 px between neighbours. Pad 7 is
    // column 3 of row 1: x = 87 * 3 + 8 = 269 and y = 34 + 81 = 115.
    for (int i = 0; i < SamplePadEngine::numPads; ++i)
        EXPECT_EQ (pad (i).getBounds(), juce::Rectangle<int> (87 * (i % 4) + 8, 34 + 81 * (i / 4), 83, 77)) << i;

    panel->setSize (10, 10);  // too small to lay out: the last layout stays
    EXPECT_EQ (pad (7).getBounds(), juce::Rectangle<int> (269, 115, 83, 77));
}

TEST_F (SamplePadPanelTest, TheFoldBoxFoldsWithAnyButtonAndNothingElseDoes)
{
    // Collapsed at 200 px high the box is at y 87..112, x 370..393.
    press (*panel, { 300, 150 });
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (layoutChangedCalls, 0);

    // The top left corner of the box, which still counts as inside.
    press (*panel, { 370, 87 });
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layoutChangedCalls, 1);
    EXPECT_FALSE (pad (0).getBounds().isEmpty()) << "laid out again";

    press (*panel, { 393, 87 });
    EXPECT_TRUE (panel->expanded) << "the box ends before x 394";

    // In the open panel the box sits in the header row, and the right button works it as well as
    // the left.
    press (*panel, { 380, 15 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (layoutChangedCalls, 2);
    EXPECT_TRUE (pad (0).getBounds().isEmpty());
}

TEST_F (SamplePadPanelTest, ADropOnThePanelFillsTheFirstEmptyPadWithItsFirstAudioFile)
{
    expand();
    // With pads 0 and 1 taken, pad 2 is the first empty one. In the list dropped below, the text
    // file is passed over and horn.wav is the first that counts.
    loadDirectly (0, kick);
    loadDirectly (1, kick);
    panel->refreshPadLabels();

    // Over the header, away from the pads: the panel itself takes the drop.
    drop (*panel, { folder.getChildFile ("notes.txt").getFullPathName(), horn.getFullPathName(),
                    snare.getFullPathName(), kick.getFullPathName() }, juce::Point<int> { 150, 15 });
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls > 0; }));
    ASSERT_TRUE (settled());
    // Leaves time for a second report to arrive, so that the count of exactly one means something.
    pumpFor (50);

    EXPECT_EQ (padsChangedCalls, 1);
    EXPECT_EQ (pads.slots[2].name, "horn");
    EXPECT_EQ (pad (2).label, "horn");
    for (int i = 3; i < SamplePadEngine::numPads; ++i)
        EXPECT_FALSE (pads.slots[(size_t) i].loaded) << "the later files are ignored: " << i;
    EXPECT_FALSE (panel->fileDragOver);

    // Fills pads 3 to 7, so that together with 0, 1 and 2 no pad is empty. These loads do not
    // raise the count, so it reaches 2 only through the next drop.
    for (int i = 3; i < SamplePadEngine::numPads; ++i)
        loadDirectly (i, kick);
    drop (*panel, { snare.getFullPathName() }, juce::Point<int> { 150, 15 });
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls == 2; }));
    EXPECT_EQ (pads.slots[0].name, "snare") << "all full: pad A is replaced";
    EXPECT_EQ (pad (0).label, "snare");
}

TEST_F (SamplePadPanelTest, QuickDropsEachTakeTheirOwnPad)
{
    // The panel is still folded and its pads have empty bounds, so the centre belongs to the panel
    // itself. No load is waited for between the drops: a pad whose load is still pending must
    // already count as taken, or two files would aim for the same pad.
    drop (*panel, { kick.getFullPathName() });
    drop (*panel, { horn.getFullPathName() });
    drop (*panel, { snare.getFullPathName() });
    ASSERT_TRUE (settled());
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls == 3; }));

    EXPECT_EQ (pad (0).label, "kick");
    EXPECT_EQ (pad (1).label, "horn");
    EXPECT_EQ (pad (2).label, "snare");
}

TEST_F (SamplePadPanelTest, FailedAndRefusedDropsChangeNothing)
{
    expand();
    // Pad 5 holds a sample that must survive both drops on it, while pad 0 is empty and is where
    // the drop on the panel would go.
    loadDirectly (5, kick);
    panel->refreshPadLabels();

    const auto garbage = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));
    const auto fakeM4a = folder.getChildFile ("voice.M4A");
    ASSERT_TRUE (fakeM4a.replaceWithText ("not an m4a either"));

    // Interest during a drag goes by the extension, in either case, and not by the content: this
    // file is accepted here and refused only when it is loaded. A text file and a folder are
    // turned down at once.
    EXPECT_TRUE (pad (5).isInterestedInFileDrag ({ fakeM4a.getFullPathName() })) << "m4a is taken by the drop target";
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ folder.getChildFile ("a.txt").getFullPathName(), folder.getFullPathName() }));

    drop (pad (5), { garbage.getFullPathName() });
    drop (pad (5), { fakeM4a.getFullPathName() });
    drop (*panel, { garbage.getFullPathName() }, juce::Point<int> { 150, 15 });
    ASSERT_TRUE (settled());
    pumpFor (50);

    EXPECT_EQ (padsChangedCalls, 0);
    EXPECT_EQ (pads.slots[5].name, "kick");
    EXPECT_EQ (pad (5).label, "kick");
    EXPECT_FALSE (pads.slots[0].loaded);
    EXPECT_EQ (pad (0).label, "---");
    EXPECT_FALSE (pad (5).dragOver);
    EXPECT_TRUE (panel->notice.isShowing()) << "each refusal is told";
    // The notice names the file of the last drop; the M4A was refused before it.
    EXPECT_EQ (panel->notice.getText(), "Can't play \"broken\": not an audio file");
}

TEST_F (SamplePadPanelTest, ARefusedFileIsNamedOverThePadsUntilItsNoticeGoes)
{
    // Five seconds over the limit. The low rate of 8000 keeps so long a file small.
    const auto tooLong = TestWav::write (folder.getChildFile ("whole side.wav"), { TestWav::Shape::sine, 220.0, 0.2f, 0 },
                                         1, SamplePadEngine::maxSampleSeconds + 5.0, 8000.0, 16);
    // A named pipe with an audio extension. Opening one to read normally blocks until something
    // writes to it, so the load has to refuse it rather than wait.
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("track.wav"));
    ASSERT_NE (fifo, juce::File());
    juce::StringArray mirrored;
    panel->onNoticeShown = [&] (const juce::String& text) { mirrored.add (text); };
    loadDirectly (2, kick);
    panel->refreshPadLabels();
    expand();

    const struct { juce::File file; const char* notice; } cases[] {
        { tooLong, "Can't play \"whole side\": too long for a pad" },
        { fifo, "Can't play \"track\": can't be read" },
    };

    for (const auto& c : cases)
    {
        // Takes the previous case's notice away first; otherwise the wait below would end at once
        // on the old text.
        panel->notice.dismiss();
        drop (pad (2), { c.file.getFullPathName() });
        ASSERT_TRUE (pumpUntil ([&] { return panel->notice.isShowing(); }, 20000)) << c.notice;
        EXPECT_EQ (panel->notice.getText(), c.notice);
        EXPECT_EQ (pads.slots[2].path, kick.getFullPathName()) << "the pad keeps its sample";
    }

    EXPECT_EQ (mirrored, juce::StringArray ({ cases[0].notice, cases[1].notice })) << "for the compact player";
    EXPECT_EQ (padsChangedCalls, 0);
    EXPECT_TRUE (panel->notice.getBounds().intersects (pad (2).getBounds()));
    PanelTest::saveScreenshot (renderComponent (*panel), "LoadNotice_pad_panel.png");

    // Folded, it lies over the header row.
    panel->expanded = false;
    // The flag alone does not lay the panel out again; the change of size does, and the notice
    // must then fit into 40 px.
    panel->setSize (400, 40);
    EXPECT_TRUE (panel->getLocalBounds().contains (panel->notice.getBounds()));
    PanelTest::saveScreenshot (renderComponent (*panel), "LoadNotice_pad_panel_folded.png");

    // The notice goes without being dismissed. Four times its showing time leaves room for a slow
    // machine.
    ASSERT_TRUE (pumpUntil ([&] { return ! panel->notice.isShowing(); }, 4 * LoadNotice::shownForMs));
}

TEST_F (SamplePadPanelTest, ADropOnAPadLoadsThatPadAndTheDragLightsThePanel)
{
    expand();
    // The drag is sent step by step instead of through drop(), because the state between hovering
    // and letting go is what is checked.
    juce::ComponentPeer::DragInfo info;
    info.files = { horn.getFullPathName() };
    info.position = holder.getLocalPoint (&pad (6), pad (6).getLocalBounds().getCentre());
    holder.getPeer()->handleDragMove (info);
    EXPECT_TRUE (pad (6).dragOver);
    // Only the component under the pointer is marked as the drag's target, so the lit panel below
    // cannot be explained by the panel's own flag.
    EXPECT_FALSE (panel->fileDragOver);

    const auto lit = renderComponent (*panel);
    // The point lies in the header, away from the pad. The expected colour is the panel's with 18
    // per cent green mixed in, and the tolerance allows for small differences in painting.
    EXPECT_LT (channelDistance (lit.getPixelAt (200, 15), ThemePalette::panel.interpolatedWith (ThemePalette::green, 0.18f)), 12)
        << "a drag over one pad lights the whole panel";

    holder.getPeer()->handleDragDrop (info);
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls == 1; }));
    EXPECT_EQ (pads.slots[6].name, "horn");
    EXPECT_EQ (pad (6).label, "horn");
    EXPECT_FALSE (pad (6).dragOver);
}

TEST_F (SamplePadPanelTest, ClearAllActsOnPressAndReportsOnceEvenWhenEmpty)
{
    press (panel->clearAllButton);
    EXPECT_EQ (padsChangedCalls, 1) << "an empty panel still reports, so the pad file is rewritten";

    loadDirectly (0, kick);
    loadDirectly (7, horn);
    // Pad 7 is playing and pad 3 has a load on its way, so the clear has to stop the one and
    // cancel the other besides emptying the slots.
    pads.triggerPad (7);
    panel->refreshPadLabels();
    operations.requestLoad (3, snare, {});

    // The press alone, without its release, clears.
    const auto at = windowPoint (panel->clearAllButton, panel->clearAllButton.getLocalBounds().getCentre());
    sendMouse (at, {});
    sendMouse (at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    // Checked before the button goes up, so the count can only come from the press. The second
    // check shows that the release does not report again.
    EXPECT_EQ (padsChangedCalls, 2);
    sendMouse (at, {});
    EXPECT_EQ (padsChangedCalls, 2);

    // Time in which a load that had not been cancelled would still fill pad 3.
    pumpFor (100);
    for (int i = 0; i < SamplePadEngine::numPads; ++i)
    {
        EXPECT_FALSE (pads.slots[(size_t) i].loaded) << i;
        EXPECT_EQ (pad (i).label, "---") << i;
    }
    EXPECT_FALSE (pads.slots[7].playing);
    EXPECT_FALSE (operations.isLoadPending (3)) << "the pending load was cancelled";
}

TEST_F (SamplePadPanelTest, AClickRestartsALoadedPadAndAsksForASampleOnAnEmptyOne)
{
    expand();
    // A sample whose name is the empty pad's mark still counts as loaded.
    const auto dashes = writeWav (folder, "---.wav");
    // The label of this loaded pad looks the same as that of an empty one, so a click that went by
    // the label would open the chooser instead of playing.
    loadDirectly (1, dashes);
    loadDirectly (2, kick);
    panel->refreshPadLabels();
    EXPECT_EQ (pad (1).label, "---");

    press (pad (1));
    EXPECT_TRUE (pads.slots[1].playing);
    EXPECT_TRUE (pad (1).flashing);
    EXPECT_FALSE (desktopHasWindowTitled ("Load Sample"));
    ASSERT_TRUE (pumpUntil ([&] { return ! pad (1).flashing; }));

    // Restarted from the beginning even while it plays.
    pads.slots[2].playing = true;
    pads.slots[2].position = 1000;
    press (pad (2));
    EXPECT_EQ (pads.slots[2].position.load(), 0);
    EXPECT_TRUE (pads.slots[2].restartRequested);
    ASSERT_TRUE (pumpUntil ([&] { return ! pad (2).flashing; })) << "the flash ends by itself";

    press (pad (4));
    EXPECT_FALSE (pads.slots[4].playing);
    EXPECT_TRUE (desktopHasWindowTitled ("Load Sample"));
}

TEST_F (SamplePadPanelTest, ThePadMenuLoadsOrClearsAndClearPadSilencesAPlayingPad)
{
    expand();
    loadDirectly (3, kick);
    panel->refreshPadLabels();

    press (pad (3), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (pads.slots[3].playing) << "a right-click does not play";
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the menu is up";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);

    // Zero is what a popup menu returns when it closes without a choice. The handler is called
    // directly with each result, so the menu's items need not be clicked.
    pad (3).menuResult (0);
    EXPECT_EQ (padsChangedCalls, 0) << "a dismissed menu does nothing";

    // Playing again before the clear, so that the check on the playing flag shows that clearing
    // silences the pad.
    pads.triggerPad (3);
    pad (3).menuResult (SamplePadPanel::PadButton::clearItem);
    EXPECT_EQ (padsChangedCalls, 1);
    EXPECT_FALSE (pads.slots[3].playing);
    EXPECT_FALSE (pads.slots[3].loaded);
    EXPECT_EQ (pad (3).label, "---");

    press (pad (3));
    EXPECT_TRUE (desktopHasWindowTitled ("Load Sample")) << "the emptied pad now asks for a sample";
}

TEST_F (SamplePadPanelTest, TheChoosersResultLoadsThePad)
{
    // An empty file stands for a cancelled chooser. That and a folder are dropped without a
    // notice, while a file that no longer exists is reported.
    panel->loadChosenSample (4, {});
    panel->loadChosenSample (4, folder);
    EXPECT_FALSE (panel->notice.isShowing());
    panel->loadChosenSample (4, folder.getChildFile ("missing.wav"));
    pumpFor (50);
    EXPECT_FALSE (operations.isLoadPending (4));
    EXPECT_EQ (padsChangedCalls, 0);
    EXPECT_EQ (panel->notice.getText(), "Can't play \"missing\": file not found") << "a file gone since it was chosen";

    panel->loadChosenSample (4, snare);
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls == 1; }));
    EXPECT_EQ (pad (4).label, "snare");
    EXPECT_EQ (pads.slots[4].path, snare.getFullPathName());
}

TEST_F (SamplePadPanelTest, OneMasterVolumeForFaderEngineButtonsAndMeter)
{
    expand();
    EXPECT_FLOAT_EQ ((float) panel->padVolumeSlider.getValue(), 0.8f);
    EXPECT_EQ (panel->padVolumeSlider.getComponentID(), "padVolSlider");

    // The synchronous notification runs the fader's listener before setValue returns, so the
    // engine can be checked without pumping messages.
    panel->padVolumeSlider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (pads.masterVolume.load(), 0.25f);

    // A strip's knob, a mapping target or a session sets the engine: the fader follows.
    pads.masterVolume = 0.6f;
    // Each pad keeps its own copy of the volume for painting. The panel picks up the engine's
    // value only while messages run, and must not write its old fader value back over it.
    ASSERT_TRUE (pumpUntil ([&] { return pad (7).masterVolume == 0.6f; }));
    EXPECT_FLOAT_EQ ((float) panel->padVolumeSlider.getValue(), 0.6f);
    EXPECT_FLOAT_EQ (pads.masterVolume.load(), 0.6f);

    loadDirectly (0, kick);
    // Looped so that the short sample does not come to its end while the meter is being checked.
    pads.slots[0].loop = true;
    pads.triggerPad (0);
    ASSERT_TRUE (pumpUntil ([&] { return panel->padVolumeSlider.getComponentID() == "padVolSliderPlaying"; }));
    EXPECT_TRUE (pad (0).playing);
    ASSERT_TRUE (pumpUntil ([&] { return panel->padMeter.inputLeft.load() > 0.5f; }));
    // The meter shows the master volume times 0.85 while a pad plays: 0.6 * 0.85 = 0.51, just
    // above the 0.5 waited for.
    EXPECT_FLOAT_EQ (panel->padMeter.inputLeft.load(), 0.6f * 0.85f);

    // The fader at 0 while a pad plays: empty bars and a silent meter.
    panel->padVolumeSlider.setValue (0.0, juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return pad (0).masterVolume == 0.0f && panel->padMeter.inputRight.load() == 0.0f; }));
    // Stopped so that the pad is painted in its resting state, without the red of a playing one.
    pads.slots[0].playing = false;
    ASSERT_TRUE (pumpUntil ([&] { return ! pad (0).playing; }));
    EXPECT_EQ (panel->padVolumeSlider.getComponentID(), "padVolSlider");

    const auto image = renderComponent (pad (0));
    // For a pad 77 px high this is 77 - 4 - 4.5 + 1.75 = 70.25, cut to row 70, which runs through
    // the volume bar.
    const auto barY = (int) (pad (0).getHeight() - 4 - 4.5f + 1.75f);
    EXPECT_EQ (image.getPixelAt (20, barY), juce::Colour (0xff111111)) << "only the bar's track shows";
}

TEST_F (SamplePadPanelTest, PaintsLoadedByTheEngineAndAPlayingPadRed)
{
    expand();
    const auto dashes = writeWav (folder, "---.wav");
    loadDirectly (1, dashes);
    loadDirectly (2, kick);
    panel->refreshPadLabels();
    pads.triggerPad (2);
    ASSERT_TRUE (pumpUntil ([&] { return pad (2).playing; }));

    // Samples one point of the pad's body, 12 px in from its right edge and 30 px down, so that
    // the three states are compared at the same place.
    const auto bodyColour = [this] (int i) { return renderComponent (pad (i)).getPixelAt (pad (i).getWidth() - 12, 30); };
    // The empty pad has exactly the panel's colour, so the loaded one must stand out from it by a
    // clear margin.
    EXPECT_GT (channelDistance (bodyColour (1), ThemePalette::panel), channelDistance (bodyColour (0), ThemePalette::panel) + 4)
        << "a sample called \"---\" is drawn as loaded";
    EXPECT_EQ (bodyColour (0), ThemePalette::panel);
    const auto red = bodyColour (2);
    EXPECT_GT (red.getRed(), 150);
    EXPECT_LT (red.getGreen(), 100);
}

TEST_F (SamplePadPanelTest, ThroughTheConsoleAPanelChangeRefreshesTheStripsAndWritesThePadFile)
{
    int viewRefreshes = 0;
    // Joins the two callbacks as the console does: the panel reports to operations, which writes
    // the file and calls back for the refresh. refreshPadLabels() must not report a change itself,
    // or the two would call each other without end. The fixture's own counter is replaced here and
    // stays at 0.
    operations.onPadsChanged = [&] { ++viewRefreshes; panel->refreshPadLabels(); };
    panel->onPadsChanged = [&] { operations.padsChanged(); };

    drop (*panel, { horn.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return viewRefreshes == 1; }));
    const auto root = XmlReader::parseFile (padsFile);
    ASSERT_NE (root, nullptr);
    // Only the loaded pad has an entry; the seven empty ones are left out.
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("path"), horn.getFullPathName());

    // A strip's clear reaches the panel's label through the console.
    operations.clearPadSample (0);
    // The clear calls back before it returns, so no messages are pumped here.
    EXPECT_EQ (viewRefreshes, 2);
    EXPECT_EQ (pad (0).label, "---");
}

TEST_F (SamplePadPanelTest, Screenshots)
{
    loadDirectly (0, kick);
    // A name too long for a pad's width, to show how the label copes with it.
    loadDirectly (1, writeWav (folder, "Big Tune Air Horn Extended Mix.wav"));
    loadDirectly (2, horn);
    loadDirectly (5, snare);
    panel->refreshPadLabels();
    pads.slots[2].loop = true;
    pads.triggerPad (2);
    pads.masterVolume = 0.7f;
    ASSERT_TRUE (pumpUntil ([&] { return pad (2).playing && pad (0).masterVolume == 0.7f; }));

    const auto save = [] (const juce::Image& image, const juce::String& name)
    {
        const auto file = TestEnvironment::artifactsFolder().getChildFile (name);
        // A file output stream adds to the end of an existing file, so an image from an earlier
        // run has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    };

    save (renderComponent (*panel), "sample_pad_panel_collapsed.png");
    panel->setSize (400, 40);
    save (renderComponent (*panel), "sample_pad_panel_collapsed_row.png");
    panel->setSize (400, 200);
    expand();
    // Lets the panel catch up with the playing pad and the volume before the picture is taken.
    pumpFor (200);
    save (renderComponent (*panel), "sample_pad_panel_expanded.png");
}
