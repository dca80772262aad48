#pragma once

#include "platform/KeyboardRepeat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Launches every file chooser of the console, so that each one can be worked from the keyboard.

    Where the system offers no chooser of its own (no zenity or kdialog), the framework shows its
    own dialog. As the framework leaves it, the keyboard lands wherever the dialog's focus order
    puts it, a path typed into the file name box only moves the browser to the path's folder on
    Return, and a chooser for several files has no box to type into at all. Launched here, the
    name box takes the keyboard as soon as the dialog shows, and Return opens (or saves to) the
    file whose path was typed, as a double click on it would; a typed folder is browsed into, and
    the box emptied for the next name; a name that leads nowhere is answered with why.
    While the dialog is the one in front, the keyboard stays with it: the console's own focus
    steps cannot take it away. The chooser's title, patterns and starting place are the caller's,
    untouched. A system's own chooser takes typed paths by itself and is left alone.

    A name that has no place is refused with its reason, by Return and by the dialog's own button
    alike, where the framework would take it for a file at "/": one that is not a full path while
    the browser's folder has no name (it starts in the working folder, which has none when the
    console cannot name it), and one beginning with "~" while the home cannot be named. */
class FileChooserLauncher : private juce::FileBrowserListener,
                            private juce::FocusChangeListener,
                            private juce::KeyListener
{
public:
    /** launchAsync with the flags and callback, then prepares the framework's dialog if it shows. */
    static void launch (juce::FileChooser& chooser, int flags, std::function<void (const juce::FileChooser&)> callback);

    /** The framework's chooser dialog in front, or nullptr when none shows. */
    static juce::FileChooserDialogBox* findShowingDialog();

    /** The browser of the dialog and its file name box; nullptr when the dialog has none. */
    static juce::FileBrowserComponent* findBrowser (juce::Component& dialog);
    static juce::TextEditor* findNameBox (juce::FileBrowserComponent& browser);

    /** Why the name typed into a browser of that folder names no file, in words for the
        performer; empty when it names one. */
    static juce::String whyTypedNameHasNoPlace (const juce::File& browserFolder, const juce::String& typed);
    static constexpr const char* refusalTitle = "Full Path Needed";

    ~FileChooserLauncher() override;

    /** The title of the message shown when Return finds nothing by the typed name. */
    static constexpr const char* nothingThereTitle = "Nothing There";

private:
    FileChooserLauncher (juce::FileBrowserComponent& browser, juce::TextEditor& nameBox, int flags);

    static void prepare (juce::FileChooserDialogBox& dialog, int flags);

    void returnPressed();
    void browseInto (const juce::File& folder);
    /** Why the typed name leads nowhere; empty when it names a file to open or save. */
    juce::String whyNothingIsThere (const juce::String& typed, const juce::File& file) const;
    void sayWhyNothingOpened (const juce::String& why);
    bool takesSeveralFiles() const noexcept;
    /** True when the name in the box has no place; the performer is then told why. */
    bool refusesTypedName() const;
    /** The dialog's button that takes the choice goes through refusesTypedName() first. */
    static void guardChoiceButton (juce::Component& dialog, std::weak_ptr<FileChooserLauncher> launcher);

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}

    void globalFocusChanged (juce::Component* focused) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    /** A Return held from the step that opened the dialog must not take the choice when let go. */
    void holdBackChoiceShortcutWhileReturnIsHeld (juce::Button* choiceButton);
    void giveBackChoiceShortcut();

    juce::FileBrowserComponent& browser;
    juce::TextEditor& nameBox;
    const int flags;
    std::function<void()> frameworkReturn;
    KeyboardRepeat returnRepeats;
    juce::Component::SafePointer<juce::Button> choiceButtonWithoutShortcut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChooserLauncher)
};
