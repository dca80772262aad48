#include "app/FileChooserLauncher.h"

#include "platform/AppFolders.h"
#include "platform/KeyboardKeys.h"

#include <memory>

namespace
{
    template <typename Wanted>
    Wanted* findChild (juce::Component& parent, bool searchGrandchildren)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* wanted = dynamic_cast<Wanted*> (child))
                return wanted;

            if (searchGrandchildren)
                if (auto* found = findChild<Wanted> (*child, true))
                    return found;
        }

        return nullptr;
    }

    const juce::Identifier takesTypedPaths ("takesTypedPaths");

    bool looksLikePath (const juce::String& typed)
    {
        return typed.containsChar (juce::File::getSeparatorChar()) || typed.startsWithChar ('~');
    }

    /** The dialog's button that the key presses: Return its Open or Save, Escape its Cancel. */
    juce::TextButton* findButtonFor (juce::Component& parent, const juce::KeyPress& key)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isRegisteredForShortcut (key))
                return button;

            if (auto* found = findButtonFor (*child, key))
                return found;
        }

        return nullptr;
    }

    juce::TextButton* findChoiceButton (juce::Component& parent)
    {
        return findButtonFor (parent, juce::KeyPress (juce::KeyPress::returnKey));
    }
}

//==================================================================================================
void FileChooserLauncher::launch (juce::FileChooser& chooser, int flags,
                                  std::function<void (const juce::FileChooser&)> callback)
{
    chooser.launchAsync (flags, std::move (callback));

    // The framework's dialog is modal and in front by the time the launch returns.
    if (auto* dialog = findShowingDialog())
        prepare (*dialog, flags);
}

juce::FileChooserDialogBox* FileChooserLauncher::findShowingDialog()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    if (modal.getNumModalComponents() == 0)
        return nullptr;

    return dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (0));
}

juce::FileBrowserComponent* FileChooserLauncher::findBrowser (juce::Component& dialog)
{
    return findChild<juce::FileBrowserComponent> (dialog, true);
}

juce::TextEditor* FileChooserLauncher::findNameBox (juce::FileBrowserComponent& browser)
{
    // The browser's only text box of its own; the folder box's editor belongs to its combo box.
    return findChild<juce::TextEditor> (browser, false);
}

void FileChooserLauncher::prepare (juce::FileChooserDialogBox& dialog, int flags)
{
    auto* browser = findBrowser (dialog);
    auto* nameBox = browser != nullptr ? findNameBox (*browser) : nullptr;

    if (nameBox == nullptr || browser->getProperties().contains (takesTypedPaths))
        return;

    browser->getProperties().set (takesTypedPaths, true);

    // Owned by the box's Return handler, the launcher goes with the box, which the browser
    // destroys before its list of listeners.
    std::shared_ptr<FileChooserLauncher> launcher (new FileChooserLauncher (*browser, *nameBox, flags));
    nameBox->onReturnKey = [launcher] { launcher->returnPressed(); };

    // The name box keeps the Escape it is typed into from the dialog's Cancel, which is the
    // key's: a performer's Escape would leave the dialog up.
    nameBox->onEscapeKey = [cancel = juce::Component::SafePointer<juce::Button> (findButtonFor (dialog, juce::KeyPress (juce::KeyPress::escapeKey)))]
    {
        if (cancel != nullptr)
            cancel->triggerClick();
    };
    guardChoiceButton (dialog, launcher);
    launcher->holdBackChoiceShortcutWhileReturnIsHeld (findChoiceButton (dialog));
}

void FileChooserLauncher::guardChoiceButton (juce::Component& dialog, std::weak_ptr<FileChooserLauncher> launcher)
{
    auto* button = findChoiceButton (dialog);

    if (button == nullptr)
        return;

    button->onClick = [launcher, frameworkChoice = button->onClick]
    {
        if (auto owner = launcher.lock(); owner != nullptr && owner->refusesTypedName())
            return;

        if (frameworkChoice)
            frameworkChoice();
    };
}

