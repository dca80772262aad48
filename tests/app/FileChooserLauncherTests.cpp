/*
 * Opens the console's file choosers by its own buttons and calls, types paths into them through
 * the X server, and checks what reaches the decks, pads, playlist, recorder and disk. The usual
 * path is typeAndReturn, which waits for the dialog by awaitDialog, waits for focus in its name
 * box, types, and hands over to pressReturn. Keys and dialogs take effect as messages are pumped,
 * so a test waits by pumpUntil for each result before it goes on. The fixture records the
 * console's own alerts in a list, while a refusal raised over a dialog is a real window that
 * awaitRefusal finds and dismiss closes. One dialog has to be gone before another is awaited,
 * since the search takes whichever is showing.
 */
#include "ConsoleFixture.h"

#include "app/FileChooserLauncher.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/RecentSessions.h"
#include "playlist/PlaylistPanel.h"
#include "platform/AppFolders.h"
#include "support/Latin1Home.h"
#include "support/Latin1WorkingFolder.h"
#include "support/X11KeyEvents.h"

#include <vector>

namespace
{
    // Searches depth first and returns the first match: a child is tested before its own children,
    // and the whole of its branch before the next sibling. The parent itself is not tested, and
    // nullptr means nothing below it is of that type or derived from it.
    template <typename Wanted>
    Wanted* findDescendant (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* wanted = dynamic_cast<Wanted*> (child))
                return wanted;

            if (auto* found = findDescendant<Wanted> (*child))
                return found;
        }

        return nullptr;
    }
}

/** The console's real choosers, shown by the framework under Xvfb and worked from the keyboard
    with real key events from the X server: no click reaches a dialog in these tests. */
class FileChooserLauncherTest : public ConsoleFixture
{
protected:
    // One question the console asked, held unanswered: what follows from it waits until the test
    // calls the answer with a button's number.
    struct Alert
    {
        juce::String title;
        std::function<void (int)> answer;
    };

    void SetUp() override
    {
        // The base set-up comes first, as the rest works on its console. The window must be on the
        // desktop too, since key events need a native window to go to.
        ConsoleFixture::SetUp();
        showOnDesktop();

        // Past the console's start-up focus step: what it does to a showing dialog has a test of its own.
        ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        // Stands in for the console's message boxes, so none opens from here and takes the
        // keyboard from a chooser. The callback is moved into the list and is not run.
        console->showAlert = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
        {
            alerts.push_back ({ options.getTitle(), std::move (answer) });
        };
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave a chooser or an alert open. Cancelling
        // them is finished by later messages, hence the wait below before the base class takes the
        // console down.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The recording test ends with the recorder still running, so it is stopped here for
        // whichever test ran.
        console->engine.sessionRecorder.stop();
        pumpUntil ([] { return FileChooserLauncher::findShowingDialog() == nullptr; });
        ConsoleFixture::TearDown();
    }

    /** The dialog with that title once it shows, or nullptr. */
    juce::FileChooserDialogBox* awaitDialog (const juce::String& title)
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        // The predicate assigns as it tests, so when the wait ends the variable holds the dialog
        // just found, or nullptr if the time ran out.
        pumpUntil ([&] { return (dialog = FileChooserLauncher::findShowingDialog()) != nullptr; });
        EXPECT_NE (dialog, nullptr) << title << " never showed";

        // A wrong title fails the test but the dialog is still returned, so a caller's check for
        // nullptr tells that one showed, not that it was the right one.
        if (dialog != nullptr)
            EXPECT_EQ (dialog->getName(), title);