void FileChooserLauncher::holdBackChoiceShortcutWhileReturnIsHeld (juce::Button* button)
{
    // The button takes its choice when its key goes up, so a Return held from before the dialog
    // showed would choose as soon as it is let go: until then the button has no key.
    if (button == nullptr || ! KeyboardKeys::isDown (juce::KeyPress::returnKey))
        return;

    button->clearShortcuts();
    choiceButtonWithoutShortcut = button;
}

void FileChooserLauncher::giveBackChoiceShortcut()
{
    if (auto* button = choiceButtonWithoutShortcut.getComponent())
        button->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));

    choiceButtonWithoutShortcut = nullptr;
}

bool FileChooserLauncher::keyStateChanged (bool, juce::Component*)
{
    if (KeyboardKeys::isDown (juce::KeyPress::returnKey))
        return false;

    // Let go, Return presses anew. Heard here before the button hears of it, it gives the button
    // its key back without its taking the choice.
    returnRepeats.forgetReleasedKeys();

    if (choiceButtonWithoutShortcut != nullptr)
        giveBackChoiceShortcut();

    return false;
}

juce::String FileChooserLauncher::whyTypedNameHasNoPlace (const juce::File& browserFolder, const juce::String& typed)
{
    const auto name = typed.trim();
    const auto quoted = "\"" + name + "\"";
    const juce::String wholePath ("Type the whole path, beginning with /.");

    if (name.isEmpty() || name.startsWithChar (juce::File::getSeparatorChar()))
        return {};

    if (name == "~" || name.startsWith ("~/"))
    {
        const auto why = AppFolders::whyNoHome();
        return why.isEmpty() ? juce::String() : "Your home folder cannot be named (" + why + "), so " + quoted + " names no file. " + wholePath;
    }

    if (browserFolder != juce::File())
        return {};

    return quoted + " is not a full path, and the folder it would be in has no name the console can read: "
           "the console was started in a folder named in bytes that are not UTF-8, or in one that is gone. " + wholePath;
}

//==================================================================================================
FileChooserLauncher::FileChooserLauncher (juce::FileBrowserComponent& b, juce::TextEditor& box, int chooserFlags)
    : browser (b), nameBox (box), flags (chooserFlags), frameworkReturn (box.onReturnKey)
{
    browser.addListener (this);
    nameBox.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // The framework gives a chooser for several files no box to type into; it gets one, which
    // steps aside whenever several files are picked in the list (the box cannot name them all).
    if (takesSeveralFiles())
        nameBox.setReadOnly (false);

    // Activated by the system, a window that wants the keyboard takes it for itself; this one
    // passes it on to the first in its focus order, the box.
    if (auto* dialog = nameBox.getTopLevelComponent())
        dialog->setWantsKeyboardFocus (false);

    nameBox.setExplicitFocusOrder (1);
    nameBox.grabKeyboardFocus();

    // A Return still held from the step that opened the dialog (a menu's item, a question's
    // button) is no answer to it: its repeats would save under the suggested name unasked.
    returnRepeats.takeAsHeldIfDown (juce::KeyPress::returnKey);
}

FileChooserLauncher::~FileChooserLauncher()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    nameBox.removeKeyListener (this);
    browser.removeListener (this);
}

bool FileChooserLauncher::takesSeveralFiles() const noexcept
{
    return (flags & juce::FileBrowserComponent::canSelectMultipleItems) != 0
        && (flags & juce::FileBrowserComponent::filenameBoxIsReadOnly) == 0;
}

bool FileChooserLauncher::refusesTypedName() const
{
    if (nameBox.isReadOnly())
        return false;

    const auto why = whyTypedNameHasNoPlace (browser.getRoot(), nameBox.getText());

    if (why.isEmpty())
        return false;

    // Over the chooser, which stays for the performer to type the name again, in the box.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (refusalTitle)
                                      .withMessage (why)
                                      .withButton ("OK"),
                                  [box = juce::Component::SafePointer<juce::TextEditor> (&nameBox)] (int)
                                  {
                                      if (box != nullptr && box->isShowing())
                                          box->grabKeyboardFocus();
                                  });
    return true;
}