        return dialog;
    }

    // Needs a dialog whose browser has a name box: the result is a reference, which cannot stand
    // for none.
    static juce::TextEditor& nameBoxOf (juce::FileChooserDialogBox& dialog)
    {
        auto* browser = FileChooserLauncher::findBrowser (dialog);
        auto* box = browser != nullptr ? FileChooserLauncher::findNameBox (*browser) : nullptr;
        jassert (box != nullptr);
        return *box;
    }

    // Sends the key down and then up to the window's native handle, so the window must be on the
    // desktop. True says that both events were sent, not that the window has acted on them.
    static bool pressReturn (juce::Component& window)
    {
        auto* handle = window.getPeer()->getNativeHandle();
        return X11KeyEvents::send (handle, X11KeyEvents::returnKeysym, true)
            && X11KeyEvents::send (handle, X11KeyEvents::returnKeysym, false);
    }

    /** Types into the dialog that shows, with the keys going wherever its keyboard focus is, and
        presses Return. True once the name box holds exactly what was typed. */
    bool typeAndReturn (const juce::String& title, const juce::String& typed, const juce::String& screenshot = {})
    {
        // Waits for the dialog itself, so this can directly follow the action that opens one.
        // Called again while a dialog stays open, after a refusal for example, it works on that
        // same dialog.
        auto* dialog = awaitDialog (title);
        if (dialog == nullptr)
            return false;

        auto& box = nameBoxOf (*dialog);
        // The keys go to whatever has the focus, so typing before the box has it would lose the
        // first letters elsewhere. The argument false asks for the box itself and does not count a
        // child of it.
        EXPECT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); })) << "the name box has the keyboard as the dialog shows";
        EXPECT_FALSE (box.isReadOnly());

        // Focused as it shows, the box holds its suggested name selected, so typing replaces it;
        // what an earlier Return left there is selected first, as a performer would.
        if (box.getHighlightedText() != box.getText())
            box.selectAll();

        // The typed keys come back as events from the X server, so the text is complete only after
        // some pumping. Return must wait for that, or it would accept half a path.
        if (! X11KeyEvents::type (dialog->getPeer()->getNativeHandle(), typed.toRawUTF8())
             || ! pumpUntil ([&] { return box.getText() == typed; }))
        {
            ADD_FAILURE() << "typed " << typed << ", the box holds " << box.getText();
            return false;
        }

        // Taken before Return, which may close the dialog.
        if (screenshot.isNotEmpty())
            PanelTest::saveScreenshot (dialog->createComponentSnapshot (dialog->getLocalBounds()), screenshot);

        return pressReturn (*dialog);
    }

    // Waits until no chooser at all is showing, whatever its title.
    bool dialogGoes()
    {
        return pumpUntil ([] { return FileChooserLauncher::findShowingDialog() == nullptr; });
    }

    /** A folder of its own with capitals, a space and an underscore in its name, which the typing
        must get right too. */
    juce::File typedFolder()
    {
        // Repeated calls in a test give the same folder, as creating one that exists does no harm.
        // Files made by separate calls therefore lie side by side.
        auto sub = folder.getChildFile ("Typed Paths_1");
        sub.createDirectory();
        return sub;
    }

    PlaylistPanel& playlist() { return *console->playlistPanel; }

    /** The refusal over the dialog once it shows, or nullptr. */
    juce::AlertWindow* awaitRefusal()
    {
        juce::AlertWindow* alert = nullptr;
        pumpUntil ([&]
        {
            // Index 0 is the frontmost modal component. While the chooser itself is still in front
            // the cast gives nullptr and the wait goes on, so the chooser is not taken for its
            // refusal.
            auto& modal = *juce::ModalComponentManager::getInstance();
            alert = modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
            return alert != nullptr && alert->isShowing();
        });
        EXPECT_NE (alert, nullptr) << "no refusal showed";

        if (alert != nullptr)
            EXPECT_EQ (alert->getName(), FileChooserLauncher::refusalTitle);

        return alert;
    }

    /** Presses the refusal's OK, and waits for the dialog to be in front again with the keyboard in its box. */
    bool dismiss (juce::AlertWindow& alert, juce::FileChooserDialogBox& dialog)
    {
        // Takes the first text button found in the alert. Its click is delivered by a later
        // message, so the wait below is what lets it happen.
        if (auto* ok = findDescendant<juce::TextButton> (alert))
            ok->triggerClick();

        // Compares addresses, so it must be the very dialog that was refused, not a new one with
        // the same title.
        return pumpUntil ([&] { return FileChooserLauncher::findShowingDialog() == &dialog && nameBoxOf (dialog).hasKeyboardFocus (false); });
    }

    /** The dialog with the refusal over it, as the screen shows them. */
    static juce::Image snapshotWithRefusal (juce::Component& dialog, juce::Component& alert)
    {
        // Both windows are placed relative to the corner of their union. A dialog of 600 by 400 at
        // (100, 100) and an alert of 200 by 150 at (300, 50) give an image of 600 by 450, with the
        // dialog drawn at (0, 50) and the alert at (200, 0).
        const auto area = dialog.getScreenBounds().getUnion (alert.getScreenBounds());
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);

        // The order matters: the alert is drawn last and so lies over the dialog.
        for (auto* window : { &dialog, &alert })
        {
            const auto at = window->getScreenPosition() - area.getPosition();
            g.drawImageAt (window->createComponentSnapshot (window->getLocalBounds()), at.x, at.y);
        }

        return image;
    }

    std::vector<Alert> alerts;
};