void FileChooserLauncher::returnPressed()
{
    const auto typed = nameBox.getText().trim();

    if (refusesTypedName())
        return;

    // Nothing typed, or names picked in the list: the framework's own Return deals with them.
    if (typed.isEmpty() || nameBox.isReadOnly())
    {
        if (frameworkReturn)
            frameworkReturn();

        return;
    }

    const auto file = browser.getRoot().getChildFile (typed);

    if (file.isDirectory())
    {
        browseInto (file);
        return;
    }

    if (const auto why = whyNothingIsThere (typed, file); why.isNotEmpty())
    {
        sayWhyNothingOpened (why);
        return;
    }

    // A bare name in the browser's folder: the framework's own Return already opens it.
    if (! looksLikePath (typed))
    {
        if (frameworkReturn)
            frameworkReturn();

        return;
    }

    // Given the full path, the framework makes a file's folder the browser's and the file its
    // choice; the file is then opened or saved as a double click would.
    nameBox.setText (file.getFullPathName(), false);

    if (frameworkReturn)
        frameworkReturn();

    browser.fileDoubleClicked (file);
}

void FileChooserLauncher::browseInto (const juce::File& folder)
{
    // Given the full path, the framework browses into the folder and forgets what was picked in
    // the old one. Its name must not stay in the box, or the next name typed would be added to it.
    nameBox.setText (folder.getFullPathName(), false);

    if (frameworkReturn)
        frameworkReturn();

    nameBox.setText ({}, false);
}

juce::String FileChooserLauncher::whyNothingIsThere (const juce::String& typed, const juce::File& file) const
{
    const auto saving = (flags & juce::FileBrowserComponent::saveMode) != 0;

    if (file.existsAsFile())
        return {};

    if (saving)
        return file.getParentDirectory().isDirectory() ? juce::String()
                                                       : "There is no folder " + file.getParentDirectory().getFullPathName()
                                                             + " to save \"" + file.getFileName() + "\" in.";

    if (looksLikePath (typed))
        return "There is no file or folder " + file.getFullPathName() + ".";

    return "There is no file or folder named \"" + typed + "\" in " + browser.getRoot().getFullPathName() + ".";
}

void FileChooserLauncher::sayWhyNothingOpened (const juce::String& why)
{
    // The name stays in the box, picked whole, so that the next name typed takes its place.
    juce::Component::SafePointer<juce::TextEditor> box (&nameBox);

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (nothingThereTitle)
                                      .withMessage (why)
                                      .withButton ("OK")
                                      .withAssociatedComponent (nameBox.getTopLevelComponent()),
                                  [box] (int)
                                  {
                                      if (box == nullptr || ! box->isShowing())
                                          return;

                                      box->grabKeyboardFocus();
                                      box->selectAll();
                                  });
}

void FileChooserLauncher::selectionChanged()
{
    if (takesSeveralFiles())
        nameBox.setReadOnly (browser.getNumSelectedFiles() > 1);
}

bool FileChooserLauncher::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A box that cannot be typed into ignores Return, and holding the keyboard it also keeps the
    // key from the dialog's own button; Return opens the files picked in the list all the same.
    if (key != juce::KeyPress (juce::KeyPress::returnKey))
        return false;

    // Held, Return answers once: its repeats would open or save again. Told apart as the key
    // comes, for the box answers its Return a step later, when the key may be up already.
    if (returnRepeats.isRepeat (key.getKeyCode()))
        return true;

    giveBackChoiceShortcut();

    if (! nameBox.isReadOnly())
        return false;

    returnPressed();
    return true;
}

void FileChooserLauncher::globalFocusChanged (juce::Component* focused)
{
    // A Return let go while a message over the dialog had the keyboard never reached the box.
    returnRepeats.forgetReleasedKeys();

    // The console takes the keyboard back after its own steps, and whenever its window is
    // activated; while the dialog is in front, the keyboard belongs in the box.
    if (focused != nullptr && focused->isCurrentlyBlockedByAnotherModalComponent()
         && juce::Component::getCurrentlyModalComponent() == nameBox.getTopLevelComponent()
         && nameBox.isShowing())
        nameBox.grabKeyboardFocus();
}