//==================================================================================================
TEST_F (FileChooserLauncherTest, ATypedPathLoadsADeckAndAPad)
{
    const auto track = TestWav::write (typedFolder().getChildFile ("Deck Track.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    auto& deck = console->engine.deck1Player;

    console->deck1Panel->loadButton.triggerClick();
    ASSERT_TRUE (typeAndReturn ("Open Audio File", track.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return deck.loaded.load() && deck.filePath == track.getFullPathName(); }));
    // The deck's chooser has to be gone before the pad's is asked for, or awaitDialog could return
    // the old one.
    EXPECT_TRUE (dialogGoes());

    const auto sample = TestWav::write (typedFolder().getChildFile ("Pad Hit.wav"), { TestWav::Shape::sine, 880.0, 0.5f, 0 }, 2, 0.5, rate);
    auto& pad = console->engine.pads.slots[2];

    // Pads count from 0 and are lettered from A, so 2 is pad C, the slot watched above.
    console->padOperations.showLoadPadSampleDialog (2);
    ASSERT_TRUE (typeAndReturn ("Load sample for pad C", sample.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return pad.loaded.load() && pad.path == sample.getFullPathName(); }));
    EXPECT_TRUE (dialogGoes());
}

TEST_F (FileChooserLauncherTest, EscapeInTheNameBoxCancelsTheDialog)
{
    // The same press and release as pressReturn, with the Escape key.
    const auto escape = [] (juce::Component& window)
    {
        constexpr int escapeKeysym = 0xff1b;
        auto* handle = window.getPeer()->getNativeHandle();
        return X11KeyEvents::send (handle, escapeKeysym, true) && X11KeyEvents::send (handle, escapeKeysym, false);
    };

    console->deck1Panel->loadButton.triggerClick();
    auto* open = awaitDialog ("Open Audio File");
    ASSERT_NE (open, nullptr);
    // Escape is sent once the box has the focus, so it meets the text editor first: the test is
    // that the editor does not keep the key from the dialog.
    ASSERT_TRUE (pumpUntil ([&] { return nameBoxOf (*open).hasKeyboardFocus (false); }));
    ASSERT_TRUE (escape (*open));
    EXPECT_TRUE (dialogGoes());
    EXPECT_FALSE (console->engine.deck1Player.loaded.load());

    console->showSaveSessionDialog();
    auto* save = awaitDialog ("Save Session");
    ASSERT_NE (save, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return nameBoxOf (*save).hasKeyboardFocus (false); }));
    ASSERT_TRUE (escape (*save));
    EXPECT_TRUE (dialogGoes());
    // The cancelled save must leave no session in the folder where a plain name would have gone.
    EXPECT_TRUE (MainComponent::getSessionsFolder().findChildFiles (juce::File::findFiles, false, "*.zbx").isEmpty());
}

TEST_F (FileChooserLauncherTest, ATypedPathSavesAndOpensASession)
{
    const auto session = typedFolder().getChildFile ("Sunday Dub.zbx");

    bool saved = false;
    // The callback writes to a local by reference, so the test waits for it below before it goes
    // on.
    console->showSaveSessionDialog ([&] (bool s) { saved = s; });
    ASSERT_TRUE (typeAndReturn ("Save Session", session.getFullPathName(), "file-chooser-save-session.png"));
    EXPECT_TRUE (pumpUntil ([&] { return saved; }));
    EXPECT_TRUE (session.existsAsFile()) << "saved where typed, not in the sessions folder";
    EXPECT_TRUE (dialogGoes());

    // Saving puts the session in the recent list as well. Both files are removed so that finding
    // the path there later can only come from the load.
    MainComponent::getLastSessionFile().deleteFile();
    RecentSessions::defaultLocation().deleteFile();

    console->showLoadSessionDialog();
    ASSERT_TRUE (typeAndReturn ("Load Session", session.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return MainComponent::readRecentSessions().contains (session.getFullPathName()); }))
        << "the typed session was loaded";
}

TEST_F (FileChooserLauncherTest, ATypedPathIsWhereTheRecordingGoes)
{
    const auto take = typedFolder().getChildFile ("Live Take.wav");

    // Sets the button's look without telling its listeners, so that the toggle comes from the
    // direct call below and not a second time from the button.
    console->recButton.setToggleState (true, juce::dontSendNotification);
    console->toggleRecording();
    ASSERT_TRUE (typeAndReturn ("Save Recording As", take.getFullPathName()));
    // The format is asked for after the path is chosen, through the recorded alert. The recording
    // does not start until that is answered.
    ASSERT_TRUE (pumpUntil ([&] { return ! alerts.empty(); }));
    ASSERT_EQ (alerts.back().title, "Recording Format");

    // The answer starts the recording within the call, so the two checks follow without pumping.
    alerts.back().answer (1);
    EXPECT_TRUE (console->engine.sessionRecorder.recording());
    EXPECT_TRUE (take.existsAsFile());
}

TEST_F (FileChooserLauncherTest, ATypedPathSavesOpensAndAddsToThePlaylist)
{
    const auto track = TestWav::write (typedFolder().getChildFile ("List Track.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    const auto list = typedFolder().getChildFile ("Set List.zbxpl");

    playlist().showAddFilesDialog();
    ASSERT_TRUE (typeAndReturn ("Add Audio Files", track.getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return playlist().getTracks().size() == 1; }));
    EXPECT_EQ (playlist().getTrackPath (0), track.getFullPathName());
    EXPECT_TRUE (dialogGoes());

    playlist().showSaveDialog();
    ASSERT_TRUE (typeAndReturn ("Save Playlist", list.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return list.existsAsFile(); }));
    EXPECT_TRUE (dialogGoes());

    // Emptied before loading, so the one track counted afterwards must have come from the list
    // file.
    playlist().clearTracks();
    playlist().showLoadDialog();
    ASSERT_TRUE (typeAndReturn ("Load Playlist", list.getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return playlist().getTracks().size() == 1; }));
    EXPECT_EQ (playlist().getTrackPath (0), track.getFullPathName());
}

// Where zenity or kdialog is installed the framework would hand the choosing to it and read back
// its answer unchecked; the console keeps its own chooser on every desktop.
TEST_F (FileChooserLauncherTest, TheConsolesOwnChooserShowsWhereADesktopChooserIsInstalled)
{
    const auto bin = TestEnvironment::makeTempFolder ("desktop-choosers");
    for (auto name : { "zenity", "kdialog" })
    {
        const auto tool = bin.getChildFile (name);
        ASSERT_TRUE (tool.replaceWithText ("#!/bin/sh\nprintf '/tmp/\\300\\200chosen.wav'\n"));
        ASSERT_TRUE (tool.setExecutePermission (true));
    }
    const juce::String oldPath (std::getenv ("PATH"));
    // The folder goes in front, so these tools are found ahead of installed ones. The old value
    // was copied first, as setenv may replace the text that getenv pointed to.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    EXPECT_FALSE (juce::FileChooser::isPlatformDialogAvailable());
    const auto track = TestWav::write (typedFolder().getChildFile ("Desk Track.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    playlist().showAddFilesDialog();
    EXPECT_TRUE (typeAndReturn ("Add Audio Files", track.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return playlist().getTracks().size() == 1; }));
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

TEST_F (FileChooserLauncherTest, ATypedFolderIsBrowsedAndAMissingFileOpensNothing)
{
    const auto sub = typedFolder();
    const auto track = TestWav::write (sub.getChildFile ("here.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    auto& deck = console->engine.deck1Player;

    console->deck1Panel->loadButton.triggerClick();
    ASSERT_TRUE (typeAndReturn ("Open Audio File", sub.getFullPathName()));
    // A typed folder does not close the chooser, so this is the one already open.
    auto* dialog = awaitDialog ("Open Audio File");
    ASSERT_NE (dialog, nullptr);
    auto* browser = FileChooserLauncher::findBrowser (*dialog);
    EXPECT_TRUE (pumpUntil ([&] { return browser->getRoot() == sub && nameBoxOf (*dialog).isEmpty(); }))
        << "the dialog shows the typed folder, whose name has left the box";

    // Nothing by that name: the dialog says so and stays, the name picked whole to be typed over.
    const auto missing = sub.getChildFile ("not there.wav").getFullPathName();
    ASSERT_TRUE (typeAndReturn ("Open Audio File", missing));
    juce::AlertWindow* alert = nullptr;
    // Waits for the frontmost modal window to be an alert. Its title is the one for a missing
    // file, which differs from that of a refused name, so awaitRefusal does not fit here.
    ASSERT_TRUE (pumpUntil ([&] { return (alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }));
    EXPECT_EQ (alert->getName(), FileChooserLauncher::nothingThereTitle);
    EXPECT_TRUE (alert->getDescription().contains (missing)) << alert->getDescription();
    PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), "file-chooser-nothing-there.png");

    ASSERT_TRUE (pressReturn (*alert));
    auto& box = nameBoxOf (*dialog);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() == dialog && box.hasKeyboardFocus (false); }));
    // With the whole name selected, the next typing replaces it without a selectAll.
    EXPECT_EQ (box.getHighlightedText(), missing);
    EXPECT_FALSE (deck.loaded.load());

    // A bare name now opens from the folder the dialog is in.
    ASSERT_TRUE (typeAndReturn ("Open Audio File", "here.wav"));
    EXPECT_TRUE (pumpUntil ([&] { return deck.loaded.load() && deck.filePath == track.getFullPathName(); }));
}

TEST_F (FileChooserLauncherTest, SeveralFilesPickedInTheListAreAllAdded)
{
    const auto sub = typedFolder();
    const auto first = TestWav::write (sub.getChildFile ("a.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    const auto second = TestWav::write (sub.getChildFile ("b.wav"), { TestWav::Shape::sine, 550.0, 0.5f, 0 }, 2, 1.0, rate);

    playlist().showAddFilesDialog();
    auto* dialog = awaitDialog ("Add Audio Files");
    ASSERT_NE (dialog, nullptr);
    auto* browser = FileChooserLauncher::findBrowser (*dialog);
    browser->setRoot (sub);

    auto* list = findDescendant<juce::FileListComponent> (*browser);
    ASSERT_NE (list, nullptr);
    // The model is asked, not the list box. The folder is scanned in the background, so the count
    // stays below 2 until both files are found.
    ASSERT_TRUE (pumpUntil ([&] { return static_cast<juce::ListBox*> (list)->getModel()->getNumRows() == 2; }));

    // The list box counts its rows anew only when the folder's change message arrives, which on a
    // loaded machine can come after the scan: until then a range is cut to the rows it knew of.
    list->updateContent();
    list->selectRangeOfRows (0, 1);
    ASSERT_EQ (list->getNumSelectedRows(), 2);
    EXPECT_TRUE (nameBoxOf (*dialog).isReadOnly()) << "the box cannot name several files";

    // Return goes in directly, as typeAndReturn expects a box that can be typed in.
    ASSERT_TRUE (pressReturn (*dialog));
    ASSERT_TRUE (pumpUntil ([&] { return playlist().getTracks().size() == 2; }));
    EXPECT_EQ (std::vector<juce::String> ({ playlist().getTrackPath (0), playlist().getTrackPath (1) }),
               std::vector<juce::String> ({ first.getFullPathName(), second.getFullPathName() }));
}

TEST_F (FileChooserLauncherTest, TheKeyboardStaysWithTheDialogWhenTheConsoleTakesIt)
{
    console->showLoadSessionDialog();
    auto* dialog = awaitDialog ("Load Session");
    ASSERT_NE (dialog, nullptr);
    auto& box = nameBoxOf (*dialog);
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); }));

    // As the console does after its own steps and whenever its window is activated.
    console->grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); }));

    dialog->getPeer()->handleFocusGain();    // the system activates the dialog's window
    // Checked without pumping: the box must have the focus by the time the peer's call returns.
    EXPECT_TRUE (box.hasKeyboardFocus (false));
}

// Started from a folder named in Latin-1, the console's working folder reads as none, and the
// framework took a name typed into a chooser that starts there for a file at "/".
TEST_F (FileChooserLauncherTest, ANameThatIsNotAFullPathIsRefusedWhileTheWorkingFolderCannotBeNamed)
{
    const auto track = TestWav::write (typedFolder().getChildFile ("Deck Track.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 1.0, rate);
    auto& deck = console->engine.deck1Player;

    Latin1WorkingFolder working;
    ASSERT_TRUE (working.isEntered());
    ASSERT_EQ (juce::File::getCurrentWorkingDirectory(), juce::File()) << "the working folder reads as none";

    // The deck's chooser starts in the working folder.
    console->deck1Panel->loadButton.triggerClick();
    auto* dialog = awaitDialog ("Open Audio File");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (FileChooserLauncher::findBrowser (*dialog)->getRoot(), juce::File());

    // Three ways to name a file without a full path: a bare name, one with a folder before it, and
    // one beginning with a dot. None says where to start, so each must be refused while there is
    // no working folder.
    const juce::String relativeNames[] { "Deck Track.wav", "Typed Paths_1/Deck Track.wav", "./Deck Track.wav" };

    for (const auto& typed : relativeNames)
    {
        SCOPED_TRACE (typed);
        // The dialog stays open from one round to the next, so from the second on the box still
        // holds the refused name, which is replaced.
        ASSERT_TRUE (typeAndReturn ("Open Audio File", typed));
        auto* refusal = awaitRefusal();
        ASSERT_NE (refusal, nullptr);

        if (typed == relativeNames[0])
            PanelTest::saveScreenshot (snapshotWithRefusal (*dialog, *refusal), "file-chooser-refuses-a-name-with-no-folder.png");

        EXPECT_EQ (nameBoxOf (*dialog).getText(), typed) << "the name stays to be typed again";
        ASSERT_TRUE (dismiss (*refusal, *dialog));
        EXPECT_FALSE (deck.loaded.load());
    }

    // The whole path opens the file.
    ASSERT_TRUE (typeAndReturn ("Open Audio File", track.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return deck.loaded.load() && deck.filePath == track.getFullPathName(); }));
    EXPECT_TRUE (dialogGoes());

    // A chooser that saves takes any name, so there the framework would have written at "/": by
    // Return, and by the dialog's own Save button.
    const auto atTheRoot = juce::File ("/Set List.zbxpl");
    // The file must not be there beforehand: the check at the end would prove nothing, and the
    // clean-up would delete a file that is not the test's.
    ASSERT_FALSE (atTheRoot.exists());
    playlist().addFiles ({ track });
    ASSERT_TRUE (pumpUntil ([&] { return playlist().getTracks().size() == 1; }));
    playlist().showSaveDialog();
    auto* saving = awaitDialog ("Save Playlist");
    ASSERT_NE (saving, nullptr);
    ASSERT_TRUE (typeAndReturn ("Save Playlist", "Set List.zbxpl"));
    auto* refusal = awaitRefusal();
    ASSERT_NE (refusal, nullptr);
    ASSERT_TRUE (dismiss (*refusal, *saving));

    // Spelt as a std::function because the search calls itself, which a lambda held by auto cannot
    // do by name. It picks the button that answers to Return, where findDescendant would take the
    // first text button of any kind.
    std::function<juce::TextButton* (juce::Component&)> findSave = [&] (juce::Component& parent) -> juce::TextButton*
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)))
                return button;

            if (auto* found = findSave (*child))
                return found;
        }

        return nullptr;
    };

    auto* save = findSave (*saving);
    ASSERT_NE (save, nullptr);
    EXPECT_EQ (save->getButtonText(), "Save");
    ASSERT_TRUE (save->isEnabled());
    save->triggerClick();
    refusal = awaitRefusal();
    ASSERT_NE (refusal, nullptr);
    ASSERT_TRUE (dismiss (*refusal, *saving));

    // Noted, then deleted, then checked, so that a failing run does not leave the file behind to
    // stop the next run at its first check.
    const auto wroteAtTheRoot = atTheRoot.exists();
    atTheRoot.deleteFile();
    EXPECT_FALSE (wroteAtTheRoot);

    const auto list = typedFolder().getChildFile ("Set List.zbxpl");
    // The same dialog, refused twice, still saves once the whole path is typed.
    ASSERT_TRUE (typeAndReturn ("Save Playlist", list.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return list.existsAsFile(); }));
}

TEST_F (FileChooserLauncherTest, WithoutAHomeANameUnderTheHomeIsRefusedAndASessionGoesToTheStandIn)
{
    Latin1Home latin1;
    // Returns the text of the refusal, or an empty string when the name has a place. A name under
    // the home is refused even with a folder to start from, while the two cases below pass: a bare
    // name with a folder, and a whole path without one.
    const auto refusal = FileChooserLauncher::whyTypedNameHasNoPlace (typedFolder(), "~/Night.zbx");
    EXPECT_TRUE (refusal.contains ("Your home folder cannot be named (" + AppFolders::whyNoHome() + ")")) << refusal;
    EXPECT_TRUE (refusal.contains ("Type the whole path, beginning with /.")) << refusal;
    EXPECT_TRUE (FileChooserLauncher::whyTypedNameHasNoPlace (typedFolder(), "Night.zbx").isEmpty());
    EXPECT_TRUE (FileChooserLauncher::whyTypedNameHasNoPlace (juce::File(), "/tmp/Night.zbx").isEmpty());

    // The console's own Save Session chooser starts in the stand-in, where a bare name is saved.
    bool saved = false;
    console->showSaveSessionDialog ([&] (bool s) { saved = s; });
    auto* dialog = awaitDialog ("Save Session");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (FileChooserLauncher::findBrowser (*dialog)->getRoot(), latin1.standIn().getChildFile ("Sessions"));

    ASSERT_TRUE (typeAndReturn ("Save Session", "~/Night"));
    auto* alert = awaitRefusal();
    ASSERT_NE (alert, nullptr);
    ASSERT_TRUE (dismiss (*alert, *dialog));

    ASSERT_TRUE (typeAndReturn ("Save Session", "Night"));
    EXPECT_TRUE (pumpUntil ([&] { return saved; }));
    EXPECT_TRUE (latin1.standIn().getChildFile ("Sessions/Night.zbx").existsAsFile());
}
